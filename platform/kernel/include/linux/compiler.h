#ifndef _LINUX_COMPILER_H
#define _LINUX_COMPILER_H

/* Address-space annotations: checked by sparse on the box, empty here. */
#define __user
#define __iomem
#define __kernel
#define __force

#define likely(x)	__builtin_expect(!!(x), 1)
#define unlikely(x)	__builtin_expect(!!(x), 0)
#define __always_unused __attribute__((unused))
#define __maybe_unused	__attribute__((unused))
#define __used		__attribute__((used))
#define __must_check	__attribute__((warn_unused_result))
#define asmlinkage

#endif
