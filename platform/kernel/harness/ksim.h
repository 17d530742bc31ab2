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
}
