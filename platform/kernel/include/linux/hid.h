#ifndef _LINUX_HID_H
#define _LINUX_HID_H

#include <linux/types.h>
#include <linux/bitops.h>
#include <linux/device.h>
#include <linux/input.h>
#include <linux/mod_devicetable.h>

struct module;

/* Report descriptor items (HID 1.11, 6.2.2): a prefix byte with the data
 * size (0, 1, 2 or 4 bytes), the type and the tag; the prefix 0xfe starts a
 * long item, whose size and tag follow in the next two bytes. */
#define HID_ITEM_FORMAT_SHORT 0
#define HID_ITEM_FORMAT_LONG  1
#define HID_ITEM_TAG_LONG     15

#define HID_ITEM_TYPE_MAIN     0
#define HID_ITEM_TYPE_GLOBAL   1
#define HID_ITEM_TYPE_LOCAL    2
#define HID_ITEM_TYPE_RESERVED 3

struct hid_item {
	unsigned format;
	__u8 size;
	__u8 type;
	__u8 tag;
	union {
		__u8 u8;
		__s8 s8;
		__u16 u16;
		__s16 s16;
		__u32 u32;
		__s32 s32;
		const __u8 *longdata;
	} data;
};

#define HID_MAIN_ITEM_TAG_INPUT		   8
#define HID_MAIN_ITEM_TAG_OUTPUT	   9
#define HID_MAIN_ITEM_TAG_FEATURE	   11
#define HID_MAIN_ITEM_TAG_BEGIN_COLLECTION 10
#define HID_MAIN_ITEM_TAG_END_COLLECTION   12

#define HID_MAIN_ITEM_CONSTANT	    0x001
#define HID_MAIN_ITEM_VARIABLE	    0x002
#define HID_MAIN_ITEM_RELATIVE	    0x004
#define HID_MAIN_ITEM_WRAP	    0x008
#define HID_MAIN_ITEM_NONLINEAR	    0x010
#define HID_MAIN_ITEM_NO_PREFERRED  0x020
#define HID_MAIN_ITEM_NULL_STATE    0x040
#define HID_MAIN_ITEM_VOLATILE	    0x080
#define HID_MAIN_ITEM_BUFFERED_BYTE 0x100

#define HID_COLLECTION_PHYSICAL	   0
#define HID_COLLECTION_APPLICATION 1
#define HID_COLLECTION_LOGICAL	   2

#define HID_GLOBAL_ITEM_TAG_USAGE_PAGE	     0
#define HID_GLOBAL_ITEM_TAG_LOGICAL_MINIMUM  1
#define HID_GLOBAL_ITEM_TAG_LOGICAL_MAXIMUM  2
#define HID_GLOBAL_ITEM_TAG_PHYSICAL_MINIMUM 3
#define HID_GLOBAL_ITEM_TAG_PHYSICAL_MAXIMUM 4
#define HID_GLOBAL_ITEM_TAG_UNIT_EXPONENT    5
#define HID_GLOBAL_ITEM_TAG_UNIT	     6
#define HID_GLOBAL_ITEM_TAG_REPORT_SIZE	     7
#define HID_GLOBAL_ITEM_TAG_REPORT_ID	     8
#define HID_GLOBAL_ITEM_TAG_REPORT_COUNT     9
#define HID_GLOBAL_ITEM_TAG_PUSH	     10
#define HID_GLOBAL_ITEM_TAG_POP		     11

#define HID_LOCAL_ITEM_TAG_USAGE	      0
#define HID_LOCAL_ITEM_TAG_USAGE_MINIMUM      1
#define HID_LOCAL_ITEM_TAG_USAGE_MAXIMUM      2
#define HID_LOCAL_ITEM_TAG_DESIGNATOR_INDEX   3
#define HID_LOCAL_ITEM_TAG_DESIGNATOR_MINIMUM 4
#define HID_LOCAL_ITEM_TAG_DESIGNATOR_MAXIMUM 5
#define HID_LOCAL_ITEM_TAG_STRING_INDEX	      7
#define HID_LOCAL_ITEM_TAG_STRING_MINIMUM     8
#define HID_LOCAL_ITEM_TAG_STRING_MAXIMUM     9
#define HID_LOCAL_ITEM_TAG_DELIMITER	      10

/* A usage is the page in the upper 16 bits and the id in the lower. */
#define HID_USAGE_PAGE	0xffff0000
#define HID_USAGE	0x0000ffff
#define HID_UP_GENDESK	0x00010000
#define HID_UP_KEYBOARD 0x00070000
#define HID_UP_LED	0x00080000
#define HID_UP_BUTTON	0x00090000
#define HID_UP_CONSUMER 0x000c0000

#define HID_INPUT_REPORT   0
#define HID_OUTPUT_REPORT  1
#define HID_FEATURE_REPORT 2
#define HID_REPORT_TYPES   3

#define HID_MAX_IDS		    256
#define HID_MAX_FIELDS		    64
#define HID_MAX_USAGES		    12288
#define HID_GLOBAL_STACK_SIZE	    4
#define HID_COLLECTION_STACK_SIZE   4
#define HID_DEFAULT_NUM_COLLECTIONS 16

struct hid_global {
	unsigned usage_page;
	__s32 logical_minimum;
	__s32 logical_maximum;
	__s32 physical_minimum;
	__s32 physical_maximum;
	__s32 unit_exponent;
	unsigned unit;
	unsigned report_id;
	unsigned report_size;
	unsigned report_count;
};

struct hid_local {
	unsigned usage[HID_MAX_USAGES];
	unsigned collection_index[HID_MAX_USAGES];
	unsigned usage_index;
	unsigned usage_minimum;
	unsigned delimiter_depth;
	unsigned delimiter_branch;
};

struct hid_collection {
	unsigned type;
	unsigned usage;
	unsigned level;
};

struct hid_usage {
	unsigned hid;
	unsigned collection_index;
	__u16 code; /* input event code, once mapped */
	__u8 type;  /* input event type, once mapped */
};

struct hid_input;
struct hid_report;

struct hid_field {
	unsigned physical;
	unsigned logical;
	unsigned application;
	struct hid_usage *usage;
	unsigned maxusage;
	unsigned flags;
	unsigned report_offset; /* bits from the start of the report */
	unsigned report_size;	/* bits per value */
	unsigned report_count;
	unsigned report_type;
	__s32 *value;
	__s32 logical_minimum;
	__s32 logical_maximum;
	__s32 physical_minimum;
	__s32 physical_maximum;
	__s32 unit_exponent;
	unsigned unit;
	struct hid_report *report;
	unsigned index;
	struct hid_input *hidinput;
};

struct hid_report {
	unsigned id;
	unsigned type;
	struct hid_field *field[HID_MAX_FIELDS];
	unsigned maxfield;
	unsigned size; /* bits */
	struct hid_device *device;
};

/* Reports of one type by id, and in the order the descriptor made them. */
struct hid_report_enum {
	unsigned numbered;
	unsigned count;
	struct hid_report *report_list[HID_MAX_IDS];
	struct hid_report *report_id_hash[HID_MAX_IDS];
};

struct hid_input {
	struct hid_report *report;
	struct input_dev *input;
};

struct hid_device;

/* What the transport (USB here) gives the core. */
struct hid_ll_driver {
	int (*start)(struct hid_device *hdev);
	void (*stop)(struct hid_device *hdev);
	int (*parse)(struct hid_device *hdev);
};

#define HID_STAT_ADDED	1
#define HID_STAT_PARSED 2

#define HID_CONNECT_HIDINPUT 0x01
#define HID_CONNECT_DEFAULT  HID_CONNECT_HIDINPUT

#define HID_CLAIMED_INPUT 1

struct hid_device {
	__u8 *rdesc; /* the descriptor as parsed, after the driver's fix-up */
	unsigned rsize;
	struct hid_collection *collection;
	unsigned collection_size;
	unsigned maxcollection;
	unsigned maxapplication;
	__u16 bus;
	__u32 vendor;
	__u32 product;
	__u32 version;
	struct device dev;
	struct hid_driver *driver;
	struct hid_ll_driver *ll_driver;
	unsigned status;
	unsigned claimed;
	unsigned quirks;
	struct hid_input *hidinput;
	struct hid_report_enum report_enum[HID_REPORT_TYPES];
	char name[128];
	char phys[64];
	void *driver_data; /* the transport's */
};

static inline void *hid_get_drvdata(struct hid_device *hdev)
{
	return dev_get_drvdata(&hdev->dev);
}

static inline void hid_set_drvdata(struct hid_device *hdev, void *data)
{
	dev_set_drvdata(&hdev->dev, data);
}

struct hid_parser {
	struct hid_global global;
	struct hid_global global_stack[HID_GLOBAL_STACK_SIZE];
	unsigned global_stack_ptr;
	struct hid_local local;
	unsigned collection_stack[HID_COLLECTION_STACK_SIZE];
	unsigned collection_stack_ptr;
	struct hid_device *device;
};

struct hid_driver {
	char *name;
	const struct hid_device_id *id_table;

	int (*probe)(struct hid_device *dev, const struct hid_device_id *id);
	void (*remove)(struct hid_device *dev);

	/* called on the descriptor before the core parses it */
	void (*report_fixup)(struct hid_device *hdev, __u8 *buf,
			     unsigned int size);
	/* > 0: mapped here, < 0: ignore the usage, 0: the core maps it */
	int (*input_mapping)(struct hid_device *hdev,
			     struct hid_input *hidinput,
			     struct hid_field *field, struct hid_usage *usage,
			     unsigned long **bit, int *max);
	int (*input_mapped)(struct hid_device *hdev, struct hid_input *hidinput,
			    struct hid_field *field, struct hid_usage *usage,
			    unsigned long **bit, int *max);

	struct device_driver driver;
};

#define HID_USB_DEVICE(ven, prod)                                              \
	.bus = BUS_USB, .vendor = (ven), .product = (prod)

#ifdef __cplusplus
extern "C" {
#endif
int __hid_register_driver(struct hid_driver *hdrv, struct module *owner,
			  const char *mod_name);
void hid_unregister_driver(struct hid_driver *hdrv);
int hid_parse_report(struct hid_device *hdev, __u8 *start, unsigned size);
int hid_connect(struct hid_device *hdev, unsigned int connect_mask);
void hid_disconnect(struct hid_device *hdev);
int hidinput_connect(struct hid_device *hdev, unsigned int force);
void hidinput_disconnect(struct hid_device *hdev);
#ifdef __cplusplus
}
#endif

#define hid_register_driver(driver)                                            \
	__hid_register_driver(driver, THIS_MODULE, KBUILD_MODNAME)

static inline int __must_check hid_parse(struct hid_device *hdev)
{
	int ret;

	if (hdev->status & HID_STAT_PARSED)
		return 0;
	ret = hdev->ll_driver->parse(hdev);
	if (!ret)
		hdev->status |= HID_STAT_PARSED;
	return ret;
}

static inline int __must_check hid_hw_start(struct hid_device *hdev,
					    unsigned int connect_mask)
{
	int ret = hdev->ll_driver->start(hdev);

	if (ret || !connect_mask)
		return ret;
	ret = hid_connect(hdev, connect_mask);
	if (ret)
		hdev->ll_driver->stop(hdev);
	return ret;
}

static inline void hid_hw_stop(struct hid_device *hdev)
{
	hid_disconnect(hdev);
	hdev->ll_driver->stop(hdev);
}

/* Sets a usage's event type and code and points the caller at the input
 * device's bit array and largest code for that type. */
static inline void hid_map_usage(struct hid_input *hidinput,
				 struct hid_usage *usage, unsigned long **bit,
				 int *max, __u8 type, __u16 c)
{
	struct input_dev *input = hidinput->input;

	usage->type = type;
	usage->code = c;
	if (type == EV_KEY) {
		*bit = input->keybit;
		*max = KEY_MAX;
	} else if (type == EV_REL) {
		*bit = input->relbit;
		*max = REL_MAX;
	} else if (type == EV_ABS) {
		*bit = input->absbit;
		*max = ABS_MAX;
	} else if (type == EV_LED) {
		*bit = input->ledbit;
		*max = LED_MAX;
	}
}

/* The same, and frees the code in the array: the core then gives the
 * usage exactly this code even when another usage already holds it. */
static inline void hid_map_usage_clear(struct hid_input *hidinput,
				       struct hid_usage *usage,
				       unsigned long **bit, int *max, __u8 type,
				       __u16 c)
{
	hid_map_usage(hidinput, usage, bit, max, type, c);
	clear_bit(c, *bit);
}

#endif
