/*
 * otgswitch: follows the cable on the USB on-the-go port.
 *
 * A timer reads the OTG status register every 200 jiffies and decides
 * the port's role: host when the cable grounds the ID pin, device when a
 * host powers the bus, idle otherwise. Our own VBUS supply (a GPIO pin)
 * is on in the host role only. The one process that waits in the
 * device's request (the daemon otgswitchd) is woken on every change of
 * role, after six runs without one, and when the module is unloaded.
 *
 * The file operations name no owning module, so that unloading the module
 * is what ends the daemon: the unload wakes the waiter, answers every
 * later request with USB_STATE_EXIT and waits until the last descriptor
 * on the device has been closed before the module's code goes away.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/jiffies.h>
#include <linux/timer.h>
#include <linux/completion.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/wait.h>
#include <asm/uaccess.h>
#include <pelmox/port.h>

#define OTGSWITCH_NAME	"otgswitch"
#define OTGSWITCH_MAJOR 300 /* minors 0 to 255 */

/* A read of an int with the type 300, which spills out of the type field
 * into the size field: both sides use the literal. */
#define OTGSWITCH_IOCTL_GET_STATE 0x40052c00

#define USB_STATE_UNKNOWN (-1)
#define USB_STATE_HOST	  0
#define USB_STATE_IDLE	  1
#define USB_STATE_DEVICE  2
#define USB_STATE_EXIT	  3
#define USB_STATE_TIMEOUT 4 /* reported, never stored */

#define OTG_BUS		0
#define OTG_STATUS	0x215a4
#define OTG_ID_FLOAT	0x100 /* clear: the cable grounds ID, we are host */
#define OTG_VBUS_VALID	0xe00 /* the comparators that see a powered bus */
#define USB_CONTROL	0x21700
#define USB_CTL_SUSPEND 0x01
#define USB_CTL_RESET	0x02
#define USB_CTL_GATE	0x80

#define OTG_PERIOD	  200 /* jiffies between two looks at the cable */
/* a wait ends at the sixth run in a row without a change */
#define OTG_TIMEOUT_RUNS  5
#define OTG_RECHECK_USECS 100000
#define OTG_UNLOAD_USECS  250000
#define OTG_ORDER_PROBE	  65536 /* order 4 exactly on 4 KiB pages */
#define OTG_PAGE_SIZE	  4096
#define VBUS_ON		  1
#define VBUS_OFF	  0

static int usb_power_gpio = 11;
module_param(usb_power_gpio, int, 0);
MODULE_PARM_DESC(usb_power_gpio, "GPIO pin that switches VBUS (high = on)");

/* Shared by the timer and the request, under usb_lock. */
static int usb_state = USB_STATE_UNKNOWN;
static struct completion *usb_wait;
static int ioctl_timeout;
static int first_time_ioctl_called = 1;
static int usb_reported =
	USB_STATE_UNKNOWN; /* the last role a caller was told */
static int otg_unloading;
static int otg_users; /* open descriptors and callers inside the request */

static DEFINE_SPINLOCK(usb_lock);
static DEFINE_MUTEX(ioctl_mutex);
static DECLARE_WAIT_QUEUE_HEAD(otg_users_gone);
static struct timer_list usb_timer;

/* ---- the timer */

/* Completes the waiter, if there is one; usb_lock held. */
static void otg_wake_waiter(void)
{
	if (!usb_wait)
		return;
	complete(usb_wait);
	usb_wait = NULL;
}

/* A run that changed the role; usb_lock held. */
static void otg_changed(int state)
{
	usb_state = state;
	if (usb_wait)
		ioctl_timeout = 0;
	otg_wake_waiter();
}

/* A run without a change: the sixth in a row ends the wait; usb_lock
 * held. */
static void otg_unchanged(void)
{
	if (!usb_wait)
		return;
	if (ioctl_timeout == OTG_TIMEOUT_RUNS)
		otg_wake_waiter();
	else
		ioctl_timeout++;
}

/* Our VBUS supply; only the timer switches it. */
static int otg_vbus_on;

static void otg_vbus(int on)
{
	qd42xx_gpio_write(usb_power_gpio, on);
	otg_vbus_on = on;
}

static int otg_current_state(void)
{
	int state;

	spin_lock(&usb_lock);
	state = usb_state;
	spin_unlock(&usb_lock);
	return state;
}

/*
 * The role the status word m asks for, printed, with VBUS switched to
 * match; state when nothing changes. A bus that looks powered may be
 * powered by our own supply: it counts as a host's only when it is still
 * powered 100 ms after the supply went off.
 */
static int otg_decide(u32 m, int state)
{
	if (!(m & OTG_ID_FLOAT)) {
		if (state == USB_STATE_HOST) {
			/* a re-check of a bus we powered left it unpowered */
			if (!otg_vbus_on)
				otg_vbus(VBUS_ON);
			return state;
		}
		otg_vbus(VBUS_ON);
		printk("otgswitch: host mode (%08lx).\r\n", (unsigned long)m);
		return USB_STATE_HOST;
	}
	if (m & OTG_VBUS_VALID) {
		if (state == USB_STATE_DEVICE)
			return state;
		otg_vbus(VBUS_OFF);
		pelmox_udelay(OTG_RECHECK_USECS);
		m = gbus_read_uint32(OTG_BUS, OTG_STATUS);
		if (!(m & OTG_VBUS_VALID))
			return state;
		printk("otgswitch: device mode (%08lx).\r\n", (unsigned long)m);
		return USB_STATE_DEVICE;
	}
	if (state == USB_STATE_IDLE)
		return state;
	otg_vbus(VBUS_OFF);
	printk("otgswitch: idle mode (%08lx).\r\n", (unsigned long)m);
	return USB_STATE_IDLE;
}

/* Only this function and the unload (after the timer has stopped) change
 * usb_state, so the role is decided, and the 100 ms re-check waited out,
 * outside the lock. */
static void usb_timer_expiry(unsigned long arg)
{
	int state = otg_current_state();
	int next = otg_decide(gbus_read_uint32(OTG_BUS, OTG_STATUS), state);

	spin_lock(&usb_lock);
	if (next != state)
		otg_changed(next);
	else
		otg_unchanged();
	spin_unlock(&usb_lock);
	mod_timer(&usb_timer, jiffies + OTG_PERIOD);
}

/* ---- the request */

/* Whether the caller is told at once: on the first request since load,
 * once the unload has begun, and when the role changed while nobody was
 * waiting (the change would be lost otherwise); usb_lock held. */
static int otg_answer_at_once(int *state)
{
	if (otg_unloading) {
		*state = USB_STATE_EXIT;
		return 1;
	}
	if (!first_time_ioctl_called && usb_state == usb_reported)
		return 0;
	first_time_ioctl_called = 0;
	*state = usb_state;
	return 1;
}

/* What the caller is told: at once (above), else at the next change or
 * time-out. */
static int otg_wait_for_state(void)
{
	struct completion done;
	int state;

	init_completion(&done);
	spin_lock_bh(&usb_lock);
	ioctl_timeout = 0;
	if (!otg_answer_at_once(&state)) {
		usb_wait = &done;
		spin_unlock_bh(&usb_lock);

		wait_for_completion(&done);

		spin_lock_bh(&usb_lock);
		state = ioctl_timeout == OTG_TIMEOUT_RUNS ? USB_STATE_TIMEOUT
							  : usb_state;
	}
	if (state != USB_STATE_TIMEOUT && state != USB_STATE_EXIT)
		usb_reported = state;
	spin_unlock_bh(&usb_lock);
	return state;
}

static void otg_get(void)
{
	spin_lock_bh(&usb_lock);
	otg_users++;
	spin_unlock_bh(&usb_lock);
}

static void otg_put(void)
{
	int gone;

	spin_lock_bh(&usb_lock);
	gone = --otg_users == 0 && otg_unloading;
	spin_unlock_bh(&usb_lock);
	if (gone)
		wake_up(&otg_users_gone);
}

static int otg_no_users(void)
{
	int none;

	spin_lock_bh(&usb_lock);
	none = otg_users == 0;
	spin_unlock_bh(&usb_lock);
	return none;
}

/* The state goes to the caller once ioctl_mutex has been released. */
static long otg_get_state(int __user *to)
{
	int state;

	if (mutex_lock_interruptible(&ioctl_mutex))
		return -ERESTARTSYS;
	state = otg_wait_for_state();
	mutex_unlock(&ioctl_mutex);
	if (copy_to_user(to, &state, sizeof(state)))
		return -EFAULT;
	return 0;
}

static long device_ioctl(struct file *file, unsigned int request,
			 unsigned long arg)
{
	long r;

	if (request != OTGSWITCH_IOCTL_GET_STATE)
		return 0;
	otg_get();
	r = otg_get_state((int __user *)arg);
	otg_put();
	return r;
}

static int device_open(struct inode *inode, struct file *file)
{
	otg_get();
	return 0;
}

static int device_release(struct inode *inode, struct file *file)
{
	otg_put();
	return 0;
}

static const struct file_operations Fops = {
	.open = device_open,
	.release = device_release,
	.unlocked_ioctl = device_ioctl,
};

/* ---- load and unload */

/* One read-modify-write of the USB control register, then the block's
 * settling time. */
static void usb_control_step(u32 set, u32 clear, unsigned long usecs)
{
	u32 v = gbus_read_uint32(OTG_BUS, USB_CONTROL);

	gbus_write_uint32(OTG_BUS, USB_CONTROL, (v | set) & ~clear);
	pelmox_udelay(usecs);
}

/* Reset held while the PHY and the clock come on, then released. */
static void usb_block_up(void)
{
	usb_control_step(USB_CTL_RESET, 0, 5000);
	usb_control_step(0, USB_CTL_SUSPEND | USB_CTL_GATE, 20000);
	usb_control_step(0, USB_CTL_RESET, 20000);
}

static void otg_print_banner(void)
{
	printk("The major device number is %d.\r\n", OTGSWITCH_MAJOR);
	printk("If you want to talk to the device driver,\r\n");
	printk("you'll have to create a device file.\r\n");
	printk("I suggest you use:\r\n\r\n");
	printk("linux$ mknod /dev/%s c %d 0\r\n\r\n", OTGSWITCH_NAME,
	       OTGSWITCH_MAJOR);
	printk("The device file name is important, because\r\n");
	printk("the ioctl program assumes that's the\r\n");
	printk("file you'll use.\n\n");
	printk("And BTW, this driver assumes that GPIO %d is used to control the USB VBUS line.\r\n",
	       usb_power_gpio);
	printk("high = VBUS power on, low = VBUS power off.\r\n");
}

static int __init otgswitch_ctrl_init_module(void)
{
	int order = pelmox_get_order(OTG_ORDER_PROBE);
	int r;

	if ((OTG_PAGE_SIZE << order) != OTG_ORDER_PROBE) {
		printk("Kernel/module page size mismatch (%ld vs. %ld).\n",
		       (long)(OTG_ORDER_PROBE >> order), (long)OTG_PAGE_SIZE);
		return -EIO;
	}
	printk("otgswitch: init_module ()\r\n");
	r = register_chrdev(OTGSWITCH_MAJOR, OTGSWITCH_NAME, &Fops);
	if (r < 0) {
		printk("otgswitch: register_chrdev failed, %d\r\n", r);
		return r;
	}
	usb_block_up();
	setup_timer(&usb_timer, usb_timer_expiry, 0);
	mod_timer(&usb_timer, jiffies + OTG_PERIOD);
	otg_print_banner();
	return 0;
}

/* The waiter, if any, is told USB_STATE_EXIT and given a quarter of a
 * second to leave the driver. */
static void otg_release_waiter(void)
{
	int woken = 0;

	spin_lock_bh(&usb_lock);
	if (usb_wait) {
		usb_state = USB_STATE_EXIT;
		ioctl_timeout = 0;
		otg_wake_waiter();
		woken = 1;
	}
	spin_unlock_bh(&usb_lock);
	if (woken)
		pelmox_udelay(OTG_UNLOAD_USECS);
}

static void __exit otgswitch_ctrl_cleanup_module(void)
{
	printk("otgswitch: cleanup_module ()\r\n");
	spin_lock_bh(&usb_lock);
	otg_unloading = 1;
	spin_unlock_bh(&usb_lock);
	del_timer_sync(&usb_timer);
	otg_release_waiter();
	unregister_chrdev(OTGSWITCH_MAJOR, OTGSWITCH_NAME);
	/* Descriptors opened earlier still reach this module's code. */
	wait_event(otg_users_gone, otg_no_users());
}

module_init(otgswitch_ctrl_init_module);
module_exit(otgswitch_ctrl_cleanup_module);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("USB on-the-go role switch for the Pelmo3 chips");
