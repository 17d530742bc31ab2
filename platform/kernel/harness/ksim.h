// Test-side control of the kernel stand-in: the process that calls a
// driver's file operations, the user address space it passes, the module
// loader, the captured kernel log and the faults a test can inject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct module;
struct file;

namespace ksim {
namespace detail {
struct Task;
}

// A system call that never returned: the kernel would be hung there.
inline constexpr long kHung = -0x7fff0000L;

// Puts every piece of stand-in state back to boot: log, user memory,
// fault injection, interrupt and lock state, hang record.
void reset();

// ---- printk
const std::string& log();
// A line of the kernel's own (the module loader's), as printk writes it.
void kernel_message(const std::string& text);
// Called with each printk's text as it is written (the box's dmesg).
void set_log_sink(std::function<void(const std::string&)> sink);
std::vector<std::string> log_lines();
void clear_log();

// ---- user address space of the calling process
using uaddr = std::uint32_t;
inline constexpr uaddr kUserBase = 0x10000000;
uaddr user_alloc(std::size_t n);                 // zero-filled, 16-byte aligned
std::uint8_t* user_mem(uaddr a, std::size_t n);  // host view; throws when outside
void user_fault(uaddr lo, uaddr hi);             // accesses to [lo, hi) fault
void clear_user_faults();

// A caller's memory in another process (a box program): copy_to_user
// and copy_from_user reach it through this while the caller runs kernel
// code. copy returns the bytes not copied.
struct UserMemory {
  virtual ~UserMemory() = default;
  virtual unsigned long copy(bool to_user, unsigned long addr, void* kbuf, unsigned long n) = 0;
  virtual bool range_ok(unsigned long addr, unsigned long n) = 0;
};
// For the calling thread's caller (null: the test's arena above).
void set_user_memory(UserMemory* m);

// ---- allocation faults and accounting
void fail_page_allocs(int count);    // the next count allocations fail
std::size_t pages_in_use();          // pages held by modules
void fail_register_chrdev(int err);  // next register_chrdev returns err

// ---- process state
// SIGINT pending (true) or no signal pending (false) for the calling
// thread's caller.
void set_signal_pending(bool pending);

// ---- callers: the kernel's tasks
// Every thread that calls into the kernel is a caller of its own (a task
// with its pid, signals and sleeps); the calling test thread is one too.
// The kernel is uniprocessor: one caller runs kernel code at a time, and
// a caller that sleeps in the kernel (a mutex held by another caller, a
// completion, a wait queue, msleep, schedule_timeout) lets the others
// run. Kernel time runs on a virtual clock (the chip's clock once the
// chip simulator is linked): it moves by busy waits and register
// accesses, and jumps to the next timer when no caller can run and no
// thread runs user code that holds the clock (a test thread does, except
// while it waits in join, settle or sleep_ms). A caller whose sleep
// nothing could ever end (every caller asleep, no timer pending) ends
// its call as a hang.
class Caller {
 public:
  // Starts call on a thread of its own, as a caller named name.
  explicit Caller(std::function<long()> call, std::string name = "caller");
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  ~Caller();  // joins
  // Waits until the call has returned (the clock runs meanwhile); its result.
  long join();
  bool done() const;
  bool asleep() const;  // sleeping inside the kernel
  int pid() const;
  // kill(pid, sig): pending until clear_signals(); wakes an
  // interruptible sleep (and a killable one for SIGKILL).
  void signal(int sig);
  void clear_signals();
  std::uint64_t pending_signals() const;  // bit n - 1: signal n

 private:
  std::unique_ptr<detail::Task> task_;
  std::function<long()> call_;
  long result_ = 0;
  std::thread thread_;
};

// The calling thread's caller, and a signal to any caller.
detail::Task* this_caller();
void signal(detail::Task* caller, int sig);

// Waits until no caller can run (each is asleep in the kernel or done),
// without moving the clock.
void settle();
// The calling thread sleeps ms of kernel time: the clock runs, timers
// fire and callers run meanwhile.
void sleep_ms(unsigned long ms);
void sleep_us(std::uint64_t us);
unsigned long jiffies();
std::uint64_t now_ns();  // kernel time since reset
int timers_pending();
// Whether the calling thread's time outside the kernel holds the clock
// (a test thread's does; a server of box programs says false).
void set_user_time_holds_clock(bool holds);
// The clock the kernel follows: the simulated chip registers its own.
void set_clock_source(std::uint64_t (*now_ps)(), void (*advance_ps)(std::uint64_t));

// ---- interrupts and locks, as the hardware models see them
bool irqs_disabled();
int spinlocks_held();
int mutexes_held();

// ---- hangs
bool hung();
const std::string& hang_reason();

// ---- modules: each load maps a fresh copy (static data as after insmod)
struct Loaded {
  module* mod = nullptr;
  void* handle = nullptr;
  std::string path;
};
// insmod path params...: the module's init result (0 on success); out set on success.
long load(const std::string& path, const std::vector<std::string>& params, Loaded& out);
// rmmod: -EAGAIN while the module is in use, unless force.
long unload(Loaded& m, bool force = false);
// unload in two steps: stop runs the module's exit (the same refusal);
// unmap then takes its code away, once no caller can be inside it.
long stop(Loaded& m, bool force = false);
void unmap(Loaded& m);
int use_count(const Loaded& m);
std::string name_of(const Loaded& m);
// Address of a symbol of a loaded module (its static state, for asserting).
void* symbol(const Loaded& m, const char* name);

// ---- character devices and the calls a user process makes on them
bool chrdev_registered(unsigned major, std::string* name = nullptr);
// The major registered under name, 0 when none is.
unsigned chrdev_major(const std::string& name);
long open(unsigned major, unsigned minor, file** out);
long ioctl(file* f, unsigned int request, unsigned long arg);
long close(file* f);
// read(2) and write(2) at the file's position, buf in user memory.
long read(file* f, unsigned long buf, unsigned long count);
long write(file* f, unsigned long buf, unsigned long count);
// poll(2) on one file: the events there (box poll bits), 0 after
// timeout jiffies (-1: no limit), -ERESTARTSYS on a signal.
long poll(file* f, unsigned events, long timeout);
// The module whose code serves the file (its operations' owner or the
// module that registered them), for callers-inside accounting.
void* file_module(file* f);

// ---- /proc, as a user process's system calls on its paths come down to
// it. Paths are absolute ("/proc/pelmoxfreq/freq"); each call is one
// system call (kHung when it never returns). Permissions are checked where
// open(2) checks them: call access() first, read() and write() do not.
namespace proc {
struct Stat {
  unsigned mode = 0;  // type and permission bits, S_IFREG | 0644 and so on
  unsigned nlink = 0;
  unsigned uid = 0, gid = 0;
  std::int64_t size = 0;  // 0 for every legacy entry, as on the box
};
// 0, -ENOENT, -ENOTDIR (a file on the way).
long stat(const std::string& path, Stat* out);
// The names in a directory in the kernel's order (newest first).
long list(const std::string& path, std::vector<std::string>* names);
// open(2)'s check for mask 4 (read), 2 (write), 1 (execute) as uid: root
// passes read and write whatever the mode; others get the owner bits when
// they own the entry, else the others' bits (the caller's groups are not
// modelled). Directories on the way need search permission. 0, -EACCES,
// -ENOENT, -ENOTDIR, -EISDIR (a directory opened for writing).
long access(const std::string& path, int mask, unsigned uid = 0);
// read(2) of count bytes at *pos into the process's buffer at buf, through
// the page-and-offset protocol and copy_to_user: the bytes read (0 at the
// end; a read_proc-less entry reads empty), *pos moved on; -EFAULT when
// not one byte could be copied, -EISDIR, -ENOENT, -ENOMEM, or the
// reader's own errno.
long read(const std::string& path, std::uint64_t* pos, uaddr buf, std::size_t count);
// write(2) of count bytes at buf: the writer's result, -EIO for an entry
// without writer; the offset plays no part, as in the kernel.
long write(const std::string& path, uaddr buf, std::size_t count);
// The next `after` entry creations succeed and the one after returns null.
void fail_create(int after);
}  // namespace proc

}  // namespace ksim

extern "C" {
// Ends the current system call as a hang (called by hardware models when
// a poll can never end, and by the lock code on a self-deadlock).
[[noreturn]] void ksim_hang(const char* why);
int ksim_irqs_disabled(void);
// The simulated clock moved: the timer interrupt's tick.
void ksim_clock_tick(void);
}
