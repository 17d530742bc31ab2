/*
 * HID driver for the Kivo wireless remote (USB 1997:0409).
 *
 * The remote's report descriptor ends its consumer-control range at usage
 * 0x023c, although the remote sends usages up to 0x0400; the descriptor is
 * widened before the core parses it, and the remote's consumer usages get
 * the key codes below. Everything else is left to the HID core.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/device.h>
#include <linux/hid.h>
#include <linux/input.h>

#define USB_VENDOR_ID_KIVO	    0x1997
#define USB_DEVICE_ID_KIVO_WIRELESS 0x0409

/* The Usage Maximum item 2a 3c 02 (0x023c) and the two-byte value three
 * bytes after it, at these offsets in the two known descriptor layouts. */
#define KIVO_A_USAGE_MAX 81 /* first version: at least 89 bytes */
#define KIVO_A_SIZE	 89
#define KIVO_B_USAGE_MAX 79 /* version 1.1: at least 88 bytes */
#define KIVO_B_SIZE	 88

static const unsigned int kivo_dump_offsets[] = {81, 82, 83, 87, 88};

static int kivo_has_usage_max_23c(const __u8 *rdesc, unsigned int at)
{
	return rdesc[at] == 0x2a && rdesc[at + 1] == 0x3c &&
	       rdesc[at + 2] == 0x02;
}

/* Both values become 0x0400: the Usage Maximum's at at + 1 and at + 2,
 * the one at at + 6 and at + 7. */
static void kivo_widen_range(__u8 *rdesc, unsigned int at)
{
	rdesc[at + 2] = 0x04;
	rdesc[at + 6] = 0x00;
	rdesc[at + 1] = 0x00;
	rdesc[at + 7] = 0x04;
}

/* The failure line names the bytes of the range; only those inside the
 * descriptor are printed. */
static void kivo_report_unknown(const __u8 *rdesc, unsigned int size)
{
	char bytes[3 * ARRAY_SIZE(kivo_dump_offsets) + 1];
	unsigned int i, len = 0;

	bytes[0] = '\0';
	for (i = 0; i < ARRAY_SIZE(kivo_dump_offsets); i++)
		if (kivo_dump_offsets[i] < size)
			len += snprintf(bytes + len, sizeof(bytes) - len,
					" %02x", rdesc[kivo_dump_offsets[i]]);
	printk(KERN_INFO "Fix Kivo Wireless failed %d%s\n", size, bytes);
}

static void kivo_report_fixup(struct hid_device *hdev, __u8 *rdesc,
			      unsigned int size)
{
	if (size >= KIVO_A_SIZE &&
	    kivo_has_usage_max_23c(rdesc, KIVO_A_USAGE_MAX)) {
		dev_info(&hdev->dev,
			 "fixing up Kivo Wireless report descriptor\n");
		kivo_widen_range(rdesc, KIVO_A_USAGE_MAX);
	} else if (size >= KIVO_B_SIZE &&
		   kivo_has_usage_max_23c(rdesc, KIVO_B_USAGE_MAX)) {
		dev_info(&hdev->dev,
			 "fixing up Kivo Wireless report descriptor v1.1\n");
		kivo_widen_range(rdesc, KIVO_B_USAGE_MAX);
	} else {
		kivo_report_unknown(rdesc, size);
	}
}

struct kivo_key {
	__u16 usage;
	__u16 code;
};

/* Consumer usages and their keys; some keys have two usages. */
/* clang-format off */
static const struct kivo_key kivo_keys[] = {
	{0x001, KEY_FAVORITES},	{0x301, KEY_FAVORITES},
	{0x002, KEY_MODE},	{0x302, KEY_MODE},
	{0x003, KEY_SETUP},	{0x303, KEY_SETUP},
	{0x004, KEY_YELLOW},	{0x304, KEY_YELLOW},
	{0x005, KEY_RED},	{0x305, KEY_RED},
	{0x006, KEY_GREEN},	{0x306, KEY_GREEN},
	{0x007, KEY_MENU},	{0x307, KEY_MENU},
	{0x008, KEY_ZOOM},	{0x1b7, KEY_ZOOM},
	{0x00a, KEY_SUBTITLE},	{0x30a, KEY_SUBTITLE},
	{0x00b, KEY_BLUE},	{0x30b, KEY_BLUE},
	{0x026, KEY_SLOW},	{0x0bf, KEY_SLOW},
	{0x023, KEY_DATABASE},
	{0x030, KEY_POWER},
	{0x0cd, KEY_PLAYPAUSE},
	{0x0f5, KEY_STOP},
	{0x183, KEY_AUDIO},
	{0x1c2, KEY_INFO},
	{0x308, KEY_DOCUMENTS},
};
/* clang-format on */

static int kivo_input_mapping(struct hid_device *hdev, struct hid_input *hi,
			      struct hid_field *field, struct hid_usage *usage,
			      unsigned long **bit, int *max)
{
	unsigned int i;

	if ((usage->hid & HID_USAGE_PAGE) != HID_UP_CONSUMER)
		return 0;
	for (i = 0; i < ARRAY_SIZE(kivo_keys); i++)
		if ((usage->hid & HID_USAGE) == kivo_keys[i].usage) {
			hid_map_usage_clear(hi, usage, bit, max, EV_KEY,
					    kivo_keys[i].code);
			return 1;
		}
	return 0;
}

static const struct hid_device_id kivo_devices[] = {
	{HID_USB_DEVICE(USB_VENDOR_ID_KIVO, USB_DEVICE_ID_KIVO_WIRELESS)}, {}};
MODULE_DEVICE_TABLE(hid, kivo_devices);

static struct hid_driver kivo_driver = {
	.name = "kivo-wireless",
	.id_table = kivo_devices,
	.report_fixup = kivo_report_fixup,
	.input_mapping = kivo_input_mapping,
};

static int __init kivo_init(void)
{
	return hid_register_driver(&kivo_driver);
}

static void __exit kivo_exit(void)
{
	hid_unregister_driver(&kivo_driver);
}

module_init(kivo_init);
module_exit(kivo_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Kivo wireless remote: report descriptor fix-up and keys");
