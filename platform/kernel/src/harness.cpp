// The test side of the kernel stand-in: the calling process, its address
// space, the module loader and the record of a hang.
#include "ksim.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <stdexcept>

#include "hid_glue.h"
#include "ksim_glue.h"
#include "ksim_syscall.h"
#include "proc_glue.h"
#include "sched.hpp"

namespace {

constexpr int kEagain = 11, kEnoent = 2;
constexpr std::size_t kUserSize = 48u << 20;
constexpr std::size_t kPageSize = 4096;

// The state behind every function here, one instance for the process. reset() clears all of it but
// the sink, which stays installed.
struct Harness {
  std::string log;
  std::vector<std::uint8_t> user;
  // Bytes of user handed out so far. user_ok() rejects addresses past this point, although the
  // vector is larger.
  std::size_t brk = 0;
  // Half-open address ranges [lo, hi) that a user copy must not touch.
  std::vector<std::pair<ksim::uaddr, ksim::uaddr>> faults;
  // Page blocks still allocated, by start address with their order, so that a free can be checked
  // against its allocation.
  std::map<void*, unsigned> pages;
  std::string hang_why;
  std::function<void(const std::string&)> sink;
};

Harness& H() {
  static Harness h;
  return h;
}

// Runs fn as one system call of the calling thread's caller: it holds
// the processor throughout; a hang inside ends it with kHung.
template <class F>
long syscall(F fn) {
  namespace d = ksim::detail;
  // A nested call sets no jump target of its own, so a hang inside it ends the outermost call.
  if (d::on_cpu()) return fn();  // already inside the kernel
  d::enter_kernel();
  std::jmp_buf jb;
  // The previous target is put back below, so that ksim_hang() cannot jump into a frame that has
  // already returned.
  std::jmp_buf* outer = d::swap_jump(&jb);
  long r;
  // setjmp returns 0 at first and 1 after the longjmp in ksim_hang(). Both ways share the cleanup
  // below, which lets go of the processor after a hang too.
  if (setjmp(jb) != 0)
    r = ksim::kHung;
  else
    r = fn();
  d::swap_jump(outer);
  d::leave_kernel(d::At::User);
  return r;
}

// The whole range must lie in the allocated part of the arena: with brk at 32, 16 bytes at offset
// 16 pass and 17 do not.
bool user_ok(std::uint64_t a, std::uint64_t n) {
  const Harness& h = H();
  if (a < ksim::kUserBase || a + n > ksim::kUserBase + h.brk) return false;
  // Two half-open ranges overlap if each starts before the other ends. With a fault at offsets 100
  // to 200, 10 bytes at 90 pass and 11 fail.
  for (auto [lo, hi] : h.faults)
    if (a < hi && a + n > lo) return false;
  return true;
}

}  // namespace

long ksim::detail::in_syscall(const std::function<long()>& fn) { return syscall(fn); }

extern "C" {

void ksim_log_append(const char* text) {
  H().log += text;
  if (H().sink) H().sink(text);
}

// Returns the number of bytes not copied, 0 for a full copy. Going byte by byte keeps what
// precedes a fault: if the third of 8 bytes faults, two are copied and the result is 6.
unsigned long ksim_user_copy(int to_user, unsigned long uaddr, void* kbuf, unsigned long n) {
  // A task with its own UserMemory does not use the arena or its fault ranges at all.
  if (ksim::UserMemory* um = ksim::detail::current_task()->user) return um->copy(to_user != 0, uaddr, kbuf, n);
  auto* k = static_cast<std::uint8_t*>(kbuf);
  for (unsigned long i = 0; i < n; ++i) {
    std::uint64_t a = std::uint64_t(uaddr) + i;
    if (!user_ok(a, 1)) return n - i;
    std::uint8_t& u = H().user[a - ksim::kUserBase];
    if (to_user)
      u = k[i];
    else
      k[i] = u;
  }
  return 0;
}

int ksim_user_range_ok(unsigned long uaddr, unsigned long n) {
  if (ksim::UserMemory* um = ksim::detail::current_task()->user) return um->range_ok(uaddr, n);
  return user_ok(uaddr, n);
}

// Gives 4096 << order bytes on a page boundary, so order 2 is 16384 bytes. A failed allocation
// returns null and is not recorded.
void* ksim_pages_alloc(unsigned order) {
  void* p = std::aligned_alloc(kPageSize, kPageSize << order);
  if (p) H().pages[p] = order;
  return p;
}

// Returns 0 and frees nothing when the address is unknown or the order differs from the one
// allocated.
int ksim_pages_free(void* p, unsigned order) {
  auto it = H().pages.find(p);
  if (it == H().pages.end() || it->second != order) return 0;
  H().pages.erase(it);
  std::free(p);
  return 1;
}

// Does not return: it records the hang and jumps back into syscall(), which then yields kHung.
// Without a system call to end there is nowhere to jump, so the process aborts.
[[noreturn]] void ksim_hang(const char* why) {
  ksim_st.hung = 1;
  H().hang_why = why;
  H().log += std::string("BUG: system hung: ") + why + "\n";
  std::jmp_buf* jb = ksim::detail::jump();
  if (!jb) {
    std::fprintf(stderr, "kernel hang outside a system call: %s\n", why);
    std::abort();
  }
  std::longjmp(*jb, 1);
}

int ksim_irqs_disabled(void) { return !ksim_st.irq_on; }

}  // extern "C"

namespace ksim {

void reset() {
  Harness& h = H();
  h.log.clear();
  h.user.assign(kUserSize, 0);
  h.brk = 0;
  h.faults.clear();
  h.hang_why.clear();
  // Pages a hung module never freed go with it.
  for (auto& [p, order] : h.pages) std::free(p);
  h.pages.clear();
  ksim_hid_reset();
  ksim_proc_reset();
  ksim_kernel_reset();
  detail::reset_sched();
}

const std::string& log() { return H().log; }

// Splits at newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b". A final newline adds
// no empty line at the end.
std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  const std::string& l = H().log;
  for (std::size_t p = 0; p < l.size();) {
    std::size_t e = l.find('\n', p);
    if (e == std::string::npos) e = l.size();
    out.push_back(l.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

void clear_log() { H().log.clear(); }

uaddr user_alloc(std::size_t n) {
  Harness& h = H();
  // Lets a test allocate without having called reset() first.
  if (h.user.empty()) h.user.assign(kUserSize, 0);
  // Rounds up to a multiple of 16: a brk of 20 becomes 32, while 32 stays.
  std::size_t at = (h.brk + 15) & ~std::size_t(15);
  if (at + n > kUserSize) throw std::runtime_error("user arena exhausted");
  h.brk = at + n;
  std::memset(h.user.data() + at, 0, n);
  return uaddr(kUserBase + at);
}

// Checks against brk but not against the fault ranges, so a test can look at memory that faults
// for the kernel.
std::uint8_t* user_mem(uaddr a, std::size_t n) {
  Harness& h = H();
  if (a < kUserBase || std::uint64_t(a) + n > kUserBase + h.brk)
    throw std::out_of_range("user address outside the arena");
  return h.user.data() + (a - kUserBase);
}

void user_fault(uaddr lo, uaddr hi) { H().faults.emplace_back(lo, hi); }
void clear_user_faults() { H().faults.clear(); }
void fail_page_allocs(int count) { ksim_st.fail_pages = count; }

// Counts pages, not blocks: one block of order 0 and one of order 3 make 9.
std::size_t pages_in_use() {
  std::size_t n = 0;
  for (auto& [p, order] : H().pages) n += std::size_t(1) << order;
  return n;
}

void fail_register_chrdev(int err) { ksim_st.fail_chrdev = err; }
void set_signal_pending(bool pending) {
  syscall([&] {
    task_struct* t = detail::current_task()->ts;
    if (pending)
      ksim_task_signal(t, 2);  // SIGINT
    else
      ksim_task_clear_signals(t);
    return 0L;
  });
}

Caller::Caller(std::function<long()> call, std::string name)
    : task_(std::make_unique<detail::Task>()), call_(std::move(call)) {
  // The task is set up and registered before the thread starts, since the thread binds to it at
  // once.
  detail::init_task(task_.get(), name, true);
  detail::register_task(task_.get());
  // The thread holds this, so the Caller must stay at its address until the thread is joined.
  thread_ = std::thread([this] {
    detail::bind_thread(task_.get());
    // The result is stored before the task is marked done, so join() finds it complete.
    result_ = call_();
    detail::mark_done(task_.get());
  });
}

// Blocks until the call has returned. The task is unregistered after that, because the thread uses
// it to its end.
Caller::~Caller() {
  if (thread_.joinable()) join();
  detail::unregister_task(task_.get());
}

// May be called again: the thread is then no longer joinable and the stored result is returned.
long Caller::join() {
  detail::wait_until([this] { return detail::is_done(task_.get()); }, 0);
  if (thread_.joinable()) thread_.join();
  return result_;
}

bool Caller::done() const { return detail::is_done(task_.get()); }
bool Caller::asleep() const { return detail::is_asleep(task_.get()); }
int Caller::pid() const { return ksim_task_pid(task_->ts); }

void Caller::signal(int sig) {
  syscall([&] {
    ksim_task_signal(task_->ts, sig);
    return 0L;
  });
}

void Caller::clear_signals() {
  syscall([&] {
    ksim_task_clear_signals(task_->ts);
    return 0L;
  });
}

std::uint64_t Caller::pending_signals() const { return ksim_task_signals(task_->ts); }

void settle() { detail::settle(); }

void sleep_ms(unsigned long ms) { sleep_us(std::uint64_t(ms) * 1000); }

void sleep_us(std::uint64_t us) {
  if (!us) return;
  // The clock counts picoseconds: 5 us add 5,000,000. The condition below is never true, so the
  // deadline alone ends the wait.
  std::uint64_t until = detail::now_ps() + us * 1000000ULL;
  detail::wait_until([] { return false; }, until);
}

unsigned long jiffies() {
  // Brings the counter up to date before it is read; the :: picks the kernel's variable over this
  // function.
  ksim_clock_sync();
  return ::jiffies;
}

std::uint64_t now_ns() { return detail::now_ps() / 1000; }
int timers_pending() { return ksim_timers_pending(); }
void set_user_time_holds_clock(bool holds) { detail::set_counts(holds); }
void set_clock_source(std::uint64_t (*now)(), void (*advance)(std::uint64_t)) {
  detail::set_clock_source(now, advance);
}
bool irqs_disabled() { return !ksim_st.irq_on; }
int spinlocks_held() { return ksim_st.spins; }
int mutexes_held() { return ksim_st.mutexes; }
bool hung() { return ksim_st.hung; }
const std::string& hang_reason() { return H().hang_why; }

// Returns 0 or the error from a parameter or the init function, and throws if the file cannot
// serve as a module. out is set only on success.
long load(const std::string& path, const std::vector<std::string>& params, Loaded& out) {
  // RTLD_NOLOAD maps nothing and finds a library that is already mapped. Loading it again would
  // share its static data instead of starting fresh.
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) throw std::logic_error("module already loaded: " + path);
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  auto* mod = static_cast<module*>(dlsym(h, "__this_module"));
  if (!mod || !ksim_module_has_init(mod)) {
    dlclose(h);
    throw std::runtime_error("not a module: " + path);
  }
  for (const std::string& p : params) {
    // "debug=1" gives the name "debug" and the value "1"; a bare "debug" gives an empty value.
    std::size_t eq = p.find('=');
    std::string name = p.substr(0, eq), val = eq == std::string::npos ? "" : p.substr(eq + 1);
    void* kp = dlsym(h, ("__param_" + name).c_str());
    int r = kp ? ksim_param_set(kp, val.c_str()) : -kEnoent;
    if (r < 0) {
      // Logged before dlclose, as mod points into the module's image.
      H().log += std::string(ksim_module_name(mod)) + ": bad parameter `" + p + "'\n";
      dlclose(h);
      return r;
    }
  }
  // The parameters are set by now, so the init function sees them.
  long r = syscall([&] { return ksim_module_init(mod); });
  if (r != 0) {
    // After a hang the module stays mapped, since what it registered before may still point into
    // it.
    if (r != kHung) dlclose(h);
    return r;
  }
  out = Loaded{mod, h, path};
  return 0;
}

long unload(Loaded& m, bool force) {
  long r = stop(m, force);
  // These two refusals leave the module mapped; any other result goes on to unmap it.
  if (r == -kEagain || r == -kEnoent) return r;
  unmap(m);
  return r;
}

int use_count(const Loaded& m) { return m.mod ? ksim_module_refcnt(m.mod) : 0; }
std::string name_of(const Loaded& m) { return m.mod ? ksim_module_name(m.mod) : ""; }

void kernel_message(const std::string& text) { ksim_log_append(text.c_str()); }

void set_log_sink(std::function<void(const std::string&)> sink) { H().sink = std::move(sink); }
void set_user_memory(UserMemory* m) { detail::current_task()->user = m; }
detail::Task* this_caller() { return detail::current_task(); }

void signal(detail::Task* caller, int sig) {
  syscall([&] {
    ksim_task_signal(caller->ts, sig);
    return 0L;
  });
}

unsigned chrdev_major(const std::string& name) {
  // Finds the lowest major with this name; 0 means there is none.
  for (unsigned major = 1; major < 4096; ++major) {
    const char* n = nullptr;
    if (ksim_chrdev_name(major, &n) && name == n) return major;
  }
  return 0;
}

long read(file* f, unsigned long buf, unsigned long count) {
  return syscall([&] { return ksim_file_read(f, buf, count); });
}

long write(file* f, unsigned long buf, unsigned long count) {
  return syscall([&] { return ksim_file_write(f, buf, count); });
}

long poll(file* f, unsigned events, long timeout) {
  // The largest long, all bits but the sign; it replaces a negative timeout.
  constexpr long kForever = long(~0UL >> 1);
  return syscall([&] { return ksim_file_poll(f, events, timeout < 0 ? kForever : timeout); });
}

void* file_module(file* f) { return ksim_file_module(f); }

// Runs the module's exit but leaves it mapped, so unmap() has to follow. A module in use is
// refused unless force is set.
long stop(Loaded& m, bool force) {
  if (!m.handle) return -kEnoent;
  if (ksim_module_refcnt(m.mod) > 0 && !force) return -kEagain;
  long r = 0;
  if (!ksim_st.hung)
    r = syscall([&] {
      ksim_module_exit(m.mod);
      return 0L;
    });
  // A hung module never ran its exit: forget what it registered.
  if (ksim_st.hung) {
    // This also covers a hang in the exit call just above, which sets the flag after the first
    // test.
    ksim_chrdev_drop_owner(m.mod);
    ksim_hid_drop_owner(m.mod);
    ksim_proc_drop_owner(m.mod);
  }
  return r;
}

void unmap(Loaded& m) {
  if (!m.handle) return;
  // Whatever of the module's the timer list still holds goes with it.
  Dl_info self{};
  if (dladdr(m.mod, &self) && self.dli_fbase) {
    // An address belongs to the module if dladdr finds it in an object with the same load base.
    auto in_module = [](const void* addr, void* base) {
      Dl_info at{};
      return dladdr(addr, &at) && at.dli_fbase == base ? 1 : 0;
    };
    std::string name = ksim_module_name(m.mod);
    // Has to come before dlclose, or a timer left on the list would point at unmapped code.
    syscall([&] { return long(ksim_timers_drop(in_module, self.dli_fbase, name.c_str())); });
  }
  dlclose(m.handle);
  // dlclose only drops a reference. If the library is still mapped, its static data would carry
  // over into the next load.
  if (dlopen(m.path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    throw std::logic_error("module stayed mapped after unload: " + m.path);
  // Clears the handle, so a second unmap() does nothing and stop() reports -kEnoent.
  m = Loaded{};
}

void* symbol(const Loaded& m, const char* name) { return dlsym(m.handle, name); }

bool chrdev_registered(unsigned major, std::string* name) {
  const char* n = nullptr;
  if (!ksim_chrdev_name(major, &n)) return false;
  if (name) *name = n;
  return true;
}

long open(unsigned major, unsigned minor, file** out) {
  return syscall([&] { return ksim_file_open(major, minor, out); });
}

long ioctl(file* f, unsigned int request, unsigned long arg) {
  return syscall([&] { return ksim_file_ioctl(f, request, arg); });
}

long close(file* f) {
  return syscall([&] { return ksim_file_close(f); });
}

}  // namespace ksim
