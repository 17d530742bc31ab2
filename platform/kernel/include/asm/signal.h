#ifndef _ASM_SIGNAL_H
#define _ASM_SIGNAL_H

/* MIPS signal numbers. */
#define SIGHUP	1
#define SIGINT	2
#define SIGQUIT 3
#define SIGKILL 9
#define SIGALRM 14
#define SIGTERM 15
#define SIGUSR1 16
#define SIGUSR2 17
#define SIGCHLD 18
#define SIGSTOP 23

#define _NSIG 128

#endif
