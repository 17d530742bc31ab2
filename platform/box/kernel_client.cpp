// The interposer's side of the box's kernel process: the device nodes of
// registered character devices (BOX/dev/<name> holding "c <major or
// chrdev name> <minor>") and the kernel's /proc entries are served by the
// box's kernel (platform/kproc), one connection per program thread. While
// a call runs the kernel asks for the caller's memory; the copies go
// through a pipe, so that an address this process cannot read or write
// faults (EFAULT) exactly where the box's copy_from_user and copy_to_user
// would.
#include "kernel_client.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "box_files.hpp"
#include "device.hpp"
#include "kernel_protocol.hpp"

extern char* program_invocation_short_name;

namespace box::kernel {
namespace {

constexpr int kMaxFds = 4096;
int g_files[kMaxFds];  // the kernel's file id per descriptor, 0: not the kernel's
constexpr std::size_t kPage = 4096;

struct Link {
  int fd = -1;
  pid_t pid = 0;
  int pipe[2] = {-1, -1};
};
thread_local Link t_link;

long sys_read(int fd, void* buf, std::size_t n) { return syscall(SYS_read, fd, buf, n); }
long sys_write(int fd, const void* buf, std::size_t n) { return syscall(SYS_write, fd, buf, n); }
long sys_close(int fd) { return syscall(SYS_close, fd); }

using kproto::recv_msg;
using kproto::send_msg;

// This thread's connection; a child after fork makes its own.
int link() {
  Link& l = t_link;
  if (l.fd >= 0 && l.pid == getpid()) return l.fd;
  if (l.fd >= 0) {
    sys_close(l.fd);
    sys_close(l.pipe[0]);
    sys_close(l.pipe[1]);
    l = Link{};
  }
  std::string dir = box::root();
  if (dir.empty()) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string name = kproto::socket_name(dir);
  std::memcpy(sa.sun_path + 1, name.data(), name.size());
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) < 0 || ::pipe2(l.pipe, O_CLOEXEC) < 0) {
    sys_close(fd);
    return -1;
  }
  kproto::Msg hello;
  hello.op = kproto::Hello;
  hello.a = std::uint64_t(getpid());
  hello.b = getuid();
  const char* comm = program_invocation_short_name ? program_invocation_short_name : "";
  if (!send_msg(fd, hello, comm, std::strlen(comm))) {
    sys_close(fd);
    return -1;
  }
  kproto::Msg r;
  std::string data;
  if (!recv_msg(fd, r, data)) {
    sys_close(fd);
    return -1;
  }
  l.fd = fd;
  l.pid = getpid();
  return fd;
}

// Bytes from this process's memory at addr, page by page through the
// pipe: the copy stops at the first page this process cannot read.
std::size_t copy_in(std::uint64_t addr, std::size_t n, std::string& out) {
  const int* p = t_link.pipe;
  out.resize(n);
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t a = addr + done;
    std::size_t piece = std::min<std::size_t>(n - done, kPage - std::size_t(a % kPage));
    long w = sys_write(p[1], reinterpret_cast<const void*>(std::uintptr_t(a)), piece);
    if (w <= 0) break;
    sys_read(p[0], out.data() + done, std::size_t(w));
    done += std::size_t(w);
  }
  out.resize(done);
  return n - done;
}

std::size_t copy_out(std::uint64_t addr, const std::string& in) {
  const int* p = t_link.pipe;
  std::size_t done = 0;
  char scratch[kPage];
  while (done < in.size()) {
    std::uint64_t a = addr + done;
    std::size_t piece = std::min<std::size_t>(in.size() - done, kPage - std::size_t(a % kPage));
    if (sys_write(p[1], in.data() + done, piece) != long(piece)) break;
    long r = sys_read(p[0], reinterpret_cast<void*>(std::uintptr_t(a)), piece);
    if (r != long(piece)) {
      sys_read(p[0], scratch, piece - std::size_t(r > 0 ? r : 0));
      if (r > 0) done += std::size_t(r);
      break;
    }
    done += piece;
  }
  return in.size() - done;
}

#if !defined(__mips__)
// The box's errno numbers where the build machine's differ.
int host_errno(int e) {
  switch (e) {
    case 45:
      return EDEADLK;
    case 89:
      return ENOSYS;
    case 122:
      return EOPNOTSUPP;
    case 145:
      return ETIMEDOUT;
  }
  return e;
}
short to_box_events(short e) {
  short out = short(e & ~(POLLWRNORM | POLLWRBAND));
  if (e & POLLWRNORM) out |= POLLOUT;
  if (e & POLLWRBAND) out |= 0x100;
  return out;
}
short from_box_events(long e) {
  short out = short(e & 0xff & ~0x100);
  if (e & 0x100) out |= POLLWRBAND;
  return out;
}
#else
int host_errno(int e) { return e; }
short to_box_events(short e) { return e; }
short from_box_events(long e) { return short(e); }
#endif

// One system call in the kernel; the kernel time it took passes on this
// process's clock too.
long call(kproto::Msg q, const void* data = nullptr, std::size_t len = 0) {
  int fd = link();
  if (fd < 0) return -ENXIO;
  if (!send_msg(fd, q, data, len)) return -EIO;
  for (;;) {
    kproto::Msg m;
    std::string in;
    if (!recv_msg(fd, m, in)) return -EIO;
    if (m.op == kproto::Reply) {
      if (m.elapsed_ns >= 1000) box::vclock_advance_us(std::int64_t(m.elapsed_ns / 1000));
      return long(m.result);
    }
    kproto::Msg d;
    d.op = kproto::CopyDone;
    if (m.op == kproto::CopyIn) {
      std::string bytes;
      d.result = std::int64_t(copy_in(m.a, std::size_t(m.b), bytes));
      if (!send_msg(fd, d, bytes.data(), bytes.size())) return -EIO;
    } else if (m.op == kproto::CopyOut) {
      d.result = std::int64_t(copy_out(m.a, in));
      if (!send_msg(fd, d, nullptr, 0)) return -EIO;
    }
  }
}

long fail(long r) {
  errno = host_errno(int(-r));
  return -1;
}

// "c <major or name> <minor>" in BOX/dev/<name>.
bool node_of(const std::string& dir, const char* path, std::string& major, unsigned& minor) {
  if (std::strncmp(path, "/dev/", 5) != 0 || std::strchr(path + 5, '/')) return false;
  auto text = box::read_file(box::dev_config_path(dir, path + 5));
  if (!text) return false;
  std::istringstream w(*text);
  std::string c;
  long long m = -1;
  if (!(w >> c >> major >> m) || c != "c" || m < 0) return false;
  minor = unsigned(m);
  return true;
}

bool kernel_proc_path(const char* path) {
  if (std::strncmp(path, "/proc/", 6) != 0) return false;
  const char* rest = path + 6;
  if (std::strncmp(rest, "self", 4) == 0 || std::strncmp(rest, "thread-self", 11) == 0) return false;
  return !(*rest >= '0' && *rest <= '9');
}

int bind_fd(long id) {
  int fd = int(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
  if (fd < 0 || fd >= kMaxFds) {
    if (fd >= 0) sys_close(fd);
    kproto::Msg q;
    q.op = kproto::Release;
    q.file = int(id);
    call(q);
    errno = EMFILE;
    return -1;
  }
  g_files[fd] = int(id);
  return fd;
}

}  // namespace

int open(const char* path, int flags) {
  box::own_code box_work;  // the kernel's work, not the program's
  if (!path) return -2;
  std::string dir = box::root();
  if (dir.empty()) return -2;
  std::string major;
  unsigned minor = 0;
  if (node_of(dir, path, major, minor)) {
    if (link() < 0) {
      box::report_box_failure(std::string("no kernel serves ") + path + " (start the box's kernel, platform/kproc)",
                              ENXIO);
      errno = ENXIO;
      return -1;
    }
    kproto::Msg q;
    q.op = kproto::Open;
    q.a = minor;
    q.b = std::uint64_t(flags);
    long id = call(q, major.data(), major.size());
    return id < 0 ? int(fail(id)) : bind_fd(id);
  }
  if (kernel_proc_path(path) && link() >= 0) {
    kproto::Msg q;
    q.op = kproto::ProcOpen;
    q.b = std::uint64_t(flags);
    long id = call(q, path, std::strlen(path));
    if (id == kproto::kNotMine) return -2;
    return id < 0 ? int(fail(id)) : bind_fd(id);
  }
  return -2;
}

bool owns(int fd) { return fd >= 0 && fd < kMaxFds && g_files[fd] != 0; }

// One call on the kernel's file behind fd: its result, or -1 with errno.
long file_call(kproto::Op op, int fd, std::uint64_t a, std::uint64_t b) {
  box::own_code box_work;  // the kernel's work, not the program's
  kproto::Msg q;
  q.op = op;
  q.file = g_files[fd];
  q.a = a;
  q.b = b;
  long r = call(q);
  return r < 0 ? fail(r) : r;
}

ssize_t read(int fd, void* buf, std::size_t n) { return file_call(kproto::Read, fd, std::uintptr_t(buf), n); }

ssize_t write(int fd, const void* buf, std::size_t n) { return file_call(kproto::Write, fd, std::uintptr_t(buf), n); }

int ioctl(int fd, unsigned long request, std::uintptr_t arg) {
  return int(file_call(kproto::Ioctl, fd, std::uint32_t(request), arg));
}

// The kernel's file goes when its last descriptor in this process does.
long forget(int fd) {
  int id = g_files[fd];
  g_files[fd] = 0;
  for (int other = 0; other < kMaxFds; ++other)
    if (g_files[other] == id) return 0;
  kproto::Msg q;
  q.op = kproto::Release;
  q.file = id;
  return call(q);
}

int close(int fd) {
  box::own_code box_work;  // the kernel's work, not the program's
  long r = forget(fd);
  sys_close(fd);
  return r < 0 ? int(fail(r)) : 0;
}

void duplicated(int oldfd, int newfd) {
  box::own_code box_work;  // the kernel's work, not the program's
  if (newfd < 0 || newfd >= kMaxFds || newfd == oldfd) return;
  if (owns(newfd)) forget(newfd);
  if (owns(oldfd)) g_files[newfd] = g_files[oldfd];
}

short poll(int fd, short events, int timeout_ms) {
  long r = file_call(kproto::Poll, fd, std::uint16_t(to_box_events(events)), std::uint64_t(std::int64_t(timeout_ms)));
  return r < 0 ? -1 : from_box_events(r);
}

bool sleep_us(std::int64_t us) {
  box::own_code box_work;  // the kernel's work, not the program's
  if (t_link.fd < 0 || t_link.pid != getpid() || us <= 0) return false;
  kproto::Msg q;
  q.op = kproto::Sleep;
  q.a = std::uint64_t(us);
  std::int64_t before = box::vclock_now_us();
  call(q);
  // The kernel's time passed on this clock already; the rest of the
  // sleep (under a millisecond) too.
  std::int64_t passed = box::vclock_now_us() - before;
  if (passed < us) box::vclock_advance_us(us - passed);
  return true;
}

}  // namespace box::kernel
