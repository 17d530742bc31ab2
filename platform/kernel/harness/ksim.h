// Test-side control of the kernel stand-in: the process that calls a
// driver's file operations, the user address space it passes, the module
// loader, the captured kernel log and the faults a test can inject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct module;
struct file;

namespace ksim {

// A system call that never returned: the kernel would be hung there.
inline constexpr long kHung = -0x7fff0000L;

// Puts every piece of stand-in state back to boot: log, user memory,
// fault injection, interrupt and lock state, hang record.
void reset();

// ---- printk
const std::string& log();
std::vector<std::string> log_lines();
void clear_log();

// ---- user address space of the calling process
using uaddr = std::uint32_t;
inline constexpr uaddr kUserBase = 0x10000000;
uaddr user_alloc(std::size_t n);                 // zero-filled, 16-byte aligned
std::uint8_t* user_mem(uaddr a, std::size_t n);  // host view; throws when outside
void user_fault(uaddr lo, uaddr hi);             // accesses to [lo, hi) fault
void clear_user_faults();

// ---- allocation faults and accounting
void fail_page_allocs(int count);    // the next count allocations fail
std::size_t pages_in_use();          // pages held by modules
void fail_register_chrdev(int err);  // next register_chrdev returns err

// ---- process state
void set_signal_pending(bool pending);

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
// Address of a symbol of a loaded module (its static state, for asserting).
void* symbol(const Loaded& m, const char* name);

// ---- character devices and the calls a user process makes on them
bool chrdev_registered(unsigned major, std::string* name = nullptr);
long open(unsigned major, unsigned minor, file** out);
long ioctl(file* f, unsigned int request, unsigned long arg);
long close(file* f);

}  // namespace ksim

extern "C" {
// Ends the current system call as a hang (called by hardware models when
// a poll can never end, and by the lock code on a self-deadlock).
[[noreturn]] void ksim_hang(const char* why);
int ksim_irqs_disabled(void);
}
