#ifndef _LINUX_ERRNO_H
#define _LINUX_ERRNO_H

/* The generic Linux errno numbers (identical on MIPS for these). */
#define EPERM	    1
#define ENOENT	    2
#define EINTR	    4
#define EIO	    5
#define ENXIO	    6
#define E2BIG	    7
#define EBADF	    9
#define EAGAIN	    11
#define ENOMEM	    12
#define EACCES	    13
#define EFAULT	    14
#define EBUSY	    16
#define EEXIST	    17
#define ENODEV	    19
#define ENOTDIR	    20
#define EISDIR	    21
#define EINVAL	    22
#define ENOTTY	    25
#define ENOSPC	    28
#define ENOSYS	    89	/* MIPS numbering */
#define ETIMEDOUT   145 /* MIPS numbering */
#define ERESTARTSYS 512

#endif
