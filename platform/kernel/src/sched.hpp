// Inside the stand-in library: the tasks (callers) and the one processor
// they share (sched.cpp).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>

struct task_struct;

namespace ksim {
struct UserMemory;
}

namespace ksim::detail {

// Where a task is: running user code (holds the virtual clock when it
// counts), inside the kernel (running, runnable or asleep), waiting in
// the harness (join, settle, a user-space sleep), outside the kernel
// without holding the clock (a box program between its system calls), or
// finished.
enum class At { User, Kernel, Waiting, Outside, Done };

struct Task {
  task_struct* ts = nullptr;
  At at = At::User;
  bool counts = true;
  bool queued = false;  // on the run queue
  bool hang_on_wake = false;
  std::uint64_t wake_at = 0;                           // a user-space sleep ends at this kernel time (ps)
  const std::function<bool()>* waiting_for = nullptr;  // what a Waiting task waits for
  UserMemory* user = nullptr;                          // a box program's memory
};

void init_task(Task* t, const std::string& name, bool counts);
void register_task(Task* t);
void unregister_task(Task* t);
void bind_thread(Task* t);
Task* current_task();
void set_counts(bool counts);

// A system call: the processor is taken on entry and given up on exit.
void enter_kernel();
void leave_kernel(At to);
bool on_cpu();
std::jmp_buf* swap_jump(std::jmp_buf* jb);
std::jmp_buf* jump();

// The calling thread waits (the clock may run) until done() or, with
// wake_at, until kernel time reaches it.
void wait_until(const std::function<bool()>& done, std::uint64_t wake_at);
void settle();
void mark_done(Task* t);
bool is_done(const Task* t);
bool is_asleep(const Task* t);
void notify();

std::uint64_t now_ps();
void reset_sched();
void set_clock_source(std::uint64_t (*now)(), void (*advance)(std::uint64_t));

}  // namespace ksim::detail
