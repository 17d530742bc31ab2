// Waiting for a receiver record: select() as on the box, but poll() for a
// descriptor that an fd_set cannot hold.
#pragma once

#include <poll.h>
#include <sys/select.h>

namespace uir {

// 1 when fd is readable, 0 on time-out, -1 when the wait failed.
inline int wait_readable(int fd, int timeout_s) {
  if (fd < 0) return -1;
  if (fd >= FD_SETSIZE) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout_s * 1000);
    return n > 0 ? 1 : n;
  }
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(fd, &rd);
  timeval tv{timeout_s, 0};
  const int n = select(fd + 1, &rd, nullptr, nullptr, &tv);
  return n > 0 ? 1 : n;
}

}  // namespace uir
