// The interposer's side of the box's kernel process (kernel_client.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace box::kernel {

// open(2) of a device node of a registered character device or of a
// /proc entry the kernel holds: the descriptor, or -1 with errno; -2 when
// the path is none of the kernel's.
int open(const char* path, int flags);
// The descriptor is one of the kernel's files.
bool owns(int fd);
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t write(int fd, const void* buf, std::size_t n);
int ioctl(int fd, unsigned long request, std::uintptr_t arg);
int close(int fd);
// newfd now stands for what oldfd does (dup, dup2, dup3, F_DUPFD), as the
// shell's redirections make it: a kernel file stays open while any of its
// descriptors in this process does, and a kernel file that was at newfd
// is closed there.
void duplicated(int oldfd, int newfd);
// The events there, 0 when timeout_ms (-1: none) passed, -1 with errno.
short poll(int fd, short events, int timeout_ms);
// A program that talks to the kernel sleeps on the kernel's clock, so
// that the kernel's timers run meanwhile; false when it does not.
bool sleep_us(std::int64_t us);

}  // namespace box::kernel
