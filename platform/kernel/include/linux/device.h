#ifndef _LINUX_DEVICE_H
#define _LINUX_DEVICE_H

#include <linux/types.h>
#include <linux/kernel.h>

struct module;

struct bus_type {
	const char *name;
};

struct device_driver {
	const char *name;
	struct bus_type *bus;
	struct module *owner;
	const char *mod_name; /* the module's name, for a built-in driver */
};

#define DEVICE_NAME_LEN 20

struct device {
	struct device *parent;
	char name[DEVICE_NAME_LEN];
	struct bus_type *bus;
	struct device_driver *driver; /* set while a driver is bound */
	void *driver_data;
};

#ifdef __cplusplus
extern "C" {
#endif
const char *dev_driver_string(const struct device *dev);
#ifdef __cplusplus
}
#endif

static inline const char *dev_name(const struct device *dev)
{
	return dev->name;
}

static inline void *dev_get_drvdata(const struct device *dev)
{
	return dev->driver_data;
}

static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

/* The kernel's device-message form: level, driver, device, text. */
#define dev_printk(level, dev, format, arg...)                                 \
	printk(level "%s %s: " format, dev_driver_string(dev), dev_name(dev),  \
	       ##arg)

#define dev_err(dev, format, arg...) dev_printk(KERN_ERR, dev, format, ##arg)
#define dev_warn(dev, format, arg...)                                          \
	dev_printk(KERN_WARNING, dev, format, ##arg)
#define dev_info(dev, format, arg...) dev_printk(KERN_INFO, dev, format, ##arg)

#endif
