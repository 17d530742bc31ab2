/*
 * The HID core's input side: one input device per HID device, and every
 * usage of the device's input fields (and the LED usages of its output
 * fields) given an event type and code. The driver's input_mapping comes
 * first; what it maps, the core takes through the bit array and largest
 * code it returned. What it leaves goes to the core's own usage tables,
 * which the stand-in does not reproduce: such usages are recorded as left
 * to the core.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/hid.h>
#include <linux/input.h>

#include "hid_glue.h"

static void hidinput_configure_usage(struct hid_input *hidinput,
				     struct hid_field *field,
				     struct hid_usage *usage)
{
	struct input_dev *input = hidinput->input;
	struct hid_device *device = input_get_drvdata(input);
	struct hid_driver *driver = device->driver;
	unsigned long *bit = NULL;
	int max = 0, ret;

	field->hidinput = hidinput;
	if (field->flags & HID_MAIN_ITEM_CONSTANT)
		goto ignore;
	if (field->report_type == HID_OUTPUT_REPORT &&
	    (usage->hid & HID_USAGE_PAGE) != HID_UP_LED)
		goto ignore;

	if (driver->input_mapping) {
		ret = driver->input_mapping(device, hidinput, field, usage,
					    &bit, &max);
		if (ret > 0)
			goto mapped;
		if (ret < 0)
			goto ignore;
	}
	ksim_hid_record_usage(device, field, usage, KSIM_HID_BY_CORE, 0);
	return;

mapped:
	if (driver->input_mapped &&
	    driver->input_mapped(device, hidinput, field, usage, &bit, &max) <
		    0)
		goto ignore;
	if (!bit) {
		/* the box's kernel would oops on the set_bit below */
		printk(KERN_ERR
		       "BUG: %s mapped usage 0x%08x without a bit array\n",
		       driver->name, usage->hid);
		goto ignore;
	}
	set_bit(usage->type, input->evbit);
	/* a code already taken moves to the next free one */
	while (usage->code <= max && test_and_set_bit(usage->code, bit))
		usage->code = find_next_zero_bit(bit, max + 1, usage->code);
	if (usage->code > max)
		goto ignore;
	ksim_hid_record_usage(device, field, usage, KSIM_HID_BY_DRIVER, max);
	return;

ignore:
	ksim_hid_record_usage(device, field, usage, KSIM_HID_IGNORED, max);
}

static void hidinput_configure_report(struct hid_input *hidinput,
				      struct hid_report *report)
{
	unsigned i, j;

	for (i = 0; i < report->maxfield; i++)
		for (j = 0; j < report->field[i]->maxusage; j++)
			hidinput_configure_usage(hidinput, report->field[i],
						 report->field[i]->usage + j);
}

int hidinput_connect(struct hid_device *hid, unsigned int force)
{
	struct hid_input *hidinput = NULL;
	unsigned type, r;

	for (type = HID_INPUT_REPORT; type <= HID_OUTPUT_REPORT; type++) {
		struct hid_report_enum *report_enum = hid->report_enum + type;

		for (r = 0; r < report_enum->count; r++) {
			struct hid_report *report = report_enum->report_list[r];

			if (!report->maxfield)
				continue;
			if (!hidinput) {
				hidinput =
					kzalloc(sizeof(*hidinput), GFP_KERNEL);
				if (!hidinput)
					return -ENOMEM;
				hidinput->input = input_allocate_device();
				if (!hidinput->input) {
					kfree(hidinput);
					return -ENOMEM;
				}
				input_set_drvdata(hidinput->input, hid);
				hidinput->input->name = hid->name;
				hidinput->input->phys = hid->phys;
				hidinput->input->id.bustype = hid->bus;
				hidinput->input->id.vendor = (__u16)hid->vendor;
				hidinput->input->id.product =
					(__u16)hid->product;
				hidinput->input->id.version =
					(__u16)hid->version;
				hidinput->report = report;
				hid->hidinput = hidinput;
			}
			hidinput_configure_report(hidinput, report);
		}
	}
	if (!hidinput)
		return -1;
	if (input_register_device(hidinput->input)) {
		hidinput_disconnect(hid);
		return -1;
	}
	return 0;
}

void hidinput_disconnect(struct hid_device *hid)
{
	struct hid_input *hidinput = hid->hidinput;

	if (!hidinput)
		return;
	if (hidinput->input->registered)
		input_unregister_device(hidinput->input);
	input_free_device(hidinput->input);
	kfree(hidinput);
	hid->hidinput = NULL;
}
