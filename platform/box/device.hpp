// A device model of the simulated box: what a node under /dev does when a
// program opens it. The interposer keeps one open instance per descriptor;
// the descriptor itself is a real one (the model's backing file or
// /dev/null), so that dup and the seeks of models without their own work
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace box {

struct device_model {
  const char* node;  // "/dev/mtd0"
  const char* name;  // "mtd0": the name of its files in the box
  // Returns the backing descriptor, or -errno. *state receives the
  // instance's private data.
  int (*open)(const std::string& box, int flags, void** state);
  ssize_t (*read)(void* state, int fd, void* buf, size_t count);
  ssize_t (*write)(void* state, int fd, const void* buf, size_t count);
  // arg is the raw third ioctl argument: a pointer or a value.
  int (*ioctl)(void* state, int fd, unsigned long request, uintptr_t arg);
  int (*fsync)(void* state, int fd);
  // Called before the backing descriptor is closed; -errno fails the close.
  int (*close)(void* state, int fd);
  // poll readiness (POLLIN, POLLOUT) for select and poll; null: always ready.
  short (*poll)(void* state, int fd, short events);
  // When the device next becomes ready on the virtual clock (us), or -1
  // when nothing is due; null: never by itself. A wait ends there rather
  // than at its time-out.
  int64_t (*ready_at)(void* state, int fd) = nullptr;
  // The device's own seek: the new position, or -errno; null: the backing
  // file's. fsync serves fdatasync too.
  int64_t (*lseek)(void* state, int fd, int64_t offset, int whence) = nullptr;
};

// Every model of the box, by node path.
const device_model* find_device_model(const char* path);

// Appends one line to the device's log, stamped with the virtual clock.
void log_line(const std::string& box, const char* dev, const std::string& text);

// A device's log held open while the device is, for a model that logs
// every one of thousands of requests in a run: the same lines as
// log_line, without opening the file for each.
class open_log {
 public:
  open_log() = default;
  open_log(const open_log&) = delete;
  open_log& operator=(const open_log&) = delete;
  ~open_log();
  void open(const std::string& box, const char* dev);
  void line(const std::string& text) const;

 private:
  int fd_ = -1;
};

// The virtual monotonic clock of this process, in microseconds.
int64_t vclock_now_us();
void vclock_advance_us(int64_t us);

}  // namespace box
