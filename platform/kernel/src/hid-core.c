/*
 * The HID core: the "hid" bus that HID drivers register on, the USB
 * transport's side of a device (its report descriptor), and the report
 * descriptor parser. A device is added, matched against each driver's id
 * table, and probed: the driver may fix the descriptor in place, the core
 * parses the fixed copy into reports and fields and connects the input
 * layer (hid-input.c).
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/errno.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/hid.h>

#include "hid_glue.h"

/* Both tables are fixed: with all slots taken, a further driver is refused with -ENOMEM and a
   further device with -ENOSPC. */
#define HID_BUS_DRIVERS 16
#define HID_BUS_DEVICES 16

/* A hid_device with the harness's bookkeeping around it. The slot owns the three buffers it points
   to; ksim_free_dev releases them and zeroes the whole slot, which also marks it as free. */
struct ksim_hid_dev {
	struct hid_device hdev;
	int in_use;
	unsigned char *wire_rdesc; /* what the device sends, before fix-ups */
	unsigned wire_rsize;
	unsigned char *fixed_rdesc; /* the transport's buffer after the last */
	unsigned fixed_rsize;	    /* parse, as the driver's fix-up left it */
	/* Usage mappings in the order ksim_hid_record_usage received them. nmaps entries are in use
	   and maps_cap are allocated; probing and removal set nmaps to 0 but keep the buffer. */
	struct ksim_hid_map *maps;
	unsigned nmaps;
	unsigned maps_cap;
};

static struct bus_type hid_bus_type = {.name = "hid"};
static struct hid_driver *hid_drivers[HID_BUS_DRIVERS];
/* slot 0 is the parser's scratch device, never on the bus */
static struct ksim_hid_dev hid_devices[HID_BUS_DEVICES + 1];
/* Incremented before use, so the first device gets 1. Numbers are not reused when a device goes,
   only after a reset. */
static unsigned hid_device_seq;
/* An error for the next driver registration to return; 0 means none is armed. */
static int hid_fail_register;

static struct ksim_hid_dev *to_ksim(struct hid_device *hdev)
{
	/* Valid only for a hid_device that sits inside a ksim_hid_dev, since the address is computed
	   from the member's offset. */
	return container_of(hdev, struct ksim_hid_dev, hdev);
}

/* Falls back from the driver's name to the bus name and then to an empty string, so callers never
   get NULL for want of a driver. */
const char *dev_driver_string(const struct device *dev)
{
	if (dev->driver)
		return dev->driver->name;
	return dev->bus ? dev->bus->name : "";
}

/* ---- report descriptor items */

static unsigned item_udata(const struct hid_item *item)
{
	/* An item without data bytes has size 0 and reads as 0. */
	switch (item->size) {
	case 1:
		return item->data.u8;
	case 2:
		return item->data.u16;
	case 4:
		return item->data.u32;
	}
	return 0;
}

/* The same bytes as item_udata but sign-extended: a single byte 0xff is 255 there and -1 here. */
static int item_sdata(const struct hid_item *item)
{
	switch (item->size) {
	case 1:
		return item->data.s8;
	case 2:
		return item->data.s16;
	case 4:
		return item->data.s32;
	}
	return 0;
}

/* The item at start, or NULL when it does not fit before end. */
static const __u8 *fetch_item(const __u8 *start, const __u8 *end,
			      struct hid_item *item)
{
	__u8 b;

	/* Also the normal end for an empty buffer; the caller tells it from a cut-off item by
	   position. */
	if (start >= end)
		return NULL;
	/* The prefix byte holds the size code in bits 0-1, the type in bits 2-3 and the tag in bits
	   4-7. 0x05 is thus size 1, type 1 (global), tag 0. */
	b = *start++;
	item->type = (b >> 2) & 3;
	item->tag = (b >> 4) & 15;

	/* A long item: the next two bytes give its data size and its tag, which replaces the one taken
	   from the prefix. hid_parse_report refuses such items, but they are decoded first. */
	if (b == 0xfe) {
		item->format = HID_ITEM_FORMAT_LONG;
		if (end - start < 2)
			return NULL;
		item->size = *start++;
		item->tag = *start++;
		if (end - start < item->size)
			return NULL;
		item->data.longdata = start;
		return start + item->size;
	}

	item->format = HID_ITEM_FORMAT_SHORT;
	item->size = b & 3;
	/* Size code 3 means four data bytes; a short item cannot have three. */
	if (item->size == 3)
		item->size = 4;
	if (end - start < item->size)
		return NULL;
	/* Multi-byte data is little-endian and put together byte by byte, so neither the host's byte
	   order nor alignment matters: 01 02 gives 0x0201. */
	switch (item->size) {
	case 1:
		item->data.u8 = start[0];
		break;
	case 2:
		item->data.u16 = (__u16)(start[0] | start[1] << 8);
		break;
	case 4:
		item->data.u32 = (__u32)start[0] | (__u32)start[1] << 8 |
				 (__u32)start[2] << 16 | (__u32)start[3] << 24;
		break;
	}
	return start + item->size;
}

/* ---- reports and fields */

static struct hid_report *hid_register_report(struct hid_device *device,
					      unsigned type, unsigned id)
{
	struct hid_report_enum *report_enum = device->report_enum + type;
	struct hid_report *report;

	/* Main items with the same type and id share one report, even when they are spread over the
	   descriptor. The id is in range because the Report ID item is checked when it is parsed. */
	if (report_enum->report_id_hash[id])
		return report_enum->report_id_hash[id];
	report = kzalloc(sizeof(*report), GFP_KERNEL);
	if (!report)
		return NULL;
	/* Id 0 is what the parser starts with when no Report ID item has come; any other id marks the
	   reports of this type as numbered. */
	if (id != 0)
		report_enum->numbered = 1;
	report->id = id;
	report->type = type;
	report->device = device;
	report_enum->report_id_hash[id] = report;
	/* The hash finds a report by id, while the list keeps the order of creation for the loops that
	   free or count fields. */
	report_enum->report_list[report_enum->count++] = report;
	return report;
}

/* Appends a field with zeroed room for its usages and values. NULL can mean a full report or a
   lack of memory; in both cases the report's field list is unchanged. */
static struct hid_field *hid_register_field(struct hid_device *device,
					    struct hid_report *report,
					    unsigned usages, unsigned values)
{
	struct hid_field *field;

	if (report->maxfield == HID_MAX_FIELDS) {
		dev_err(&device->dev, "too many fields in report %u\n",
			report->id);
		return NULL;
	}
	field = kzalloc(sizeof(*field), GFP_KERNEL);
	if (!field)
		return NULL;
	field->usage = kzalloc(usages * sizeof(*field->usage), GFP_KERNEL);
	field->value = kzalloc(values * sizeof(*field->value), GFP_KERNEL);
	/* kfree ignores NULL, so one branch handles the failure of either allocation. */
	if (!field->usage || !field->value) {
		kfree(field->usage);
		kfree(field->value);
		kfree(field);
		return NULL;
	}
	/* Taken before maxfield grows, so field[index] is the field itself. */
	field->index = report->maxfield;
	field->report = report;
	report->field[report->maxfield++] = field;
	return field;
}

/* The fields own their usage and value arrays, so those go before the field, and the fields before
   the report. */
static void hid_free_report(struct hid_report *report)
{
	unsigned n;

	for (n = 0; n < report->maxfield; n++) {
		kfree(report->field[n]->usage);
		kfree(report->field[n]->value);
		kfree(report->field[n]);
	}
	kfree(report);
}

/* Forgets everything parsed from the descriptor. */
static void hid_close_report(struct hid_device *device)
{
	unsigned type, n;

	for (type = 0; type < HID_REPORT_TYPES; type++) {
		struct hid_report_enum *report_enum =
			device->report_enum + type;

		for (n = 0; n < report_enum->count; n++)
			hid_free_report(report_enum->report_list[n]);
		/* Clears the hash and the list together, so no pointer to a freed report is left and the
		   next parse starts from a count of 0. */
		memset(report_enum, 0, sizeof(*report_enum));
	}
	/* Each pointer is set to NULL after its kfree, so a second call finds nothing to free. This
	   matters because a failed probe closes the report and the device is closed again when it is
	   freed. */
	kfree(device->rdesc);
	device->rdesc = NULL;
	device->rsize = 0;
	kfree(device->collection);
	device->collection = NULL;
	device->collection_size = 0;
	device->maxcollection = 0;
	device->maxapplication = 0;
	device->status &= ~HID_STAT_PARSED;
}

/* ---- the parser, one function per item type */

static int open_collection(struct hid_parser *parser, unsigned type)
{
	struct hid_device *device = parser->device;
	struct hid_collection *collection;
	/* The first usage given since the last main item names the collection. It is 0 if there was
	   none, as the local state is zeroed after each main item. */
	unsigned usage = parser->local.usage[0];

	if (parser->collection_stack_ptr == HID_COLLECTION_STACK_SIZE) {
		dev_err(&device->dev, "collection stack overflow\n");
		return -1;
	}
	/* The array starts at the default size and doubles when full. The old entries are copied
	   before the old array is freed. */
	if (device->maxcollection == device->collection_size) {
		unsigned size = device->collection_size
					? device->collection_size * 2
					: HID_DEFAULT_NUM_COLLECTIONS;

		collection = kzalloc(size * sizeof(*collection), GFP_KERNEL);
		if (!collection)
			return -1;
		if (device->collection)
			memcpy(collection, device->collection,
			       device->maxcollection * sizeof(*collection));
		kfree(device->collection);
		device->collection = collection;
		device->collection_size = size;
	}
	/* The stack holds indices, not pointers, because growing the array moves the collections. */
	parser->collection_stack[parser->collection_stack_ptr++] =
		device->maxcollection;
	collection = device->collection + device->maxcollection++;
	collection->type = type;
	collection->usage = usage;
	/* The stack pointer has already been raised, so the outermost collection gets level 0 and one
	   directly inside it level 1. */
	collection->level = parser->collection_stack_ptr - 1;
	if (type == HID_COLLECTION_APPLICATION)
		device->maxapplication++;
	return 0;
}

/* Closing only pops the stack. The collection itself stays in the device's array, where usages
   refer to it by index. */
static int close_collection(struct hid_parser *parser)
{
	if (!parser->collection_stack_ptr) {
		dev_err(&parser->device->dev, "collection stack underflow\n");
		return -1;
	}
	parser->collection_stack_ptr--;
	return 0;
}

/* The usage of the innermost open collection of a type, or 0. */
static unsigned hid_lookup_collection(struct hid_parser *parser, unsigned type)
{
	struct hid_collection *collection = parser->device->collection;
	int n;

	/* n is signed so that the loop can end at -1, also when no collection is open. */
	for (n = (int)parser->collection_stack_ptr - 1; n >= 0; n--) {
		unsigned index = parser->collection_stack[n];

		if (collection[index].type == type)
			return collection[index].usage;
	}
	return 0;
}

static int hid_add_usage(struct hid_parser *parser, unsigned usage)
{
	unsigned index = parser->local.usage_index;

	/* The limit keeps the writes below inside the local arrays. The error fails the whole parse. */
	if (index >= HID_MAX_USAGES) {
		dev_err(&parser->device->dev, "usage index exceeded\n");
		return -1;
	}
	parser->local.usage[index] = usage;
	/* Remembers the innermost collection open at this moment. Outside of any collection it is
	   index 0. */
	parser->local.collection_index[index] =
		parser->collection_stack_ptr
			? parser->collection_stack
				  [parser->collection_stack_ptr - 1]
			: 0;
	parser->local.usage_index++;
	return 0;
}

static int hid_add_field(struct hid_parser *parser, unsigned report_type,
			 unsigned flags)
{
	struct hid_global *global = &parser->global;
	struct hid_local *local = &parser->local;
	struct hid_report *report;
	struct hid_field *field;
	unsigned usages, offset, n;

	/* The report is registered before anything else, so a report made of padding alone exists too. */
	report = hid_register_report(parser->device, report_type,
				     global->report_id);
	if (!report)
		return -1;
	/* Equal limits pass, which also covers a descriptor that has set neither and leaves both at 0. */
	if (global->logical_maximum < global->logical_minimum) {
		dev_err(&parser->device->dev, "logical range invalid %d %d\n",
			global->logical_minimum, global->logical_maximum);
		return -1;
	}
	/* Offsets and sizes are in bits. After 8 values of 1 bit, a following 8-bit value gets offset
	   8 and the report's size becomes 16. */
	offset = report->size;
	report->size += global->report_size * global->report_count;

	/* a field without usages is padding: it only takes room */
	if (!local->usage_index)
		return 0;

	/* There is a usage for every value, and surplus usages are kept: 101 usages with a count of 6
	   make 101 entries but 6 values. */
	usages = max_t(unsigned, local->usage_index, global->report_count);
	field = hid_register_field(parser->device, report, usages,
				   global->report_count);
	/* A field that cannot be created is left out without failing the parse. The report's size
	   already includes it, so the offsets of later fields stay right. */
	if (!field)
		return 0;

	/* These three hold usages, not collection indices, and are 0 when no open collection has the
	   type. */
	field->physical =
		hid_lookup_collection(parser, HID_COLLECTION_PHYSICAL);
	field->logical = hid_lookup_collection(parser, HID_COLLECTION_LOGICAL);
	field->application =
		hid_lookup_collection(parser, HID_COLLECTION_APPLICATION);

	/* more values than usages: the last usage stands for the rest */
	for (n = 0; n < usages; n++) {
		/* With 2 usages and a count of 4, the indices taken are 0, 1, 1, 1. The subtraction cannot
		   wrap, since a field with no usages has returned above. */
		unsigned from = min_t(unsigned, n, local->usage_index - 1);

		field->usage[n].hid = local->usage[from];
		field->usage[n].collection_index =
			local->collection_index[from];
	}
	field->maxusage = usages;
	field->flags = flags;
	field->report_offset = offset;
	field->report_type = report_type;
	field->report_size = global->report_size;
	field->report_count = global->report_count;
	field->logical_minimum = global->logical_minimum;
	field->logical_maximum = global->logical_maximum;
	field->physical_minimum = global->physical_minimum;
	field->physical_maximum = global->physical_maximum;
	field->unit_exponent = global->unit_exponent;
	field->unit = global->unit;
	return 0;
}

/* Main items are the ones that produce something: they open or close a collection or turn the
   collected global and local state into a field. */
static int hid_parser_main(struct hid_parser *parser, struct hid_item *item)
{
	unsigned data = item_udata(item);
	int ret;

	switch (item->tag) {
	case HID_MAIN_ITEM_TAG_BEGIN_COLLECTION:
		/* The collection's type is the low byte of the data. */
		ret = open_collection(parser, data & 0xff);
		break;
	case HID_MAIN_ITEM_TAG_END_COLLECTION:
		ret = close_collection(parser);
		break;
	case HID_MAIN_ITEM_TAG_INPUT:
		ret = hid_add_field(parser, HID_INPUT_REPORT, data);
		break;
	case HID_MAIN_ITEM_TAG_OUTPUT:
		ret = hid_add_field(parser, HID_OUTPUT_REPORT, data);
		break;
	case HID_MAIN_ITEM_TAG_FEATURE:
		ret = hid_add_field(parser, HID_FEATURE_REPORT, data);
		break;
	default:
		ret = 0; /* reserved main items carry nothing to keep */
	}
	/* Local state lasts until the next main item, whichever it is. Without this, the usages of one
	   field would turn up again in the next; the global state is kept on purpose. */
	memset(&parser->local, 0, sizeof(parser->local));
	return ret;
}

/* Global items set values that hold for all following fields until they are changed or popped. A
   nonzero return fails the parse. */
static int hid_parser_global(struct hid_parser *parser, struct hid_item *item)
{
	struct hid_global *global = &parser->global;
	struct device *dev = &parser->device->dev;

	switch (item->tag) {
	case HID_GLOBAL_ITEM_TAG_PUSH:
		if (parser->global_stack_ptr == HID_GLOBAL_STACK_SIZE) {
			dev_err(dev, "global environment stack overflow\n");
			return -1;
		}
		/* Saves the whole global state and leaves the current one as it is, so the items that
		   follow change only what they name until Pop brings the copy back. */
		parser->global_stack[parser->global_stack_ptr++] = *global;
		return 0;
	case HID_GLOBAL_ITEM_TAG_POP:
		if (!parser->global_stack_ptr) {
			dev_err(dev, "global environment stack underflow\n");
			return -1;
		}
		*global = parser->global_stack[--parser->global_stack_ptr];
		return 0;
	case HID_GLOBAL_ITEM_TAG_USAGE_PAGE:
		/* Takes effect when a later usage is parsed; usages already collected keep the page they
		   were given. */
		global->usage_page = item_udata(item);
		return 0;
	case HID_GLOBAL_ITEM_TAG_LOGICAL_MINIMUM:
		global->logical_minimum = item_sdata(item);
		return 0;
	/* The minimum must come first, as it decides how the maximum is read: a single byte 0xff is
	   255 after a minimum of 0 but -1 after a minimum of -127. */
	case HID_GLOBAL_ITEM_TAG_LOGICAL_MAXIMUM:
		/* read as unsigned unless the range starts below zero */
		if (global->logical_minimum < 0)
			global->logical_maximum = item_sdata(item);
		else
			global->logical_maximum = (__s32)item_udata(item);
		return 0;
	case HID_GLOBAL_ITEM_TAG_PHYSICAL_MINIMUM:
		global->physical_minimum = item_sdata(item);
		return 0;
	/* The same rule as for the logical maximum, judged by the physical minimum. */
	case HID_GLOBAL_ITEM_TAG_PHYSICAL_MAXIMUM:
		if (global->physical_minimum < 0)
			global->physical_maximum = item_sdata(item);
		else
			global->physical_maximum = (__s32)item_udata(item);
		return 0;
	case HID_GLOBAL_ITEM_TAG_UNIT_EXPONENT:
		global->unit_exponent = item_sdata(item);
		return 0;
	case HID_GLOBAL_ITEM_TAG_UNIT:
		global->unit = item_udata(item);
		return 0;
	case HID_GLOBAL_ITEM_TAG_REPORT_SIZE:
		global->report_size = item_udata(item);
		/* No value may be wider than 32 bits. Together with the limit on the count, this bounds
		   what one field can add to the report's size. */
		if (global->report_size > 32) {
			dev_err(dev, "invalid report_size %u\n",
				global->report_size);
			return -1;
		}
		return 0;
	case HID_GLOBAL_ITEM_TAG_REPORT_COUNT:
		global->report_count = item_udata(item);
		/* The count also sets the size of the arrays in hid_register_field, so this keeps those
		   allocations bounded. */
		if (global->report_count > HID_MAX_USAGES) {
			dev_err(dev, "invalid report_count %u\n",
				global->report_count);
			return -1;
		}
		return 0;
	case HID_GLOBAL_ITEM_TAG_REPORT_ID:
		global->report_id = item_udata(item);
		/* 0 is taken as "no report id", and the upper limit keeps the id inside report_id_hash. */
		if (global->report_id == 0 ||
		    global->report_id >= HID_MAX_IDS) {
			dev_err(dev, "report_id %u is invalid\n",
				global->report_id);
			return -1;
		}
		return 0;
	}
	/* An unknown global tag fails the parse, whereas unknown main and local tags are skipped. */
	dev_err(dev, "unknown global tag 0x%x\n", item->tag);
	return -1;
}

static int hid_parser_local(struct hid_parser *parser, struct hid_item *item)
{
	struct hid_local *local = &parser->local;
	struct device *dev = &parser->device->dev;
	/* With usage page 1, a one-byte usage 0x30 becomes 0x00010030 below. A four-byte usage brings
	   its own page and is used as it stands. */
	unsigned data = item_udata(item);
	unsigned n;

	/* a usage of one or two bytes is an id on the current page */
	if (item->size <= 2 && (item->tag == HID_LOCAL_ITEM_TAG_USAGE ||
				item->tag == HID_LOCAL_ITEM_TAG_USAGE_MINIMUM ||
				item->tag == HID_LOCAL_ITEM_TAG_USAGE_MAXIMUM))
		data = (parser->global.usage_page << 16) + data;

	switch (item->tag) {
	case HID_LOCAL_ITEM_TAG_DELIMITER:
		/* Nonzero data opens a set of alternative usages and zero closes it. Sets cannot be
		   nested, so the depth is 0 or 1. */
		if (data) {
			if (local->delimiter_depth != 0) {
				dev_err(dev, "nested delimiters\n");
				return -1;
			}
			local->delimiter_depth++;
			/* Counts the sets opened since the last main item and does not go down when one
			   closes, so usages from the second set on are passed over. */
			local->delimiter_branch++;
		} else {
			if (local->delimiter_depth < 1) {
				dev_err(dev, "bogus close delimiter\n");
				return -1;
			}
			local->delimiter_depth--;
		}
		return 0;
	case HID_LOCAL_ITEM_TAG_USAGE:
		/* only the first of alternative usages counts */
		if (local->delimiter_branch > 1)
			return 0;
		return hid_add_usage(parser, data);
	case HID_LOCAL_ITEM_TAG_USAGE_MINIMUM:
		if (local->delimiter_branch > 1)
			return 0;
		/* Only remembered here; the maximum that follows adds the range. */
		local->usage_minimum = data;
		return 0;
	/* Adds the whole range, both ends included: 0x00070004 to 0x00070006 gives three usages. A
	   maximum below the minimum adds nothing and is no error. */
	case HID_LOCAL_ITEM_TAG_USAGE_MAXIMUM:
		if (local->delimiter_branch > 1)
			return 0;
		/* the usage index bounds the loop, also at n's wrap */
		for (n = local->usage_minimum; n <= data; n++) {
			if (hid_add_usage(parser, n))
				return -1;
			/* For a maximum of 0xffffffff, n would step on to 0 and n <= data would still hold, so
			   the loop has to end here. */
			if (n == data)
				break;
		}
		return 0;
	}
	return 0; /* designators and strings do not concern the input layer */
}

/* Items of the reserved type are accepted and ignored, so they do not stop the parse. */
static int hid_parser_reserved(struct hid_parser *parser, struct hid_item *item)
{
	return 0;
}

/*
 * Parses a report descriptor into the device's reports. The driver's
 * fix-up sees the transport's buffer first; the device keeps a copy of
 * the fixed bytes.
 */
int hid_parse_report(struct hid_device *device, __u8 *start, unsigned size)
{
	/* Indexed by the item's two-bit type, so the four entries cover every value it can have. */
	static int (*const dispatch[])(struct hid_parser *,
				       struct hid_item *) = {
		hid_parser_main, hid_parser_global, hid_parser_local,
		hid_parser_reserved};
	struct hid_parser *parser;
	struct hid_item item;
	const __u8 *pos, *next, *end;
	/* Stays an error until the last item has ended exactly at the end of the descriptor. */
	int ret = -1;

	if (device->driver && device->driver->report_fixup)
		device->driver->report_fixup(device, start, size);

	/* The device owns this copy and hid_close_report frees it, also after a failed parse. The
	   buffer at start remains the caller's. */
	device->rdesc = kmalloc(size, GFP_KERNEL);
	if (!device->rdesc)
		return -ENOMEM;
	memcpy(device->rdesc, start, size);
	device->rsize = size;

	parser = kzalloc(sizeof(*parser), GFP_KERNEL);
	if (!parser)
		return -ENOMEM;
	parser->device = device;

	pos = device->rdesc;
	end = pos + size;
	/* An item that runs past the end makes fetch_item return NULL and falls through to the error
	   below. A complete descriptor leaves from inside the loop. */
	while ((next = fetch_item(pos, end, &item)) != NULL) {
		if (item.format != HID_ITEM_FORMAT_SHORT) {
			dev_err(&device->dev,
				"unexpected long item at offset %u\n",
				(unsigned)(pos - device->rdesc));
			goto out;
		}
		/* Any nonzero result stops the parse at this item; pos has not moved yet, so the message
		   gives the item's own offset. */
		if (dispatch[item.type](parser, &item)) {
			dev_err(&device->dev,
				"item %u %u %u %u parsing failed at offset %u\n",
				item.format, (unsigned)item.size,
				(unsigned)item.type, (unsigned)item.tag,
				(unsigned)(pos - device->rdesc));
			goto out;
		}
		pos = next;
		/* The last item ended right at the end. Even so, the descriptor counts as valid only if
		   every collection and delimiter was closed. */
		if (pos == end) {
			if (parser->collection_stack_ptr) {
				dev_err(&device->dev,
					"unbalanced collection at end of report description\n");
				goto out;
			}
			if (parser->local.delimiter_depth) {
				dev_err(&device->dev,
					"unbalanced delimiter at end of report description\n");
				goto out;
			}
			ret = 0;
			goto out;
		}
	}
	dev_err(&device->dev, "item fetching failed at offset %u/%u\n",
		(unsigned)(pos - device->rdesc), size);
out:
	/* Only the parser's working state goes here. Reports created before an error stay with the
	   device until hid_close_report. */
	kfree(parser);
	return ret;
}

/* ---- the USB transport: hands over the device's descriptor */

static int usbhid_parse(struct hid_device *hid)
{
	struct ksim_hid_dev *kd = to_ksim(hid);
	__u8 *rdesc;
	int ret;

	/* the transport reads the descriptor into a buffer of its size */
	rdesc = kmalloc(kd->wire_rsize, GFP_KERNEL);
	if (!rdesc)
		return -ENOMEM;
	memcpy(rdesc, kd->wire_rdesc, kd->wire_rsize);
	/* The driver's fix-up changes this buffer and not wire_rdesc, so another driver that probes
	   later starts again from what the device sent. */
	ret = hid_parse_report(hid, rdesc, kd->wire_rsize);
	kfree(kd->fixed_rdesc);
	/* Kept even if the parse failed, so that ksim_hid_descriptor can show what the fix-up did. */
	kd->fixed_rdesc = rdesc;
	kd->fixed_rsize = kd->wire_rsize;
	/* Whatever went wrong in the parser, running out of memory included, is reported as -EINVAL. */
	return ret ? -EINVAL : 0;
}

/* No transfers are simulated, so starting and stopping have nothing to do. */
static int usbhid_start(struct hid_device *hid)
{
	return 0;
}

static void usbhid_stop(struct hid_device *hid)
{
}

static struct hid_ll_driver usb_hid_driver = {
	.parse = usbhid_parse,
	.start = usbhid_start,
	.stop = usbhid_stop,
};

/* ---- the bus: matching, probing, binding */

static const struct hid_device_id *hid_match_id(struct hid_device *hdev,
						const struct hid_device_id *id)
{
	/* The table ends at an entry whose bus is 0. The bus must match exactly, while vendor and
	   product may each be a wildcard. The first match wins, so a wildcard entry hides those after
	   it. */
	for (; id->bus; id++)
		if (id->bus == hdev->bus &&
		    (id->vendor == (__u32)HID_ANY_ID ||
		     id->vendor == hdev->vendor) &&
		    (id->product == (__u32)HID_ANY_ID ||
		     id->product == hdev->product))
			return id;
	return NULL;
}

static int hid_device_probe(struct hid_device *hdev, struct hid_driver *hdrv,
			    const struct hid_device_id *id)
{
	int ret;

	/* Mappings recorded under an earlier driver must not mix with those of this one. */
	to_ksim(hdev)->nmaps = 0;
	/* Set before the probe, because hid_parse_report looks here for the driver's fix-up. */
	hdev->driver = hdrv;
	hdev->dev.driver = &hdrv->driver;
	/* A driver without its own probe gets the default: parse the descriptor, then start with the
	   standard connections. */
	if (hdrv->probe) {
		ret = hdrv->probe(hdev, id);
	} else {
		ret = hid_parse(hdev);
		if (!ret)
			ret = hid_hw_start(hdev, HID_CONNECT_DEFAULT);
	}
	if (ret) {
		/* A refusal leaves the device unparsed and unbound, so the next driver can parse it with
		   its own fix-up. */
		hid_close_report(hdev);
		hdev->driver = NULL;
		hdev->dev.driver = NULL;
	}
	return ret;
}

static void hid_device_remove(struct hid_device *hdev)
{
	struct hid_driver *hdrv = hdev->driver;

	/* A driver with its own remove has to stop the device itself; the stop is done here only for
	   the others. */
	if (hdrv->remove)
		hdrv->remove(hdev);
	else
		hid_hw_stop(hdev);
	/* Comes after the remove, which may still use the reports and fields. */
	hid_close_report(hdev);
	to_ksim(hdev)->nmaps = 0;
	hdev->driver = NULL;
	hdev->dev.driver = NULL;
}

/* Probes one driver; a refusal other than "not mine" is logged and the
 * next driver gets its chance, as the driver core does. */
static int hid_try_driver(struct hid_device *hdev, struct hid_driver *hdrv)
{
	const struct hid_device_id *id = hid_match_id(hdev, hdrv->id_table);
	int ret;

	if (!id)
		return -ENODEV;
	ret = hid_device_probe(hdev, hdrv, id);
	/* -ENODEV and -ENXIO mean that the driver does not want the device, so nothing is logged for
	   them. */
	if (ret && ret != -ENODEV && ret != -ENXIO)
		printk(KERN_WARNING "%s: probe of %s failed with error %d\n",
		       hdrv->name, dev_name(&hdev->dev), ret);
	return ret;
}

static long hid_attach_device(struct hid_device *hdev)
{
	long last = 0;
	unsigned n;

	/* Drivers are offered the device in slot order; a successful probe sets hdev->driver and ends
	   the loop. */
	for (n = 0; n < HID_BUS_DRIVERS && !hdev->driver; n++)
		if (hid_drivers[n]) {
			int ret = hid_try_driver(hdev, hid_drivers[n]);

			/* Keeps the last result that was not "not mine". An error followed by a successful
			   probe gives 0, an error followed by drivers that do not match gives the error, and
			   no matching driver at all gives 0. */
			if (ret != -ENODEV)
				last = ret;
		}
	return last;
}

static struct hid_driver *hid_find_driver(const char *name)
{
	unsigned n;

	for (n = 0; n < HID_BUS_DRIVERS; n++)
		if (hid_drivers[n] && strcmp(hid_drivers[n]->name, name) == 0)
			return hid_drivers[n];
	return NULL;
}

int __hid_register_driver(struct hid_driver *hdrv, struct module *owner,
			  const char *mod_name)
{
	unsigned n, slot = HID_BUS_DRIVERS;

	if (hid_fail_register) {
		int ret = hid_fail_register;

		/* Cleared before returning, so the armed error fails one registration and the next goes
		   through. */
		hid_fail_register = 0;
		return ret;
	}
	/* Names must be unique on the bus, since hid_find_driver looks drivers up by name alone. */
	if (hid_find_driver(hdrv->name)) {
		printk(KERN_ERR
		       "Error: Driver '%s' is already registered, aborting...\n",
		       hdrv->name);
		return -EBUSY;
	}
	/* Counting down leaves slot at the lowest free index: with 0 and 2 free it ends as 0. If none
	   is free it keeps its start value. */
	for (n = HID_BUS_DRIVERS; n-- > 0;)
		if (!hid_drivers[n])
			slot = n;
	if (slot == HID_BUS_DRIVERS)
		return -ENOMEM;

	hdrv->driver.name = hdrv->name;
	hdrv->driver.bus = &hid_bus_type;
	hdrv->driver.owner = owner;
	hdrv->driver.mod_name = mod_name;
	hid_drivers[slot] = hdrv;

	/* Devices that were added earlier and have no driver yet are offered to the new one. A failing
	   probe does not fail the registration. */
	for (n = 1; n <= HID_BUS_DEVICES; n++)
		if (hid_devices[n].in_use && !hid_devices[n].hdev.driver)
			hid_try_driver(&hid_devices[n].hdev, hdrv);
	return 0;
}

void hid_unregister_driver(struct hid_driver *hdrv)
{
	unsigned n;

	/* The devices are released while the driver is still in the table. They stay on the bus
	   unbound, and no other driver is tried for them here. */
	for (n = 1; n <= HID_BUS_DEVICES; n++)
		if (hid_devices[n].in_use && hid_devices[n].hdev.driver == hdrv)
			hid_device_remove(&hid_devices[n].hdev);
	for (n = 0; n < HID_BUS_DRIVERS; n++)
		if (hid_drivers[n] == hdrv)
			hid_drivers[n] = NULL;
}

int hid_connect(struct hid_device *hdev, unsigned int connect_mask)
{
	/* hidinput_connect returns 0 on success, hence the negation. */
	if ((connect_mask & HID_CONNECT_HIDINPUT) && !hidinput_connect(hdev, 0))
		hdev->claimed |= HID_CLAIMED_INPUT;
	/* A device that nothing claimed is refused. hid_try_driver does not log this error when a
	   probe passes it on. */
	if (!hdev->claimed) {
		dev_err(&hdev->dev, "device has no listeners, quitting\n");
		return -ENODEV;
	}
	return 0;
}

void hid_disconnect(struct hid_device *hdev)
{
	/* The input side is taken down only if hid_connect brought it up, so a call for an unconnected
	   device just clears the flags. */
	if (hdev->claimed & HID_CLAIMED_INPUT)
		hidinput_disconnect(hdev);
	hdev->claimed = 0;
}

/* ---- the harness's view */

static struct ksim_hid_dev *ksim_dev(int id)
{
	/* Id 0 is accepted, so the functions below can look at the result of ksim_hid_parse_only. An
	   unused slot gives NULL. */
	if (id < 0 || id > HID_BUS_DEVICES || !hid_devices[id].in_use)
		return NULL;
	return &hid_devices[id];
}

static void ksim_free_dev(struct ksim_hid_dev *kd)
{
	hid_close_report(&kd->hdev);
	kfree(kd->wire_rdesc);
	kfree(kd->fixed_rdesc);
	kfree(kd->maps);
	/* The zeroed slot can be used again, and pointers from ksim_hid_descriptor or ksim_hid_map_at
	   are no longer valid. */
	memset(kd, 0, sizeof(*kd));
}

/* Expects a zeroed slot and fills in only what differs from zero. */
static void ksim_init_dev(struct ksim_hid_dev *kd, unsigned short bus,
			  unsigned vendor, unsigned product, unsigned seq)
{
	struct hid_device *hdev = &kd->hdev;

	kd->in_use = 1;
	hdev->bus = bus;
	hdev->vendor = vendor;
	hdev->product = product;
	hdev->ll_driver = &usb_hid_driver;
	hdev->dev.bus = &hid_bus_type;
	/* Bus 3, vendor 0x1234, product 0x0abc and sequence number 1 give "0003:1234:0ABC.0001". */
	snprintf(hdev->dev.name, sizeof(hdev->dev.name), "%04X:%04X:%04X.%04X",
		 bus, vendor & 0xffff, product & 0xffff, seq & 0xffff);
}

long ksim_hid_add_device(const struct ksim_hid_device_spec *spec, int *id)
{
	struct ksim_hid_dev *kd = NULL;
	unsigned n;

	/* Takes the lowest free slot from 1 up; its index becomes the device's id. */
	for (n = 1; n <= HID_BUS_DEVICES && !kd; n++)
		if (!hid_devices[n].in_use)
			kd = &hid_devices[n];
	if (!kd)
		return -ENOSPC;
	ksim_init_dev(kd, spec->bus, spec->vendor, spec->product,
		      ++hid_device_seq);
	/* The slot was zeroed, so leaving out the last byte keeps the name terminated even when it is
	   cut short. */
	strncpy(kd->hdev.name, spec->name ? spec->name : "",
		sizeof(kd->hdev.name) - 1);
	kd->wire_rdesc = kmalloc(spec->rsize, GFP_KERNEL);
	if (spec->rsize)
		memcpy(kd->wire_rdesc, spec->rdesc, spec->rsize);
	kd->wire_rsize = spec->rsize;
	kd->hdev.status = HID_STAT_ADDED;
	*id = (int)(kd - hid_devices);
	/* The id is already set and the device stays on the bus whatever this returns, so after a
	   failed probe it can still be inspected and has to be removed. */
	return hid_attach_device(&kd->hdev);
}

long ksim_hid_remove_device(int id)
{
	/* Id 0 is refused, as the parser's device is never bound or removed. */
	struct ksim_hid_dev *kd = id > 0 ? ksim_dev(id) : NULL;

	if (!kd)
		return -ENODEV;
	/* The driver lets go first, since its remove may still use the device's reports. */
	if (kd->hdev.driver)
		hid_device_remove(&kd->hdev);
	ksim_free_dev(kd);
	return 0;
}

/* The parser alone, on a device that no driver owns. */
long ksim_hid_parse_only(const unsigned char *rdesc, unsigned rsize, int *id)
{
	struct ksim_hid_dev *kd = &hid_devices[0];
	__u8 *copy;
	long ret;

	/* Drops the result of the previous call, so the views of id 0 last until the next parse. */
	ksim_free_dev(kd);
	ksim_init_dev(kd, 0, 0, 0, 0);
	copy = kmalloc(rsize, GFP_KERNEL);
	if (rsize)
		memcpy(copy, rdesc, rsize);
	ret = hid_parse_report(&kd->hdev, copy, rsize);
	/* From here the slot owns the buffer and ksim_free_dev releases it, whether or not the parse
	   succeeded. */
	kd->fixed_rdesc = copy;
	kd->fixed_rsize = rsize;
	*id = 0;
	return ret;
}

void ksim_hid_reset(void)
{
	unsigned n;

	/* Starts at slot 0 to include the parser's device. The drivers' remove functions are not
	   called. */
	for (n = 0; n <= HID_BUS_DEVICES; n++)
		if (hid_devices[n].in_use)
			ksim_free_dev(&hid_devices[n]);
	memset(hid_drivers, 0, sizeof(hid_drivers));
	hid_device_seq = 0;
	hid_fail_register = 0;
}

/* A module that hung never unregisters: its drivers leave the bus, and
 * the devices they held are unbound without calling into it. */
void ksim_hid_drop_owner(struct module *mod)
{
	unsigned n, d;

	for (n = 0; n < HID_BUS_DRIVERS; n++) {
		if (!hid_drivers[n] || hid_drivers[n]->driver.owner != mod)
			continue;
		for (d = 1; d <= HID_BUS_DEVICES; d++) {
			struct hid_device *hdev = &hid_devices[d].hdev;

			if (hid_devices[d].in_use &&
			    hdev->driver == hid_drivers[n]) {
				/* Takes the place of the driver's remove: the core disconnects the input layer
				   itself. */
				hid_disconnect(hdev);
				hid_close_report(hdev);
				hdev->driver = NULL;
				hdev->dev.driver = NULL;
			}
		}
		hid_drivers[n] = NULL;
	}
}

/* Arms the error for one registration; 0 disarms it. */
void ksim_hid_fail_register(int err)
{
	hid_fail_register = err;
}

int ksim_hid_driver_registered(const char *driver_name, const char **mod_name)
{
	struct hid_driver *hdrv = hid_find_driver(driver_name);

	/* mod_name is written only if the driver is found. */
	if (!hdrv)
		return 0;
	*mod_name = hdrv->driver.mod_name;
	return 1;
}

/* NULL stands both for an unknown id and for a device without a driver. */
const char *ksim_hid_bound_driver(int id)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	return kd && kd->hdev.driver ? kd->hdev.driver->name : NULL;
}

const char *ksim_hid_device_name(int id)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	return kd ? dev_name(&kd->hdev.dev) : NULL;
}

const unsigned char *ksim_hid_descriptor(int id, unsigned *size)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	/* size is left untouched when there is no descriptor to show, as before the first parse. */
	if (!kd || !kd->fixed_rdesc)
		return NULL;
	*size = kd->fixed_rsize;
	return kd->fixed_rdesc;
}

void ksim_hid_record_usage(struct hid_device *hdev, struct hid_field *field,
			   struct hid_usage *usage, int how, int max)
{
	struct ksim_hid_dev *kd = to_ksim(hdev);
	struct ksim_hid_map *m;

	if (kd->nmaps == kd->maps_cap) {
		/* Starts at 256 entries and doubles when full: 512, then 1024. */
		unsigned cap = kd->maps_cap ? kd->maps_cap * 2 : 256;
		struct ksim_hid_map *maps = kmalloc(cap * sizeof(*maps), 0);

		/* If memory runs out, this record is dropped and the earlier ones are kept. */
		if (!maps)
			return;
		if (kd->maps)
			memcpy(maps, kd->maps, kd->nmaps * sizeof(*maps));
		kfree(kd->maps);
		kd->maps = maps;
		kd->maps_cap = cap;
	}
	m = &kd->maps[kd->nmaps++];
	m->report_type = field->report_type;
	m->report_id = field->report->id;
	m->field = field->index;
	/* usage must point into field->usage, as its index is worked out from the distance to the
	   start of that array. */
	m->index = (unsigned)(usage - field->usage);
	m->hid = usage->hid;
	m->how = how;
	m->type = usage->type;
	m->code = usage->code;
	m->max = max;
}

unsigned ksim_hid_map_count(int id)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	return kd ? kd->nmaps : 0;
}

/* The entry may move when a later recording makes the array grow, so the pointer should not be
   kept across a probe. */
const struct ksim_hid_map *ksim_hid_map_at(int id, unsigned n)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	return kd && n < kd->nmaps ? &kd->maps[n] : NULL;
}

/* Fields in report order: input, output, feature; by report, by index. */
static struct hid_field *ksim_field(int id, unsigned n)
{
	struct ksim_hid_dev *kd = ksim_dev(id);
	unsigned type, r;

	if (!kd)
		return NULL;
	for (type = 0; type < HID_REPORT_TYPES; type++) {
		struct hid_report_enum *report_enum =
			kd->hdev.report_enum + type;

		for (r = 0; r < report_enum->count; r++) {
			struct hid_report *report = report_enum->report_list[r];

			/* n counts down through the reports. With 2 and 3 fields, n = 3 skips the first
			   report, becomes 1 and gives the second field of the second report. */
			if (n < report->maxfield)
				return report->field[n];
			n -= report->maxfield;
		}
	}
	return NULL;
}

unsigned ksim_hid_field_count(int id)
{
	unsigned n = 0;

	/* Counts by asking for fields until there is none. Padding has no field and is not counted; an
	   unknown id gives 0. */
	while (ksim_field(id, n))
		n++;
	return n;
}

int ksim_hid_field_at(int id, unsigned n, struct ksim_hid_field_view *out)
{
	struct hid_field *field = ksim_field(id, n);

	/* Leaves out as it was when there is no such field. */
	if (!field)
		return 0;
	out->report_type = field->report_type;
	out->report_id = field->report->id;
	out->index = field->index;
	out->flags = field->flags;
	out->report_offset = field->report_offset;
	out->report_size = field->report_size;
	out->report_count = field->report_count;
	out->maxusage = field->maxusage;
	out->application = field->application;
	out->logical_minimum = field->logical_minimum;
	out->logical_maximum = field->logical_maximum;
	return 1;
}

unsigned ksim_hid_field_usage(int id, unsigned n, unsigned i)
{
	struct hid_field *field = ksim_field(id, n);

	/* 0 is returned for an index past the last usage as well as for an unknown field. */
	return field && i < field->maxusage ? field->usage[i].hid : 0;
}

static struct input_dev *ksim_input(int id)
{
	struct ksim_hid_dev *kd = ksim_dev(id);

	/* NULL as long as no input device is attached to the HID device. */
	return kd && kd->hdev.hidinput ? kd->hdev.hidinput->input : NULL;
}

int ksim_hid_input_registered(int id)
{
	struct input_dev *input = ksim_input(id);

	return input && input->registered;
}

/* Whether the input device offers an event type (code ~0) or a code. */
int ksim_hid_input_bit(int id, unsigned type, unsigned code)
{
	struct input_dev *input = ksim_input(id);

	if (!input)
		return 0;
	/* Each range check comes before test_bit, so a number that is too large gives 0 instead of
	   reading past the bitmap. */
	if (code == ~0u)
		return type < EV_CNT && test_bit(type, input->evbit);
	switch (type) {
	case EV_KEY:
		return code < KEY_CNT && test_bit(code, input->keybit);
	case EV_REL:
		return code < REL_CNT && test_bit(code, input->relbit);
	case EV_ABS:
		return code < ABS_CNT && test_bit(code, input->absbit);
	case EV_LED:
		return code < LED_CNT && test_bit(code, input->ledbit);
	}
	return 0;
}
