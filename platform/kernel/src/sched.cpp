// The one processor of the kernel stand-in and the tasks that take turns
// on it: every caller is a thread of its own, and only the thread whose
// task holds the processor runs kernel code. A task gives the processor
// up when it sleeps (schedule) or leaves the kernel; the next task of
// the run queue (in the order they were woken) takes it. When no task
// can run and nothing in user space holds the clock, the virtual clock
// jumps to the next timer and the timer softirq runs.
#include "sched.hpp"

#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ksim.h"
#include "ksim_glue.h"

namespace ksim::detail {
namespace {

constexpr std::uint64_t kPsPerJiffy = 1000000000ULL;           // HZ 1000
constexpr unsigned long long kInitialJiffies = 0xfffb6c20ULL;  // -300 s of 32-bit jiffies

struct Sched {
  Sched() { idle.ts = ksim_task_alloc(0, "swapper", &idle); }
  std::mutex m;
  std::condition_variable cv;
  Task* owner = nullptr;
  std::deque<Task*> runq;
  std::vector<Task*> tasks;
  Task idle;  // the processor's own context: the timer softirq between tasks
  int holds = 0;
  int next_pid = 1;
  // clock
  std::uint64_t kt = 0;        // kernel time, ps since boot
  std::uint64_t src_last = 0;  // the source's reading at the last sync
  std::uint64_t (*src_now)() = nullptr;
  void (*src_advance)(std::uint64_t) = nullptr;
  bool jumping = false;
  unsigned long preempted_at = 0;  // the tick of the last preemption
};

Sched& S() {
  static Sched s;
  return s;
}

thread_local Task* t_self = nullptr;            // this thread's task
thread_local task_struct* t_current = nullptr;  // current while this thread runs kernel code
thread_local bool t_on_cpu = false;             // this thread holds the processor
thread_local std::jmp_buf* t_jump = nullptr;    // where a hang of this thread's kernel code lands

struct SelfHolder {
  std::unique_ptr<Task> task;
  ~SelfHolder() {
    if (task) unregister_task(task.get());
  }
};
thread_local SelfHolder t_holder;

bool user_active(const Sched& s, const Task* except = nullptr) {
  for (const Task* t : s.tasks)
    if (t != except && t->at == At::User && t->counts) return true;
  return false;
}

// A test thread whose wait is over goes on.
bool a_wait_is_over(const Sched& s) {
  for (const Task* t : s.tasks)
    if (t->at == At::Waiting && t->waiting_for && (*t->waiting_for)()) return true;
  return false;
}

// A box program between its calls may call again.
bool someone_may_act(const Sched& s) {
  for (const Task* t : s.tasks)
    if (t->at == At::Outside) return true;
  return a_wait_is_over(s);
}

// A caller asleep in the kernel, or a test thread's sleep: without one
// the clock has no reason to move, however many timers re-arm
// themselves (box programs between their calls do not wait for it).
bool someone_waits_for_time(const Sched& s) {
  for (const Task* t : s.tasks) {
    if (t->at == At::Waiting && t->wake_at) return true;
    if (t->at == At::Kernel && !t->queued && s.owner != t && ksim_task_state(t->ts) != 0) return true;
  }
  return false;
}

std::uint64_t ticks_of(std::uint64_t kt) { return kt / kPsPerJiffy; }

// Brings kernel time up to the clock source (the chip's clock when one
// is registered). A source that went back (a chip reset) restarts from
// where it stands; kernel time never goes back.
void sync_clock_locked(Sched& s) {
  if (s.src_now) {
    std::uint64_t now = s.src_now();
    if (now >= s.src_last) s.kt += now - s.src_last;
    s.src_last = now;
  }
  ksim_jiffies_set(kInitialJiffies + ticks_of(s.kt));
}

void advance_clock_to(Sched& s, std::uint64_t target) {
  sync_clock_locked(s);
  if (target <= s.kt) return;
  std::uint64_t dt = target - s.kt;
  // With interrupts left off by a hung call the chip's watchdog would
  // fire: the chip's clock stays.
  if (s.src_advance && ksim_st.irq_on) {
    s.jumping = true;
    s.src_advance(dt);
    s.jumping = false;
    sync_clock_locked(s);
  }
  if (s.kt < target) s.kt = target;
  sync_clock_locked(s);
}

void give_cpu_locked(Sched& s) {
  s.owner = nullptr;
  if (!s.runq.empty()) {
    s.owner = s.runq.front();
    s.runq.pop_front();
  }
  s.cv.notify_all();
}

// The timer softirq on this thread, which holds the processor. A hang
// inside a timer function ends that function only.
void run_softirq() {
  std::jmp_buf jb;
  std::jmp_buf* outer = t_jump;
  int was_softirq = ksim_st.softirq;
  t_jump = &jb;
  if (setjmp(jb) != 0) {
    ksim_timers_abort();
    ksim_st.softirq = was_softirq;
    t_jump = outer;
    return;
  }
  ksim_st.softirq = 1;
  ksim_timers_run();
  ksim_st.softirq = was_softirq;
  t_jump = outer;
}

// Runs with the scheduler lock held by a thread that just gave up the
// processor or began to wait. Returns with the lock held.
void idle_locked(std::unique_lock<std::mutex>& lk) {
  Sched& s = S();
  // A day of kernel time with no caller running: a sleep that only timers
  // that never wake it (a periodic one) see through counts as endless.
  constexpr std::uint64_t kEndless = 24ULL * 3600 * 1000 * kPsPerJiffy;
  sync_clock_locked(s);
  const std::uint64_t stretch = s.kt;
  // Time stops as soon as a waiting test thread may go on: a periodic
  // timer would otherwise carry the clock on for ever.
  while (!s.owner && s.runq.empty() && s.holds == 0 && !user_active(s) && !a_wait_is_over(s) &&
         someone_waits_for_time(s)) {
    // The next event: a timer, or a test's user-space sleep.
    std::uint64_t user_wake = UINT64_MAX;
    for (Task* t : s.tasks)
      if (t->at == At::Waiting && t->wake_at) user_wake = std::min(user_wake, t->wake_at);
    s.owner = &s.idle;
    task_struct* saved = t_current;
    t_current = s.idle.ts;
    t_on_cpu = true;
    sync_clock_locked(s);
    long next = ksim_timers_next();
    bool event = false;
    if (next >= 0 || user_wake != UINT64_MAX) {
      std::uint64_t target = UINT64_MAX;
      if (next >= 0) target = (ticks_of(s.kt) + std::uint64_t(next)) * kPsPerJiffy;
      target = std::min(target, user_wake);
      advance_clock_to(s, target);
      lk.unlock();
      run_softirq();
      lk.lock();
      event = true;
    }
    t_on_cpu = false;
    t_current = saved;
    s.owner = nullptr;
    for (Task* t : s.tasks)
      if (t->at == At::Waiting && t->wake_at && t->wake_at <= s.kt) {
        t->wake_at = 0;
        t->at = At::User;
      }
    bool endless = s.kt - stretch > kEndless;
    if ((!event || endless) && !someone_may_act(s)) {
      // Every task sleeps and nothing can wake one: each would sleep for
      // ever. Their calls end as hangs.
      for (Task* t : s.tasks)
        if (t->at == At::Kernel && !t->queued && ksim_task_state(t->ts) != 0) {
          t->hang_on_wake = true;
          t->queued = true;
          s.runq.push_back(t);
        }
      if (s.runq.empty()) break;
    }
    if (!s.runq.empty()) {
      give_cpu_locked(s);
      return;
    }
    if (!event || endless) break;
  }
  s.cv.notify_all();
}

void acquire_cpu_locked(std::unique_lock<std::mutex>& lk, Task* t) {
  Sched& s = S();
  if (!s.owner && s.runq.empty()) {
    s.owner = t;
  } else if (s.owner != t) {
    if (!t->queued) {
      t->queued = true;
      s.runq.push_back(t);
    }
    s.cv.wait(lk, [&] { return s.owner == t; });
  }
  t->queued = false;
  t_on_cpu = true;
}

Task* self() {
  if (!t_self) {
    t_holder.task = std::make_unique<Task>();
    Task* t = t_holder.task.get();
    init_task(t, "ksim", true);
    register_task(t);
    t_self = t;
  }
  return t_self;
}

}  // namespace

void init_task(Task* t, const std::string& name, bool counts) {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  t->counts = counts;
  t->at = counts ? At::User : At::Outside;
  t->ts = ksim_task_alloc(s.next_pid++, name.c_str(), t);
}

void register_task(Task* t) {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  s.tasks.push_back(t);
}

void unregister_task(Task* t) {
  Sched& s = S();
  {
    std::unique_lock<std::mutex> lk(s.m);
    std::erase(s.tasks, t);
    if (s.owner == t) give_cpu_locked(s);
    idle_locked(lk);
    s.cv.notify_all();
  }
  if (t->ts) ksim_task_free(t->ts);
  t->ts = nullptr;
}

void bind_thread(Task* t) { t_self = t; }

void set_counts(bool counts) {
  Task* t = self();
  Sched& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  t->counts = counts;
  if (t->at == At::User && !counts) t->at = At::Outside;
  if (t->at == At::Outside && counts) t->at = At::User;
  idle_locked(lk);
}

Task* current_task() { return self(); }

void enter_kernel() {
  Task* t = self();
  Sched& s = S();
  {
    std::unique_lock<std::mutex> lk(s.m);
    t->at = At::Kernel;
    acquire_cpu_locked(lk, t);
  }
  t_current = t->ts;
  ksim_softirq_poll();
}

void leave_kernel(At to) {
  Task* t = self();
  Sched& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  if (to == At::User && !t->counts) to = At::Outside;
  t->at = to;
  t_on_cpu = false;
  t_current = nullptr;
  if (s.owner == t) give_cpu_locked(s);
  idle_locked(lk);
}

bool on_cpu() { return t_on_cpu; }

std::jmp_buf* swap_jump(std::jmp_buf* jb) {
  std::jmp_buf* old = t_jump;
  t_jump = jb;
  return old;
}

std::jmp_buf* jump() { return t_jump; }

void wait_until(const std::function<bool()>& done, std::uint64_t wake_at) {
  Task* t = self();
  Sched& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  At was = t->at;
  t->at = At::Waiting;
  t->wake_at = wake_at;
  t->waiting_for = &done;
  idle_locked(lk);
  s.cv.wait(lk, [&] {
    if (done()) return true;
    if (wake_at && t->at == At::User) return true;
    // Nothing runs and nothing is due: time must move, or nobody wakes.
    if (!s.owner && s.runq.empty() && s.holds == 0 && !user_active(s)) {
      idle_locked(lk);
      return done() || (wake_at && t->at == At::User);
    }
    return false;
  });
  t->wake_at = 0;
  t->waiting_for = nullptr;
  t->at = was;
  s.cv.notify_all();
}

void settle() {
  Task* t = self();
  Sched& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  At was = t->at;
  t->at = At::Waiting;
  s.holds++;
  s.cv.wait(lk, [&] { return !s.owner && s.runq.empty() && !user_active(s, t); });
  s.holds--;
  t->at = was;
}

void mark_done(Task* t) {
  Sched& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  t->at = At::Done;
  if (s.owner == t) give_cpu_locked(s);
  idle_locked(lk);
  s.cv.notify_all();
}

bool is_done(const Task* t) { return t->at == At::Done; }

bool is_asleep(const Task* t) {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  return t->at == At::Kernel && s.owner != t && !t->queued;
}

void notify() {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  s.cv.notify_all();
}

std::uint64_t now_ps() {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  sync_clock_locked(s);
  return s.kt;
}

void reset_sched() {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  for (Task* t : s.tasks)
    if (t->at == At::Kernel || t->at == At::Waiting)
      throw std::logic_error("ksim::reset while a caller is inside the kernel");
  s.runq.clear();
  s.kt = 0;
  s.preempted_at = kInitialJiffies - 1;
  s.src_last = s.src_now ? s.src_now() : 0;
  ksim_timers_reset(kInitialJiffies);
  for (Task* t : s.tasks) {
    ksim_task_unwind(t->ts);
    ksim_task_clear_signals(t->ts);
    t->hang_on_wake = false;
  }
}

void set_clock_source(std::uint64_t (*now)(), void (*advance)(std::uint64_t)) {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  sync_clock_locked(s);
  s.src_now = now;
  s.src_advance = advance;
  s.src_last = now ? now() : 0;
}

}  // namespace ksim::detail

using namespace ksim::detail;

extern "C" {

struct task_struct* ksim_sched_current(void) {
  if (t_current) return t_current;
  return self()->ts;
}

void ksim_sched_switch(struct task_struct* ts) {
  Task* t = static_cast<Task*>(ksim_task_owner(ts));
  Sched& s = S();
  bool implicit = !t_on_cpu;  // kernel code called outside a system call
  std::unique_lock<std::mutex> lk(s.m);
  if (implicit) {
    t->at = At::Kernel;
    acquire_cpu_locked(lk, t);
  }
  if (ksim_task_state(ts) == 0) {
    // Still runnable: the others that are runnable go first.
    if (!s.runq.empty()) {
      t->queued = true;
      s.runq.push_back(t);
      give_cpu_locked(s);
      s.cv.wait(lk, [&] { return s.owner == t; });
      t->queued = false;
    }
  } else {
    t_on_cpu = false;
    give_cpu_locked(s);
    idle_locked(lk);
    s.cv.wait(lk, [&] { return s.owner == t; });
    t->queued = false;
    t_on_cpu = true;
  }
  sync_clock_locked(s);
  bool hang = t->hang_on_wake;
  t->hang_on_wake = false;
  if (implicit) {
    t->at = t->counts ? At::User : At::Outside;
    t_on_cpu = false;
    give_cpu_locked(s);
  }
  lk.unlock();
  t_current = ts;
  if (hang) {
    ksim_task_unwind(ts);
    ksim_hang("the caller sleeps for ever: nothing is left that could wake it");
  }
  if (!implicit) ksim_softirq_poll();
}

void ksim_sched_enqueue(struct task_struct* ts) {
  Task* t = static_cast<Task*>(ksim_task_owner(ts));
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  if (s.owner == t || t->queued || t == &s.idle) return;
  if (t->at != At::Kernel) return;
  t->queued = true;
  s.runq.push_back(t);
}

void ksim_clock_sync(void) {
  Sched& s = S();
  std::lock_guard<std::mutex> lk(s.m);
  sync_clock_locked(s);
}

void ksim_softirq_poll(void) {
  if (!t_on_cpu) return;
  ksim_clock_sync();
  if (!ksim_st.irq_on || ksim_st.bh || ksim_st.softirq) return;
  if (ksim_timers_next() != 0) return;
  run_softirq();
}

// The chip's clock moved (a busy wait): the tick it reached is taken at
// once where the processor may take it, and the kernel being
// preemptible, a caller that busy-waits with nothing held gives the
// processor to the runnable callers once a tick.
void ksim_clock_tick(void) {
  Sched& s = S();
  if (s.jumping) return;
  ksim_softirq_poll();
  if (!t_on_cpu || !t_self || !ksim_st.irq_on || ksim_st.bh || ksim_st.softirq || ksim_st.spins) return;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (s.owner != t_self || s.runq.empty() || jiffies == s.preempted_at) return;
    s.preempted_at = jiffies;
  }
  ksim_sched_switch(t_self->ts);
}

}  // extern "C"
