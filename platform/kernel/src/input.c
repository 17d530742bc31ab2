/*
 * The input layer as far as HID drivers reach it: input devices are
 * allocated, registered with their capability bits, and taken away again.
 * Events are not delivered.
 */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/input.h>

struct input_dev *input_allocate_device(void)
{
	return kzalloc(sizeof(struct input_dev), GFP_KERNEL);
}

void input_free_device(struct input_dev *dev)
{
	kfree(dev);
}

int input_register_device(struct input_dev *dev)
{
	/* every device reports the end of each event packet */
	set_bit(EV_SYN, dev->evbit);
	dev->registered = 1;
	return 0;
}

void input_unregister_device(struct input_dev *dev)
{
	dev->registered = 0;
}
