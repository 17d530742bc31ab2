// kproc BOX: the kernel of a simulated box as a process of its own. It
// runs the kernel stand-in and the chip simulator, loads and unloads the
// box's modules for /sbin/insmod and /sbin/rmmod, and serves the system
// calls that the box's programs make on the nodes of registered character
// devices and on /proc entries, each program thread as a caller of its own
// (platform/box/kernel_protocol.hpp). The kernel log goes to BOX/dmesg.
// The process ends with its parent, on SIGTERM or SIGINT.
#include "kproc.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "box_files.hpp"
#include "chipsim.h"

namespace kproc {
namespace {

constexpr long kEbadf = 9, kEnxio = 6, kEnotty = 25, kEisdir = 21, kEintr = 4;
constexpr int kSigkill = 9;
// Above the last user address the kernel's access_ok refuses.
constexpr std::uint64_t kTaskSize = sizeof(void*) == 4 ? 0x80000000ULL : 0x800000000000ULL;
// /proc reads and writes see the caller's buffer at this address.
constexpr std::uint64_t kProcWindow = 0x20000000;

struct OpenFile {
  file* f = nullptr;      // a character device
  std::string proc_path;  // or a /proc entry
  std::uint64_t pos = 0;  // the /proc entry's offset
  int pid = 0;
};

struct Conn;

struct Kernel {
  std::string box;
  std::mutex m;
  std::map<int, OpenFile> files;
  int next_file = 1;
  std::vector<Conn*> conns;
  std::vector<ksim::Loaded> dying;  // stopped modules whose code a caller may still run
} g;

// The caller's memory, through its interposer: each copy is a round trip
// in which the program reads or writes its own memory, so that an
// address it cannot reach faults as it would on the box.
struct Conn : ksim::UserMemory {
  int fd = -1;
  int pid = 0;
  unsigned uid = 0;
  std::string comm;
  ksim::detail::Task* task = nullptr;
  std::atomic<bool> in_call{false};
  std::atomic<bool> gone{false};
  void* inside = nullptr;  // the module whose code the call runs
  std::uint64_t win_real = 0, win_len = 0;

  std::uint64_t real_address(unsigned long addr) const {
    if (win_len && addr >= kProcWindow && addr - kProcWindow <= win_len) return win_real + (addr - kProcWindow);
    return addr;
  }
  bool range_ok(unsigned long addr, unsigned long n) override {
    std::uint64_t a = real_address(addr);
    return a + n >= a && a + n <= kTaskSize;
  }
  unsigned long copy(bool to_user, unsigned long addr, void* kbuf, unsigned long n) override {
    std::uint64_t a = real_address(addr);
    auto* k = static_cast<std::uint8_t*>(kbuf);
    unsigned long done = 0;
    while (done < n) {
      std::size_t chunk = std::min<std::size_t>(n - done, kproto::kMaxData);
      kproto::Msg q;
      q.op = to_user ? kproto::CopyOut : kproto::CopyIn;
      q.a = a + done;
      q.b = chunk;
      if (!send_msg(fd, q, to_user ? k + done : nullptr, to_user ? chunk : 0)) return n - done;
      kproto::Msg r;
      std::string data;
      if (!recv_msg(fd, r, data) || r.op != kproto::CopyDone) {
        gone = true;
        return n - done;
      }
      std::size_t got = chunk - std::size_t(r.result);
      if (!to_user) std::memcpy(k + done, data.data(), std::min(got, data.size()));
      done += got;
      if (r.result) break;
    }
    return n - done;
  }
};

long user_errno(long r) {
  // The restart codes never reach a program: no handler restarts here.
  if (r <= -512 && r >= -516) return -kEintr;
  return r;
}

OpenFile* find_file(int id) {
  auto it = g.files.find(id);
  return it == g.files.end() ? nullptr : &it->second;
}

// A stopped module's code goes once no call runs inside it.
void unmap_dying() {
  std::lock_guard<std::mutex> lk(g.m);
  for (auto it = g.dying.begin(); it != g.dying.end();) {
    // A call inside, or a file whose operations are its code.
    bool inside = false;
    for (Conn* c : g.conns)
      if (c->in_call && c->inside == it->mod) inside = true;
    for (auto& [id, of] : g.files)
      if (of.f && ksim::file_module(of.f) == it->mod) inside = true;
    if (inside) {
      ++it;
      continue;
    }
    ksim::unmap(*it);
    it = g.dying.erase(it);
  }
}

long do_open(Conn& c, const kproto::Msg& q, const std::string& spec) {
  unsigned major = 0;
  if (!spec.empty() && spec.find_first_not_of("0123456789") == std::string::npos)
    major = unsigned(std::strtoul(spec.c_str(), nullptr, 10));
  else
    major = ksim::chrdev_major(spec);
  if (!major) return -kEnxio;
  file* f = nullptr;
  long r = ksim::open(major, unsigned(q.a), &f);
  if (r < 0) return r;
  std::lock_guard<std::mutex> lk(g.m);
  int id = g.next_file++;
  g.files[id] = OpenFile{f, "", 0, c.pid};
  return id;
}

long do_proc_open(Conn& c, const kproto::Msg& q, const std::string& path) {
  ksim::proc::Stat st;
  if (ksim::proc::stat(path, &st) < 0) return kproto::kNotMine;
  int acc = q.b & O_ACCMODE;
  int mask = acc == O_RDONLY ? 4 : acc == O_WRONLY ? 2 : 6;
  long r = ksim::proc::access(path, mask, c.uid);
  if (r < 0) return r;
  if (S_ISDIR(st.mode)) return -kEisdir;
  std::lock_guard<std::mutex> lk(g.m);
  int id = g.next_file++;
  g.files[id] = OpenFile{nullptr, path, 0, c.pid};
  return id;
}

long do_release(int id) {
  OpenFile of;
  {
    std::lock_guard<std::mutex> lk(g.m);
    OpenFile* p = find_file(id);
    if (!p) return -kEbadf;
    of = *p;
    g.files.erase(id);
  }
  return of.f ? ksim::close(of.f) : 0;
}

long proc_io(Conn& c, OpenFile& of, const kproto::Msg& q, bool write) {
  c.win_real = q.a;
  c.win_len = q.b;
  long r;
  if (write) {
    r = ksim::proc::write(of.proc_path, ksim::uaddr(kProcWindow), q.b);
  } else {
    std::uint64_t pos = of.pos;
    r = ksim::proc::read(of.proc_path, &pos, ksim::uaddr(kProcWindow), q.b);
    of.pos = pos;
  }
  c.win_len = 0;
  return r;
}

long do_file_call(Conn& c, const kproto::Msg& q) {
  OpenFile* of;
  {
    std::lock_guard<std::mutex> lk(g.m);
    of = find_file(q.file);
    if (!of) return -kEbadf;
    c.inside = of->f ? ksim::file_module(of->f) : nullptr;
  }
  if (!of->f) {
    switch (q.op) {
      case kproto::Read:
        return proc_io(c, *of, q, false);
      case kproto::Write:
        return proc_io(c, *of, q, true);
      case kproto::Ioctl:
        return -kEnotty;
      case kproto::Poll:
        return 0x45;  // POLLIN | POLLOUT | POLLRDNORM, as a regular file
    }
    return -kEbadf;
  }
  switch (q.op) {
    case kproto::Read:
      return ksim::read(of->f, q.a, q.b);
    case kproto::Write:
      return ksim::write(of->f, q.a, q.b);
    case kproto::Ioctl:
      return ksim::ioctl(of->f, unsigned(q.a), q.b);
    case kproto::Poll: {
      long ms = long(std::int64_t(q.b));
      return ksim::poll(of->f, unsigned(q.a), ms < 0 ? -1 : ms);  // HZ 1000: a jiffy a millisecond
    }
  }
  return -kEbadf;
}

void serve(Conn* c) {
  ksim::set_user_time_holds_clock(false);
  c->task = ksim::this_caller();
  ksim::set_user_memory(c);
  for (;;) {
    kproto::Msg q;
    std::string data;
    if (!recv_msg(c->fd, q, data)) break;
    kproto::Msg r;
    r.op = kproto::Reply;
    r.file = q.file;
    std::string out;
    std::uint64_t t0 = ksim::now_ns();
    c->in_call = true;
    switch (q.op) {
      case kproto::Hello:
        c->pid = int(q.a);
        c->uid = unsigned(q.b);
        c->comm = data;
        break;
      case kproto::Open:
        r.result = do_open(*c, q, data);
        break;
      case kproto::ProcOpen:
        r.result = do_proc_open(*c, q, data);
        break;
      case kproto::Release:
        r.result = do_release(q.file);
        break;
      case kproto::Read:
      case kproto::Write:
      case kproto::Ioctl:
      case kproto::Poll:
        r.result = user_errno(do_file_call(*c, q));
        break;
      case kproto::Sleep:
        ksim::sleep_us(q.a);
        break;
      case kproto::Tool:
        r.result = run_tool(g.box, data, out);
        break;
      default:
        r.result = -kEnotty;
    }
    c->in_call = false;
    c->inside = nullptr;
    unmap_dying();
    r.elapsed_ns = ksim::now_ns() - t0;
    if (out.size() > kproto::kMaxData) out.resize(kproto::kMaxData);
    if (!send_msg(c->fd, r, out.data(), out.size())) break;
  }
  // The program is gone: its files close, as at its exit.
  std::vector<int> mine;
  {
    std::lock_guard<std::mutex> lk(g.m);
    std::erase(g.conns, c);
    bool others = false;
    for (Conn* o : g.conns) others |= o->pid == c->pid;
    if (!others)
      for (auto& [id, of] : g.files)
        if (of.pid == c->pid) mine.push_back(id);
  }
  for (int id : mine) do_release(id);
  ::close(c->fd);
  delete c;
}

// A program that dies in a call: its caller gets SIGKILL, which ends a
// killable or interruptible sleep, as the box's kernel does for a killed
// process.
void watch_callers() {
  ksim::set_user_time_holds_clock(false);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Conn*> who;
    {
      std::lock_guard<std::mutex> lk(g.m);
      for (Conn* c : g.conns)
        if (c->in_call && !c->gone) {
          fds.push_back(pollfd{c->fd, POLLRDHUP, 0});
          who.push_back(c);
        }
    }
    if (fds.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    ::poll(fds.data(), fds.size(), 20);
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        std::lock_guard<std::mutex> lk(g.m);
        Conn* c = who[i];
        if (std::find(g.conns.begin(), g.conns.end(), c) == g.conns.end() || c->gone.exchange(true)) continue;
        ksim::signal(c->task, kSigkill);
      }
  }
}

std::atomic<int> g_listen{-1};

void stop(int) {
  int fd = g_listen.exchange(-1);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

void note_loaded(ksim::Loaded& m) { (void)m; }

void retire(ksim::Loaded& m) {
  {
    std::lock_guard<std::mutex> lk(g.m);
    g.dying.push_back(m);
  }
  m = ksim::Loaded{};
  unmap_dying();
}

}  // namespace kproc

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kproc BOX\n");
    return 2;
  }
  // The kernel goes with whoever started it, also when that one dies
  // before this line.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (const char* parent = std::getenv("KPROC_PARENT"); parent && std::atoi(parent) != getppid()) return 1;
  unsetenv("KPROC_PARENT");
  unsetenv("BOXSIM_DIR");
  unsetenv("LD_PRELOAD");
  char* real = realpath(argv[1], nullptr);
  if (!real) {
    std::fprintf(stderr, "kproc: no box at %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  kproc::g.box = real;
  std::free(real);
  const std::string& box = kproc::g.box;
  ::mkdir((box + "/run").c_str(), 0755);
  ::mkdir((box + "/log").c_str(), 0755);
  ::mkdir((box + "/state").c_str(), 0755);

  ksim::reset();
  chipsim::reset();
  std::string why;
  if (!kproc::setup_chip(box, why)) {
    std::fprintf(stderr, "kproc: %s/chip: %s\n", box.c_str(), why.c_str());
    return 1;
  }
  if (!kproc::install_tools(box, why)) {
    std::fprintf(stderr, "kproc: %s\n", why.c_str());
    return 1;
  }
  box::write_file(box + "/dmesg", "");
  ksim::set_log_sink([](const std::string& text) { box::append_file(kproc::g.box + "/dmesg", text); });

  int ls = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string name = kproto::socket_name(box);
  std::memcpy(sa.sun_path + 1, name.data(), name.size());
  socklen_t salen = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&sa), salen) < 0 || ::listen(ls, 64) < 0) {
    std::fprintf(stderr, "kproc: cannot serve the box %s: %s (is its kernel running already?)\n", box.c_str(),
                 std::strerror(errno));
    return 1;
  }
  kproc::g_listen = ls;
  std::signal(SIGTERM, kproc::stop);
  std::signal(SIGINT, kproc::stop);
  std::signal(SIGPIPE, SIG_IGN);
  ksim::set_user_time_holds_clock(false);
  std::thread(kproc::watch_callers).detach();
  box::write_file(box + "/run/kernel.pid", std::to_string(getpid()) + "\n");

  for (;;) {
    int fd = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR && kproc::g_listen >= 0) continue;
      break;
    }
    auto* c = new kproc::Conn;
    c->fd = fd;
    {
      std::lock_guard<std::mutex> lk(kproc::g.m);
      kproc::g.conns.push_back(c);
    }
    std::thread(kproc::serve, c).detach();
  }
  ::unlink((box + "/run/kernel.pid").c_str());
  // The box powers off: no module's exit runs, no caller returns.
  std::fflush(nullptr);
  _exit(0);
}
