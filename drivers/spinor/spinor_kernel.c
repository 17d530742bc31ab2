/*
 * The "spinor" character device: probe, read, program and erase SPI NOR
 * flash through eight requests on minors 0 to 8. All data passes through
 * one 64 KiB bounce buffer; requests are serialised by a mutex, and every
 * call into the flash hardware runs under a spinlock with interrupts off.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/ioctl.h>
#include <asm/uaccess.h>

#include "spinor.h"

#define SPINOR_NAME	 "spinor"
#define SPINOR_BUF_ORDER 4
#define SPINOR_BUF_SIZE	 (PAGE_SIZE << SPINOR_BUF_ORDER) /* 65536 */
#define SPINOR_MINORS	 9
#define SPINOR_BUS	 1

#define SPINOR_IOCTL_INIT	  _IO('R', 0)
#define SPINOR_IOCTL_ERASE_SECTOR _IO('R', 1)
#define SPINOR_IOCTL_ERASE_BLOCK  _IO('R', 2)
#define SPINOR_IOCTL_ERASE_ALL	  _IO('R', 3)
#define SPINOR_IOCTL_READ	  _IO('R', 4)
#define SPINOR_IOCTL_WRITE	  _IO('R', 5)
#define SPINOR_IOCTL_READ_DUAL	  _IO('R', 6)
#define SPINOR_IOCTL_READ_QUAD	  _IO('R', 7)
#define SPINOR_IOCTL_COUNT	  8

/* half_sclk_per is the caller's input and jedec_id the result; the whole struct is copied in and
   back out. */
struct spinor_init_param {
	u32 half_sclk_per;
	u32 jedec_id;
};

/* Shared with user space, so field order and widths are fixed. buf holds a user address in 32
   bits, and addr is a byte offset in the flash. */
struct spinor_rw_param {
	u32 addr;
	u32 size;
	u32 buf;
};

static int major_num;
module_param(major_num, int, 0);

static u8 *tmpbuf;
static DEFINE_MUTEX(spinor_mutex);
static DEFINE_SPINLOCK(spinor_lock);

/* The minor doubles as the row number: 5 becomes SPINOR_DEV_HOST | 5, which the host back end
   serves, and 8 selects the GPIO one. */
static u32 spinor_dev_of(u32 minor)
{
	if (minor <= 2)
		return minor;
	if (minor <= 7)
		return SPINOR_DEV_HOST | minor;
	return SPINOR_DEV_GPIO | minor;
}

static long spinor_probe(u32 dev, unsigned long arg)
{
	struct spinor_init_param p;
	u32 jedec_id, total, sector, fs, fd, fq, status;
	unsigned long flags;

	if (copy_from_user(&p, (void __user *)arg, sizeof(p)))
		return -EFAULT;
	spin_lock_irqsave(&spinor_lock, flags);
	status = spinor_init(SPINOR_BUS, dev, p.half_sclk_per, &jedec_id,
			     &total, &sector, &fs, &fd, &fq, get_timemark,
			     ns_elapsed_since);
	spin_unlock_irqrestore(&spinor_lock, flags);
	if (status != SPINOR_STATUS_OK)
		return -EIO;
	p.jedec_id = jedec_id;
	/* long is 32 bits on the box: a period of 2^31 or more prints negative */
	printk("half_sclk_per = %ld\n", (long)(s32)p.half_sclk_per);
	printk("jedec_id = 0x%08lx, totalsize_shift = %ld, sectorsize_shift = %ld\n",
	       (unsigned long)jedec_id, (long)total, (long)sector);
	printk("Maximum frequencies: single = %ld, dual = %ld, quad = %ld\n",
	       (long)fs, (long)fd, (long)fq);
	if (copy_to_user((void __user *)arg, &p, sizeof(p)))
		return -EFAULT;
	return 0;
}

static long spinor_erase(unsigned int cmd, u32 dev, unsigned long arg)
{
	unsigned long flags;
	u32 status;

	spin_lock_irqsave(&spinor_lock, flags);
	if (cmd == SPINOR_IOCTL_ERASE_SECTOR)
		status = spinor_erase_sectors(SPINOR_BUS, dev, (u32)arg * 4096,
					      4096);
	else if (cmd == SPINOR_IOCTL_ERASE_BLOCK)
		status = spinor_erase_blocks(SPINOR_BUS, dev, (u32)arg * 65536,
					     65536);
	else
		status = spinor_allerase(SPINOR_BUS, dev);
	spin_unlock_irqrestore(&spinor_lock, flags);

	if (status == SPINOR_STATUS_OK)
		return 0;
	return cmd == SPINOR_IOCTL_ERASE_SECTOR ? -EIO : -EFAULT;
}

/* Plain read is the fallback. A write request gets it too, but spinor_transfer does not call it
   then. */
static spinor_read_fn spinor_read_op(unsigned int cmd)
{
	if (cmd == SPINOR_IOCTL_READ_DUAL)
		return spinor_read_dual;
	if (cmd == SPINOR_IOCTL_READ_QUAD)
		return spinor_read_quad;
	return spinor_read;
}

/* The chunk never exceeds what is left, so off + chunk cannot wrap. */
static u32 spinor_chunk(const struct spinor_rw_param *p, u32 off)
{
	return p->size - off < SPINOR_BUF_SIZE ? p->size - off
					       : SPINOR_BUF_SIZE;
}

static long spinor_transfer(unsigned int cmd, u32 dev, unsigned long arg)
{
	struct spinor_rw_param p;
	spinor_read_fn read = spinor_read_op(cmd);
	unsigned long flags;
	u32 off, chunk, done;

	if (copy_from_user(&p, (void __user *)arg, sizeof(p)))
		return -EFAULT;
	for (off = 0; off < p.size; off += chunk) {
		void __user *ubuf = (void __user *)((unsigned long)p.buf + off);

		chunk = spinor_chunk(&p, off);
		if (cmd == SPINOR_IOCTL_WRITE) {
			if (copy_from_user(tmpbuf, ubuf, chunk))
				return -EFAULT;
			spin_lock_irqsave(&spinor_lock, flags);
			done = spinor_write(SPINOR_BUS, dev, p.addr + off,
					    tmpbuf, chunk);
			spin_unlock_irqrestore(&spinor_lock, flags);
			if (done != chunk)
				return -EIO;
		} else {
			spin_lock_irqsave(&spinor_lock, flags);
			done = read(SPINOR_BUS, dev, tmpbuf, p.addr + off,
				    chunk);
			spin_unlock_irqrestore(&spinor_lock, flags);
			if (done != chunk)
				return -EIO;
			if (copy_to_user(ubuf, tmpbuf, chunk))
				return -EFAULT;
		}
	}
	return 0;
}

static long spinor_request(u32 minor, unsigned int cmd, unsigned long arg)
{
	u32 dev;

	if (minor >= SPINOR_MINORS) {
		printk("Invalid device minor number!\n");
		return -1;
	}
	dev = spinor_dev_of(minor);
	/* The subtraction is unsigned, so a cmd below the first request wraps to a huge value and is
	   refused by the same test. Only the read and write requests can then reach the default case. */
	if (cmd - SPINOR_IOCTL_INIT >= SPINOR_IOCTL_COUNT)
		return -EIO;

	switch (cmd) {
	case SPINOR_IOCTL_INIT:
		return spinor_probe(dev, arg);
	case SPINOR_IOCTL_ERASE_SECTOR:
	case SPINOR_IOCTL_ERASE_BLOCK:
	case SPINOR_IOCTL_ERASE_ALL:
		return spinor_erase(cmd, dev, arg);
	default:
		return spinor_transfer(cmd, dev, arg);
	}
}

static long spinor_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	long ret;

	/* Held across the user copies as well, since tmpbuf is in use from the first copy to the last.
	   A mutex allows sleeping there. */
	mutex_lock(&spinor_mutex);
	ret = spinor_request((u32)(unsigned long)file->private_data, cmd, arg);
	mutex_unlock(&spinor_mutex);
	return ret;
}

static int spinor_open(struct inode *inode, struct file *file)
{
	u32 minor = iminor(inode);

	if (minor >= SPINOR_MINORS) {
		printk("Invalid device minor number!\n");
		return -1;
	}
	/* The number itself is stored in the pointer, so there is nothing to free on release. */
	file->private_data = (void *)(unsigned long)minor;
	return 0;
}

static int spinor_release(struct inode *inode, struct file *file)
{
	file->private_data = NULL;
	return 0;
}

static const struct file_operations spinor_fops = {
	.owner = THIS_MODULE,
	.open = spinor_open,
	.release = spinor_release,
	.unlocked_ioctl = spinor_ioctl,
};

int __init spinor_init_module(void)
{
	int ret;

	tmpbuf = (u8 *)__get_free_pages(GFP_KERNEL, SPINOR_BUF_ORDER);
	if (!tmpbuf) {
		printk("%s: error allocating %ld bytes of memory.\n",
		       SPINOR_NAME, (long)SPINOR_BUF_SIZE);
		return -ENOMEM;
	}
	ret = register_chrdev(major_num, SPINOR_NAME, &spinor_fops);
	if (ret < 0) {
		printk("%s: cannot get major number\n", SPINOR_NAME);
		free_pages((unsigned long)tmpbuf, SPINOR_BUF_ORDER);
		tmpbuf = NULL;
		return ret;
	}
	if (major_num == 0)
		major_num = ret;
	printk("PELMOX %s (%d:0): driver loaded\n", SPINOR_NAME, major_num);
	return 0;
}

void __exit spinor_cleanup_module(void)
{
	/* Unregistering first stops new opens before the buffer goes away. The owner field in
	   spinor_fops keeps the module loaded while a file is open. */
	unregister_chrdev(major_num, SPINOR_NAME);
	if (tmpbuf)
		free_pages((unsigned long)tmpbuf, SPINOR_BUF_ORDER);
	tmpbuf = NULL;
}

module_init(spinor_init_module);
module_exit(spinor_cleanup_module);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("SPI NOR flash driver for the Pelmo3 chips");
