/* What the HID core stand-in (C, built against the kernel headers) and
 * its harness (C++) hand each other. Plain C types only. */
#ifndef KSIM_HID_GLUE_H
#define KSIM_HID_GLUE_H

#ifdef __cplusplus
extern "C" {
#endif

struct module;
struct hid_device;
struct hid_field;
struct hid_usage;

/* A device as the USB transport finds it: ids, product name, and the
 * report descriptor it hands over. */
struct ksim_hid_device_spec {
	unsigned short bus;
	unsigned vendor;
	unsigned product;
	const char *name;
	const unsigned char *rdesc;
	unsigned rsize;
};

/* How the input layer got each usage. */
enum ksim_hid_how {
	KSIM_HID_BY_DRIVER = 1, /* the driver's input_mapping took it */
	KSIM_HID_BY_CORE = 2,	/* left to the core's default mapping */
	KSIM_HID_IGNORED = 3,	/* constant field, refused, or out of range */
};

struct ksim_hid_map {
	unsigned report_type;
	unsigned report_id;
	unsigned field;
	unsigned index;
	unsigned hid;
	int how;
	unsigned type;
	unsigned code;
	int max;
};

struct ksim_hid_field_view {
	unsigned report_type;
	unsigned report_id;
	unsigned index;
	unsigned flags;
	unsigned report_offset;
	unsigned report_size;
	unsigned report_count;
	unsigned maxusage;
	unsigned application;
	int logical_minimum;
	int logical_maximum;
};

/* core side (hid-core.c, hid-input.c) */
void ksim_hid_reset(void);
void ksim_hid_drop_owner(struct module *mod);
void ksim_hid_fail_register(int err);
long ksim_hid_add_device(const struct ksim_hid_device_spec *spec, int *id);
long ksim_hid_remove_device(int id);
long ksim_hid_parse_only(const unsigned char *rdesc, unsigned rsize, int *id);
const char *ksim_hid_bound_driver(int id);
const unsigned char *ksim_hid_descriptor(int id, unsigned *size);
const char *ksim_hid_device_name(int id);
unsigned ksim_hid_map_count(int id);
const struct ksim_hid_map *ksim_hid_map_at(int id, unsigned n);
unsigned ksim_hid_field_count(int id);
int ksim_hid_field_at(int id, unsigned n, struct ksim_hid_field_view *out);
unsigned ksim_hid_field_usage(int id, unsigned n, unsigned i);
int ksim_hid_input_bit(int id, unsigned type, unsigned code);
int ksim_hid_input_registered(int id);
int ksim_hid_driver_registered(const char *driver_name, const char **mod_name);
void ksim_hid_record_usage(struct hid_device *hdev, struct hid_field *field,
			   struct hid_usage *usage, int how, int max);

#ifdef __cplusplus
}
#endif

#endif
