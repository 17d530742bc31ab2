#ifndef _LINUX_INIT_H
#define _LINUX_INIT_H

#include <linux/compiler.h>

/* Section placement of init and exit code does not matter here. */
#define __init
#define __exit
#define __initdata
#define __exitdata
#define __devinit
#define __devexit

typedef int (*initcall_t)(void);
typedef void (*exitcall_t)(void);

#endif
