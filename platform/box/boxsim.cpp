// The simulated box at the C library boundary. Preloaded into a program
// (LD_PRELOAD, or linked into a test), it serves the box's device nodes
// from the device models, maps /fconfig to the box's own folder and runs
// the monotonic clock and the sleeps on virtual time. Everything else goes
// through to the C library unchanged. Outside a box (no BOXSIM_DIR) it
// changes nothing.
#include "box_files.hpp"
#include "device.hpp"
#include "kernel_client.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

template <typename Fn>
Fn next_fn(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

#define REAL(name)                                      \
  static auto real = next_fn<decltype(&::name)>(#name); \
  if (!real) {                                          \
    errno = ENOSYS;                                     \
    return -1;                                          \
  }

struct open_instance {
  const box::device_model* model = nullptr;
  void* state = nullptr;
};

constexpr int kMaxFds = 4096;
open_instance g_fds[kMaxFds];

open_instance* device_of(int fd) {
  if (fd < 0 || fd >= kMaxFds || !g_fds[fd].model) return nullptr;
  return &g_fds[fd];
}

// /fconfig lives in the box; returns the path to open instead, if any.
bool remap_fconfig(const char* path, std::string& out) {
  box::own_code box_work;
  static constexpr char prefix[] = "/fconfig/";
  if (!path || std::strncmp(path, prefix, sizeof prefix - 1) != 0) return false;
  std::string dir = box::root();
  if (dir.empty()) return false;
  out = dir + path;
  return true;
}

// Opens a box device node; returns -2 when the path is not one.
int open_device(const char* path, int flags) {
  if (!path) return -2;
  box::own_code box_work;
  const box::device_model* model = box::find_device_model(path);
  std::string dir = box::root();
  if (!model || dir.empty()) return -2;
  if (!box::read_file(box::dev_config_path(dir, model->name))) {
    errno = ENOENT;
    return -1;
  }
  void* state = nullptr;
  int fd = model->open(dir, flags, &state);
  if (fd < 0) {
    errno = -fd;
    return -1;
  }
  if (fd >= kMaxFds) {
    ::close(fd);
    errno = EMFILE;
    return -1;
  }
  g_fds[fd] = {model, state};
  return fd;
}

// Streams the program opens on ordinary files count as "fopen" calls of
// the box's "fs" fault script, numbered from 1: a fault can fail one of
// them (an errno name) or hand the program "<path>.swap" instead ("swap").
struct stream_open {
  std::string path;  // to open in place of the program's; empty: its own
  int error = 0;     // a scripted failure's errno
};

stream_open plan_stream_open(const char* path) {
  box::own_code box_work;
  stream_open plan;
  if (remap_fconfig(path, plan.path)) return plan;
  std::string dir = box::root();
  if (dir.empty() || !path) return plan;
  static int calls = 0;
  auto effect = box::take_fault(dir, "fs", "fopen", ++calls);
  if (!effect) return plan;
  if (*effect == "swap")
    plan.path = std::string(path) + ".swap";
  else
    plan.error = box::fault_errno(*effect);
  return plan;
}

// The stream itself is the program's allocation.
using fopen_fn = FILE* (*)(const char*, const char*);
FILE* open_stream(fopen_fn real, const char* path, const char* mode) {
  stream_open plan = plan_stream_open(path);
  if (plan.error) {
    errno = plan.error;
    return nullptr;
  }
  return real(plan.path.empty() ? path : plan.path.c_str(), mode);
}

// Stream operations on ordinary files are "fread", "fseek", "fseek_end"
// and "ftell" of the "fs" script. The target of fread is the stream's
// position, of fseek the offset sought to (SEEK_SET); "pass" uses up a
// count without a fault, so that a later call at the same place fails.
// A failed fread leaves the stream in error, as a failing device would.
FILE* g_failed_streams[64];

bool stream_failed(FILE* f) {
  for (FILE* s : g_failed_streams)
    if (s == f) return true;
  return false;
}

void set_stream_failed(FILE* f, bool failed) {
  for (FILE*& s : g_failed_streams) {
    if (failed ? s == nullptr : s == f) {
      s = failed ? f : nullptr;
      return;
    }
  }
}

// The scripted effect for a stream operation; nothing when none applies.
std::optional<std::string> stream_fault(const char* op, long long target) {
  box::own_code box_work;
  std::string dir = box::root();
  if (dir.empty()) return std::nullopt;
  auto effect = box::take_fault(dir, "fs", op, target);
  if (effect && *effect == "pass") return std::nullopt;
  return effect;
}

int device_sync(open_instance* dev, int fd) {
  box::own_code box_work;
  int rc = dev->model->fsync(dev->state, fd);
  if (rc < 0) {
    errno = -rc;
    return -1;
  }
  return 0;
}

// A device's seek in the caller's offset type (32 bits for lseek on the box).
template <typename Off>
Off device_seek(open_instance* dev, int fd, int64_t offset, int whence) {
  box::own_code box_work;
  int64_t pos = dev->model->lseek(dev->state, fd, offset, whence);
  if (pos < 0) {
    errno = static_cast<int>(-pos);
    return -1;
  }
  if (static_cast<int64_t>(static_cast<Off>(pos)) != pos) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<Off>(pos);
}

__attribute__((constructor)) void boxsim_init() {
  // Children (the shell and the tools it runs) may be of another
  // architecture: keep the preload to this process.
  unsetenv("LD_PRELOAD");
}

using open_fn = int (*)(const char*, int, ...);

// A device node of the box, /fconfig in the box, or the path itself.
int open_path(open_fn real, const char* path, int flags, mode_t mode) {
  box::own_code box_work;  // the open itself allocates nothing
  int fd = box::kernel::open(path, flags);
  if (fd != -2) return fd;
  fd = open_device(path, flags);
  if (fd != -2) return fd;
  std::string mapped;
  if (remap_fconfig(path, mapped)) path = mapped.c_str();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(path, flags, mode);
}

mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

int64_t g_vclock_us = 1000LL * 1000000;  // starts at 1000 s
int64_t time_limit_us() {
  static int64_t limit = [] {
    const char* s = std::getenv("BOXSIM_TIME_LIMIT_S");
    return (s ? std::atoll(s) : 36000) * 1000000LL;
  }();
  return limit;
}

void sleep_us(int64_t us) {
  box::own_code box_work;
  if (us > 0 && !box::kernel::sleep_us(us)) box::vclock_advance_us(us);
}

bool virtual_time() {
  box::own_code box_work;
  return !box::root().empty();
}

// The earlier of two due times, -1 standing for none.
int64_t earlier(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : (a < b ? a : b); }

int64_t ready_at(int fd) {
  auto* dev = device_of(fd);
  return dev && dev->model->ready_at ? dev->model->ready_at(dev->state, fd) : -1;
}

// Waits on the virtual clock until check() finds a device ready or the
// time-out (us, -1 for none) has passed, waking when a model says it is
// due. A wait without a time-out for a device that never becomes ready
// runs into the box's time limit instead of hanging.
template <typename Check, typename Due>
int wait_for_devices(int64_t timeout_us, Check check, Due due) {
  constexpr int64_t kIdleStepUs = 3600LL * 1000000;
  int64_t left = timeout_us;
  for (;;) {
    int ready = check();
    if (ready || left == 0) return ready;
    int64_t step = left < 0 ? kIdleStepUs : left;
    // A model that says it is due yet is not ready gets the full step.
    int64_t at = due();
    int64_t until = at >= 0 ? at - box::vclock_now_us() : -1;
    if (until > 0 && until < step) step = until;
    sleep_us(step);
    if (left > 0) left = left > step ? left - step : 0;
  }
}

}  // namespace

namespace box {

int64_t vclock_now_us() { return g_vclock_us; }

void vclock_advance_us(int64_t us) {
  g_vclock_us += us;
  if (g_vclock_us - 1000LL * 1000000 > time_limit_us()) {
    static const char msg[] = "boxsim: virtual time limit reached, the program is stuck\n";
    std::fputs(msg, stderr);
    _exit(124);
  }
}

static std::string stamped(const std::string& text) {
  char stamp[32];
  int64_t t = vclock_now_us() - 1000LL * 1000000;
  std::snprintf(stamp, sizeof stamp, "%lld.%06lld ", static_cast<long long>(t / 1000000),
                static_cast<long long>(t % 1000000));
  return stamp + text + "\n";
}

void log_line(const std::string& boxdir, const char* dev, const std::string& text) {
  append_file(log_path(boxdir, dev), stamped(text));
}

open_log::~open_log() {
  if (fd_ >= 0) ::close(fd_);
}

void open_log::open(const std::string& boxdir, const char* dev) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(log_path(boxdir, dev).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void open_log::line(const std::string& text) const {
  std::string l = stamped(text);
  if (fd_ >= 0) (void)!::write(fd_, l.data(), l.size());
}

}  // namespace box

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  static auto real = next_fn<int (*)(const char*, int, ...)>("open");
  return open_path(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  static auto real = next_fn<int (*)(const char*, int, ...)>("open64");
  return open_path(real, path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }

FILE* fopen(const char* path, const char* mode) {
  static auto real = next_fn<decltype(&::fopen)>("fopen");
  return open_stream(real, path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static auto real = next_fn<decltype(&::fopen64)>("fopen64");
  return open_stream(real, path, mode);
}

size_t fread(void* ptr, size_t size, size_t n, FILE* f) {
  static auto real = next_fn<decltype(&::fread)>("fread");
  if (size && n) {
    if (auto effect = stream_fault("fread", ftello(f))) {
      if (*effect == "short") return real(ptr, 1, size * n / 2, f) / size;
      errno = box::fault_errno(*effect);
      set_stream_failed(f, true);
      return 0;
    }
  }
  return real(ptr, size, n, f);
}

int ferror(FILE* f) {
  static auto real = next_fn<decltype(&::ferror)>("ferror");
  return stream_failed(f) ? 1 : real(f);
}

void clearerr(FILE* f) {
  static auto real = next_fn<decltype(&::clearerr)>("clearerr");
  set_stream_failed(f, false);
  real(f);
}

int fclose(FILE* f) {
  static auto real = next_fn<decltype(&::fclose)>("fclose");
  set_stream_failed(f, false);
  return real(f);
}

int fseek(FILE* f, long offset, int whence) {
  static auto real = next_fn<decltype(&::fseek)>("fseek");
  auto effect = whence == SEEK_END   ? stream_fault("fseek_end", -1)
                : whence == SEEK_SET ? stream_fault("fseek", offset)
                                     : std::nullopt;
  if (effect) {
    errno = box::fault_errno(*effect);
    return -1;
  }
  return real(f, offset, whence);
}

long ftell(FILE* f) {
  static auto real = next_fn<decltype(&::ftell)>("ftell");
  if (auto effect = stream_fault("ftell", -1)) {
    errno = box::fault_errno(*effect);
    return -1;
  }
  return real(f);
}

ssize_t read(int fd, void* buf, size_t count) {
  if (box::kernel::owns(fd)) return box::kernel::read(fd, buf, count);
  if (auto* dev = device_of(fd); dev && dev->model->read) {
    box::own_code box_work;
    return dev->model->read(dev->state, fd, buf, count);
  }
  REAL(read);
  return real(fd, buf, count);
}

// glibc's own check: it says "buffer overflow detected" before it ends the
// program.
extern "C" [[noreturn]] void __chk_fail(void);

ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
  if (count > buflen) __chk_fail();
  return read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  if (box::kernel::owns(fd)) return box::kernel::write(fd, buf, count);
  if (auto* dev = device_of(fd); dev && dev->model->write) {
    box::own_code box_work;
    return dev->model->write(dev->state, fd, buf, count);
  }
  REAL(write);
  return real(fd, buf, count);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  uintptr_t arg = va_arg(ap, uintptr_t);
  va_end(ap);
  if (box::kernel::owns(fd)) return box::kernel::ioctl(fd, request, arg);
  if (auto* dev = device_of(fd)) {
    box::own_code box_work;
    if (!dev->model->ioctl) {
      errno = ENOTTY;
      return -1;
    }
    int rc = dev->model->ioctl(dev->state, fd, request, arg);
    if (rc < 0) {
      errno = -rc;
      return -1;
    }
    return rc;
  }
  static auto real = next_fn<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, arg);
}

int fsync(int fd) {
  if (auto* dev = device_of(fd); dev && dev->model->fsync) return device_sync(dev, fd);
  REAL(fsync);
  return real(fd);
}

int fdatasync(int fd) {
  if (auto* dev = device_of(fd); dev && dev->model->fsync) return device_sync(dev, fd);
  REAL(fdatasync);
  return real(fd);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (auto* dev = device_of(fd); dev && dev->model->lseek) return device_seek<off_t>(dev, fd, offset, whence);
  static auto real = next_fn<decltype(&::lseek)>("lseek");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (auto* dev = device_of(fd); dev && dev->model->lseek) return device_seek<off64_t>(dev, fd, offset, whence);
  static auto real = next_fn<decltype(&::lseek64)>("lseek64");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, offset, whence);
}

int close(int fd) {
  REAL(close);
  if (box::kernel::owns(fd)) return box::kernel::close(fd);
  if (auto* dev = device_of(fd)) {
    box::own_code box_work;
    int rc = dev->model->close ? dev->model->close(dev->state, fd) : 0;
    *dev = open_instance{};
    real(fd);
    if (rc < 0) {
      errno = -rc;
      return -1;
    }
    return 0;
  }
  return real(fd);
}

// Duplicates of the kernel's descriptors stand for the same file, so that
// a shell's `echo standby > /proc/pelmoxfreq/standby` reaches the kernel.
int dup(int oldfd) {
  REAL(dup);
  int fd = real(oldfd);
  if (fd >= 0) box::kernel::duplicated(oldfd, fd);
  return fd;
}

int dup2(int oldfd, int newfd) {
  REAL(dup2);
  int fd = real(oldfd, newfd);
  if (fd >= 0) box::kernel::duplicated(oldfd, fd);
  return fd;
}

int dup3(int oldfd, int newfd, int flags) {
  REAL(dup3);
  int fd = real(oldfd, newfd, flags);
  if (fd >= 0) box::kernel::duplicated(oldfd, fd);
  return fd;
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  REAL(fcntl);
  int r = real(fd, cmd, arg);
  if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)) box::kernel::duplicated(fd, r);
  return r;
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  if (nfds == 1 && fds && box::kernel::owns(fds[0].fd)) {
    short r = box::kernel::poll(fds[0].fd, fds[0].events, timeout);
    if (r < 0) return -1;
    fds[0].revents = r;
    return r ? 1 : 0;
  }
  bool any_device = false;
  for (nfds_t i = 0; i < nfds; ++i) any_device |= device_of(fds[i].fd) != nullptr;
  if (!any_device) {
    REAL(poll);
    return real(fds, nfds, timeout);
  }
  // Device descriptors answer at once from their models; a wait for them
  // passes on the virtual clock only.
  box::own_code box_work;
  auto check = [&] {
    int ready = 0;
    for (nfds_t i = 0; i < nfds; ++i) {
      fds[i].revents = 0;
      if (auto* dev = device_of(fds[i].fd))
        fds[i].revents = dev->model->poll ? dev->model->poll(dev->state, fds[i].fd, fds[i].events)
                                          : static_cast<short>(fds[i].events & (POLLIN | POLLOUT));
      if (fds[i].revents) ++ready;
    }
    return ready;
  };
  auto due = [&] {
    int64_t at = -1;
    for (nfds_t i = 0; i < nfds; ++i) at = earlier(at, ready_at(fds[i].fd));
    return at;
  };
  return wait_for_devices(timeout < 0 ? -1 : static_cast<int64_t>(timeout) * 1000, check, due);
}

int select(int nfds, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* tv) {
  bool any_device = false;
  for (int fd = 0; fd < nfds; ++fd)
    any_device |= device_of(fd) && ((rd && FD_ISSET(fd, rd)) || (wr && FD_ISSET(fd, wr)));
  if (!any_device) {
    REAL(select);
    return real(nfds, rd, wr, ex, tv);
  }
  box::own_code box_work;
  fd_set in_rd, in_wr, out_rd, out_wr;
  FD_ZERO(&in_rd);
  FD_ZERO(&in_wr);
  if (rd) in_rd = *rd;
  if (wr) in_wr = *wr;
  auto check = [&] {
    int ready = 0;
    FD_ZERO(&out_rd);
    FD_ZERO(&out_wr);
    for (int fd = 0; fd < nfds; ++fd) {
      auto* dev = device_of(fd);
      if (!dev) continue;
      short want = static_cast<short>((FD_ISSET(fd, &in_rd) ? POLLIN : 0) | (FD_ISSET(fd, &in_wr) ? POLLOUT : 0));
      if (!want) continue;
      short got = dev->model->poll ? dev->model->poll(dev->state, fd, want) : want;
      if (got & POLLIN) {
        FD_SET(fd, &out_rd);
        ++ready;
      }
      if (got & POLLOUT) {
        FD_SET(fd, &out_wr);
        ++ready;
      }
    }
    return ready;
  };
  auto due = [&] {
    int64_t at = -1;
    for (int fd = 0; fd < nfds; ++fd)
      if (FD_ISSET(fd, &in_rd) || FD_ISSET(fd, &in_wr)) at = earlier(at, ready_at(fd));
    return at;
  };
  const int64_t start = box::vclock_now_us();
  const int64_t limit = tv ? static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec : -1;
  int ready = wait_for_devices(limit, check, due);
  if (rd) *rd = out_rd;
  if (wr) *wr = out_wr;
  if (ex) FD_ZERO(ex);
  if (tv) {
    // Linux leaves the time not slept.
    int64_t left = limit - (box::vclock_now_us() - start);
    if (left < 0) left = 0;
    tv->tv_sec = static_cast<time_t>(left / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(left % 1000000);
  }
  return ready;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  if (virtual_time() && (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW)) {
    // Each reading costs a microsecond, so that a loop that polls the
    // clock without sleeping still reaches its time-out.
    box::vclock_advance_us(1);
    int64_t now = box::vclock_now_us();
    ts->tv_sec = static_cast<time_t>(now / 1000000);
    ts->tv_nsec = static_cast<long>(now % 1000000) * 1000;
    return 0;
  }
  REAL(clock_gettime);
  return real(clock, ts);
}

int usleep(useconds_t us) {
  if (virtual_time()) {
    sleep_us(us);
    return 0;
  }
  REAL(usleep);
  return real(us);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (virtual_time()) {
    sleep_us(static_cast<int64_t>(req->tv_sec) * 1000000 + req->tv_nsec / 1000);
    if (rem) *rem = timespec{};
    return 0;
  }
  REAL(nanosleep);
  return real(req, rem);
}

unsigned int sleep(unsigned int seconds) {
  if (virtual_time()) {
    sleep_us(static_cast<int64_t>(seconds) * 1000000);
    return 0;
  }
  static auto real = next_fn<decltype(&::sleep)>("sleep");
  return real(seconds);
}

}  // extern "C"
