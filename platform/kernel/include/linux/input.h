/*
 * Gives HID drivers the input event numbers and the device record they fill in. A driver gets an
 * input_dev from input_allocate_device, sets its names, id and capability bits, then hands it to
 * input_register_device. Its private pointer travels in the embedded struct device, through the
 * two drvdata helpers.
 */
#ifndef _LINUX_INPUT_H
#define _LINUX_INPUT_H

#include <linux/types.h>
#include <linux/bitops.h>
#include <linux/device.h>

/* The input layer as HID drivers meet it: event types, the key codes the
 * box's drivers use, and the input device's capability bit arrays. The
 * numbers are the Linux input event ABI. */
#define EV_SYN 0x00
#define EV_KEY 0x01
#define EV_REL 0x02
#define EV_ABS 0x03
#define EV_MSC 0x04
#define EV_LED 0x11
#define EV_MAX 0x1f
/* Codes start at 0, so a bit array needs one bit more than the highest code: EV_MAX 0x1f gives 32
   bits. */
#define EV_CNT (EV_MAX + 1)

#define KEY_POWER     116
#define KEY_STOP      128
#define KEY_MENU      139
#define KEY_SETUP     141
#define KEY_PLAYPAUSE 164
#define KEY_DOCUMENTS 235
#define KEY_INFO      358
#define KEY_FAVORITES 364
#define KEY_SUBTITLE  370
#define KEY_ZOOM      372
#define KEY_MODE      373
#define KEY_AUDIO     392
#define KEY_RED	      398
#define KEY_GREEN     399
#define KEY_YELLOW    400
#define KEY_BLUE      401
#define KEY_SLOW      409
#define KEY_DATABASE  426
#define KEY_MAX	      0x2ff
#define KEY_CNT	      (KEY_MAX + 1)

#define REL_MAX 0x0f
#define REL_CNT (REL_MAX + 1)
#define ABS_MAX 0x3f
#define ABS_CNT (ABS_MAX + 1)
#define MSC_MAX 0x07
#define MSC_CNT (MSC_MAX + 1)
#define LED_MAX 0x0f
#define LED_CNT (LED_MAX + 1)

#define BUS_USB 0x03

struct input_id {
	__u16 bustype;
	__u16 vendor;
	__u16 product;
	__u16 version;
};

struct input_dev {
	const char *name;
	const char *phys;
	struct input_id id;
	/* Each array holds one bit per code, rounded up to whole longs. KEY_CNT is 0x300, or 768 bits,
	   so keybit takes 24 longs of 32 bits. */
	unsigned long evbit[BITS_TO_LONGS(EV_CNT)];
	unsigned long keybit[BITS_TO_LONGS(KEY_CNT)];
	unsigned long relbit[BITS_TO_LONGS(REL_CNT)];
	unsigned long absbit[BITS_TO_LONGS(ABS_CNT)];
	unsigned long mscbit[BITS_TO_LONGS(MSC_CNT)];
	unsigned long ledbit[BITS_TO_LONGS(LED_CNT)];
	struct device dev;
	int registered;
};

#ifdef __cplusplus
extern "C" {
#endif
struct input_dev *input_allocate_device(void);
void input_free_device(struct input_dev *dev);
int input_register_device(struct input_dev *dev);
void input_unregister_device(struct input_dev *dev);
#ifdef __cplusplus
}
#endif

static inline void *input_get_drvdata(struct input_dev *dev)
{
	return dev_get_drvdata(&dev->dev);
}

static inline void input_set_drvdata(struct input_dev *dev, void *data)
{
	dev_set_drvdata(&dev->dev, data);
}

#endif
