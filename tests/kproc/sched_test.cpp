// Several callers in one kernel: each blocking primitive blocks only its
// own caller, the clock jumps to the next timer when nobody can run, and
// signals, hangs and the interrupt and spinlock rules hold per caller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "asm/ioctl.h"
#include "chipsim.h"
#include "kblock.h"
#include "ksim.h"

namespace {

// Runs several kernel calls at once against the kblock module and checks who sleeps, who wakes and
// how far the clock moves. A Caller carries one ioctl as a process of its own, while the test's
// direct requests run as another. Most tests start a Caller, settle() so that it reaches its wait,
// end the wait by a request, a timer or a signal, and join() for the result. Time is counted in
// jiffies of one millisecond: settle() leaves it alone, while sleep_ms() and a join() that has to
// wait for a timer move it on.
constexpr long kErestartsys = -512, kEnodev = -19, kEagain = -11;
constexpr int kSigint = 2, kSigkill = 9;
// 300000 ticks short of 2^32, which at one tick a millisecond is five minutes.
constexpr unsigned long kInitialJiffies = 0xfffb6c20UL;

// Gives each test a fresh kernel and chip with kblock loaded and one open node, f_, which all
// callers of the test share. Results are measured against start_, taken last, so loading and
// opening do not count.
class Callers : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    ASSERT_EQ(ksim::load(KBLOCK_MODULE, {"major_num=240"}, mod_), 0);
    ASSERT_EQ(ksim::open(240, 0, &f_), 0);
    // User memory that KB_STATS fills. Each such request overwrites it, so stats() hands out a
    // copy.
    stats_at_ = ksim::user_alloc(sizeof(kb_stats));
    start_ = ksim::jiffies();
  }
  void TearDown() override {
    // The node is closed before its module is unloaded. A test that closes the node itself sets f_
    // to null, so that it is not closed twice here.
    if (f_) ksim::close(f_);
    if (mod_.handle) ksim::unload(mod_, ksim::hung());
  }
  long req(unsigned int r, unsigned long arg = 0) { return ksim::ioctl(f_, r, arg); }
  // Packs a request for a Caller to run later. The lambda holds the request and argument by value
  // but reads f_ through this when it runs, so the node has to stay open until then.
  std::function<long()> call(unsigned int r, unsigned long arg = 0) {
    return [this, r, arg] { return ksim::ioctl(f_, r, arg); };
  }
  // The snapshot comes from a request of the test's own, so it can be taken while other callers
  // sleep.
  kb_stats stats() {
    EXPECT_EQ(req(KB_STATS, stats_at_), 0);
    kb_stats s;
    std::memcpy(&s, ksim::user_mem(stats_at_, sizeof s), sizeof s);
    return s;
  }
  // Kernel time in jiffies since the test began.
  long elapsed() { return long(ksim::jiffies() - start_); }

  ksim::Loaded mod_;
  file* f_ = nullptr;
  ksim::uaddr stats_at_ = 0;
  unsigned long start_ = 0;
};

TEST(Clock, StartsFiveMinutesBeforeTheWrapAndFollowsTheChip) {
  ksim::reset();
  chipsim::reset();
  EXPECT_EQ(ksim::jiffies(), kInitialJiffies);
  // 7.999 ms has not completed the eighth tick, so jiffies shows 7 while now_ns keeps the
  // fraction.
  chipsim::advance(7 * chipsim::kMs + 999 * chipsim::kUs);
  EXPECT_EQ(ksim::jiffies(), kInitialJiffies + 7);
  EXPECT_EQ(ksim::now_ns(), 7999000u);
  chipsim::reset();  // the chip's clock starts again; the kernel's goes on
  EXPECT_EQ(ksim::jiffies(), kInitialJiffies + 7);
  chipsim::advance(chipsim::kMs);
  EXPECT_EQ(ksim::jiffies(), kInitialJiffies + 8);
}

TEST_F(Callers, ACompletionWaitBlocksOnlyItsCaller) {
  ksim::Caller waiter(call(KB_WAIT));
  ksim::settle();
  EXPECT_TRUE(waiter.asleep());
  EXPECT_EQ(stats().waiters, 1);
  // The test's own calls and another caller's run meanwhile.
  ksim::Caller other(call(KB_MSLEEP, 30));
  // msleep adds one jiffy to the time asked for, hence 31 for 30. The clock moved that far with
  // the waiter still asleep.
  EXPECT_EQ(other.join(), 31);
  EXPECT_FALSE(waiter.done());
  EXPECT_EQ(req(KB_COMPLETE), 0);
  EXPECT_EQ(waiter.join(), 0);
  EXPECT_EQ(stats().waiters, 0);
}

TEST_F(Callers, ATimerCompletesTheWaitAfterTheVirtualTimeItAskedFor) {
  auto real = std::chrono::steady_clock::now();
  ASSERT_EQ(req(KB_ARM, 5000), 0);
  ksim::Caller waiter(call(KB_WAIT));
  EXPECT_EQ(waiter.join(), 0);
  kb_stats s = stats();
  // fire_jiffies has 32 bits, so start_ is cut to the same width before subtracting; the unsigned
  // difference then stays right even across the wrap.
  EXPECT_EQ(long(s.fire_jiffies - (unsigned)start_), 5000);
  EXPECT_EQ(elapsed(), 5000);
  EXPECT_EQ(s.fire_pid, 0) << "the timer ran in the idle processor's softirq";
  EXPECT_EQ(s.fire_in_softirq, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(2)) << "waits cost no real time";
}

TEST_F(Callers, TimedWaitsReturnWhatIsLeft) {
  struct Row {
    const char* what;
    unsigned int request;
    unsigned long arg;
    long complete_after;  // jiffies; -1: never
    long result;
    long elapsed;
  };
  // The timed waits return the jiffies left, or 0 when time ran out: a completion armed 40 jiffies
  // into a wait of 100 leaves 60, with 40 elapsed. The msleep rows return the time taken instead,
  // so there result and elapsed agree.
  const Row rows[] = {
      {"completion, time runs out", KB_WAIT_TIMEOUT, 100, -1, 0, 100},
      {"completion, done in time", KB_WAIT_TIMEOUT, 100, 40, 60, 40},
      {"msleep(10) is 11 ticks", KB_MSLEEP, 10, -1, 11, 11},
      {"msleep(0) is one tick", KB_MSLEEP, 0, -1, 1, 1},
      {"schedule_timeout runs out", KB_TIMEOUT_INTR, 25, -1, 0, 25},
      {"wait_event_timeout runs out", KB_WAIT_EVENT_TIMEOUT, 70, -1, 0, 70},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The rows run in one kernel whose clock goes on, so each row measures from its own start.
    unsigned long t0 = ksim::jiffies();
    if (r.complete_after >= 0) {
      ASSERT_EQ(req(KB_ARM, r.complete_after), 0);
    }
    ksim::Caller c(call(r.request, r.arg));
    EXPECT_EQ(c.join(), r.result);
    EXPECT_EQ(long(ksim::jiffies() - t0), r.elapsed);
  }
}

TEST_F(Callers, ASelfArmingTimerRunsEveryPeriodUntilStopped) {
  ASSERT_EQ(req(KB_PERIODIC, 200), 0);
  // Runs fall at 200, 400, 600, 800 and 1000, and the tick at the end of the sleep is included. At
  // 1199 the count is still 5, and one more millisecond brings the sixth.
  ksim::sleep_ms(1000);
  EXPECT_EQ(stats().timer_runs, 5u);
  ksim::sleep_ms(199);
  EXPECT_EQ(stats().timer_runs, 5u);
  ksim::sleep_ms(1);
  EXPECT_EQ(stats().timer_runs, 6u);
  EXPECT_EQ(req(KB_STOP), 1) << "del_timer_sync found the re-armed timer pending";
  EXPECT_EQ(req(KB_STOP), 0);
  ksim::sleep_ms(1000);
  EXPECT_EQ(stats().timer_runs, 6u);
  EXPECT_EQ(ksim::timers_pending(), 0);
}

TEST_F(Callers, AJoinEndsWhenTheCallIsDoneWhileAPeriodicTimerRuns) {
  ASSERT_EQ(req(KB_PERIODIC, 200), 0);
  ksim::Caller quick(call(KB_MSLEEP, 10));
  ksim::settle();
  // The join must stop the clock at 11, when the call returns, and not run on to the periodic
  // timer's first expiry at 200.
  EXPECT_EQ(quick.join(), 11);
  EXPECT_EQ(elapsed(), 11);
  EXPECT_EQ(quick.join(), 11) << "a second join of a finished call returns at once";
  EXPECT_EQ(elapsed(), 11);
  ksim::Caller done(call(KB_STATS, stats_at_));
  ksim::settle();
  ksim::sleep_ms(300);
  EXPECT_EQ(done.join(), 0) << "joined after the call had ended";
  // 11 from the first call and 300 from sleep_ms; joining the finished call adds nothing.
  EXPECT_EQ(elapsed(), 311);
  EXPECT_EQ(req(KB_STOP), 1);
}

TEST_F(Callers, ModTimerSaysWhetherTheTimerWasPendingAndAddTimerOfAPendingOneIsABug) {
  EXPECT_EQ(req(KB_ARM, 100), 0);
  EXPECT_EQ(req(KB_ARM, 100), 1) << "the same expiry: still pending";
  EXPECT_EQ(req(KB_ARM, 50), 1);
  ksim::sleep_ms(50);
  EXPECT_EQ(stats().timer_runs, 1u) << "re-armed earlier, it fired at 50";
  EXPECT_EQ(req(KB_STOP), 0);
  // The timer fired at 50 and now is still 50, so the new expiry equals the old one. An equal
  // expiry may be skipped for a pending timer, but this one has to be queued again or it would
  // never run.
  EXPECT_EQ(req(KB_ARM, 0), 0) << "the expiry it had, not pending: armed afresh";
  EXPECT_EQ(ksim::timers_pending(), 1);
  ksim::sleep_ms(5);
  EXPECT_EQ(stats().timer_runs, 2u);
  EXPECT_EQ(long(stats().fire_jiffies - (unsigned)start_), 51) << "armed for a tick already run: the next one";
  ksim::sleep_ms(10);  // ticks pass with no timer due
  // Now is 50 + 5 + 10 = 65, a tick that has already been handled, so the timer runs at 66.
  EXPECT_EQ(req(KB_ARM, 0), 0);
  ksim::sleep_ms(2);
  EXPECT_EQ(long(stats().fire_jiffies - (unsigned)start_), 66) << "at 65, the ticks that passed count as run";
  // The first add finds the timer idle and queues it; the second finds it pending, which ends the
  // call as a hang.
  EXPECT_EQ(req(KB_ADD, 10), 0);
  EXPECT_EQ(req(KB_ADD, 10), ksim::kHung);
  EXPECT_NE(ksim::hang_reason().find("add_timer: the timer is already pending"), std::string::npos);
}

TEST_F(Callers, ATimerReArmedForItsOwnTickRunsAgainAtTheNextOne) {
  ASSERT_EQ(req(KB_PERIODIC, 0), 0);
  ksim::sleep_ms(10);
  EXPECT_EQ(stats().timer_runs, 10u) << "armed for the tick it runs in: once at every tick, not again at once";
  EXPECT_EQ(req(KB_STOP), 1);
}

TEST_F(Callers, AMutexHeldAcrossASleepMakesTheNextCallerWaitItsTurn) {
  ksim::Caller holder(call(KB_LOCK_SLEEP, 50));
  // Lets the holder take the mutex and fall asleep first; otherwise the second caller might get
  // it.
  ksim::settle();
  ksim::Caller second(call(KB_LOCK));
  ksim::settle();
  EXPECT_TRUE(second.asleep());
  EXPECT_EQ(ksim::mutexes_held(), 1);
  EXPECT_EQ(holder.join(), 0);
  EXPECT_EQ(second.join(), 0);
  // msleep(50) takes 51 jiffies, and passing the mutex on adds none. KB_LOCK keeps the mutex after
  // its call returns, which is why the test has to unlock it below.
  EXPECT_EQ(elapsed(), 51);
  EXPECT_EQ(ksim::mutexes_held(), 1) << "the second caller holds it now";
  EXPECT_EQ(req(KB_UNLOCK), 0);
  EXPECT_EQ(ksim::mutexes_held(), 0);
}

TEST_F(Callers, ASignalEndsInterruptibleWaitsOnly) {
  // The test takes the mutex itself, so that on_mutex has something to wait for.
  ASSERT_EQ(req(KB_LOCK), 0);
  ksim::Caller on_mutex(call(KB_LOCK));
  ksim::Caller on_completion(call(KB_WAIT_INTR));
  ksim::Caller killable(call(KB_WAIT_KILLABLE));
  ksim::Caller uninterruptible(call(KB_WAIT));
  ksim::Caller on_event(call(KB_WAIT_EVENT, 1));
  ksim::Caller sleeping(call(KB_MSLEEP_INTR, 1000));
  ksim::settle();
  for (ksim::Caller* c : {&on_mutex, &on_completion, &killable, &uninterruptible, &on_event, &sleeping})
    c->signal(kSigint);
  EXPECT_EQ(on_mutex.join(), kErestartsys) << "mutex_lock_interruptible gave -EINTR";
  EXPECT_EQ(on_completion.join(), kErestartsys);
  EXPECT_EQ(on_event.join(), kErestartsys);
  // The sleep was set for 1000 + 1 jiffies and the signal came before any tick, so all 1001 are
  // left.
  EXPECT_EQ(sleeping.join(), 1001) << "msleep_interruptible: the milliseconds left";
  ksim::settle();
  EXPECT_TRUE(killable.asleep()) << "SIGINT does not end a killable wait";
  EXPECT_TRUE(uninterruptible.asleep());
  killable.signal(kSigkill);
  EXPECT_EQ(killable.join(), kErestartsys);
  ksim::settle();
  EXPECT_TRUE(uninterruptible.asleep());
  EXPECT_EQ(elapsed(), 0) << "nobody's wait needed the clock";
  // A single completion is enough: the signalled waiters have left the queue, so it reaches the
  // one that remains.
  EXPECT_EQ(req(KB_COMPLETE), 0);
  EXPECT_EQ(uninterruptible.join(), 0);
  EXPECT_EQ(stats().waiters, 0);
  EXPECT_EQ(req(KB_UNLOCK), 0);
  {
    ksim::Caller done_normally(call(KB_WAIT_KILLABLE));
    ksim::settle();
    EXPECT_EQ(req(KB_COMPLETE), 0);
    EXPECT_EQ(done_normally.join(), 0);
  }
}

TEST_F(Callers, ASignalPendingBeforeTheWaitEndsItAtOnceButAFreeMutexIsStillTaken) {
  // Marks the test's own process, whose direct requests follow. Nothing has been completed, so the
  // first of them would have to sleep and gives up instead.
  ksim::set_signal_pending(true);
  EXPECT_EQ(req(KB_WAIT_INTR), kErestartsys);
  EXPECT_EQ(req(KB_LOCK), 0) << "2.6.32 takes a free mutex whatever is pending";
  EXPECT_EQ(req(KB_UNLOCK), 0);
  ksim::set_signal_pending(false);
}

TEST_F(Callers, CompleteWakesOneWaiterAndCompleteAllEveryOne) {
  ksim::Caller a(call(KB_WAIT));
  // Settling after each start fixes the queue order as a, b, c, on which the check of who wakes
  // first depends.
  ksim::settle();
  ksim::Caller b(call(KB_WAIT));
  ksim::settle();
  ksim::Caller c(call(KB_WAIT));
  ksim::settle();
  EXPECT_EQ(req(KB_COMPLETE), 0);
  ksim::settle();
  int done = a.done() + b.done() + c.done();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(a.done()) << "waiters go in the order they came";
  EXPECT_EQ(req(KB_COMPLETE_ALL), 0);
  EXPECT_EQ(b.join(), 0);
  EXPECT_EQ(c.join(), 0);
  EXPECT_EQ(req(KB_WAIT), 0) << "complete_all lets later waits through too";
}

TEST_F(Callers, WakeUpAllReachesEveryWaiterWhoseConditionHolds) {
  ksim::Caller one(call(KB_WAIT_EVENT, 1)), two(call(KB_WAIT_EVENT, 2));
  ksim::settle();
  // Both waiters are woken, and each checks its own condition again: level 1 satisfies the first
  // but not the second, which needs 2.
  EXPECT_EQ(req(KB_SET_LEVEL, 1), 0);
  EXPECT_EQ(one.join(), 0);
  ksim::settle();
  EXPECT_TRUE(two.asleep()) << "woken, its condition still false, asleep again";
  EXPECT_EQ(req(KB_SET_LEVEL, 2), 0);
  EXPECT_EQ(two.join(), 0);
}

TEST_F(Callers, SleepingInAtomicContextEndsOnlyThatCallAsAHang) {
  struct Row {
    unsigned int request;
    const char* reason;
  };
  const Row rows[] = {{KB_SLEEP_LOCKED, "with a spinlock held"}, {KB_SLEEP_IRQOFF, "with interrupts off"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    // The test framework calls these once per test, but a hang spoils the kernel, so each row gets
    // a new one. The callers of the row before are gone by now, as they are local to the loop
    // body.
    TearDown();
    SetUp();
    ksim::Caller waiter(call(KB_WAIT));
    ksim::settle();
    ksim::Caller bad(call(r.request));
    EXPECT_EQ(bad.join(), ksim::kHung);
    EXPECT_NE(ksim::hang_reason().find(r.reason), std::string::npos) << ksim::hang_reason();
    EXPECT_FALSE(waiter.done());
    EXPECT_TRUE(waiter.asleep()) << "the other caller's sleep is untouched";
    // The box is broken from here on; the test only lets the waiter go.
    EXPECT_NE(ksim::log().find("BUG: system hung"), std::string::npos);
  }
}

TEST_F(Callers, ASleepThatNothingCanEndEndsAsAHangAndLeavesNoWaiterBehind) {
  ksim::Caller waiter(call(KB_WAIT));
  // No timer is armed and no other caller could complete it, so the join reports a hang instead of
  // waiting.
  EXPECT_EQ(waiter.join(), ksim::kHung);
  EXPECT_NE(ksim::hang_reason().find("sleeps for ever"), std::string::npos) << ksim::hang_reason();
  // With no sleeper left to take it, this completion stays counted. The next wait uses it up and
  // returns 0, and the one after that finds nothing and hangs.
  EXPECT_EQ(req(KB_COMPLETE), 0) << "the completion's queue holds no trace of the ended call";
  EXPECT_EQ(req(KB_WAIT), 0);
  EXPECT_EQ(req(KB_WAIT), ksim::kHung) << "the test's own call too";
  EXPECT_FALSE(ksim::irqs_disabled());
  EXPECT_EQ(ksim::spinlocks_held(), 0);
}

TEST_F(Callers, ATimerFunctionThatSleepsOrWaitsForItselfEndsAsAHangOfItsOwn) {
  struct Row {
    unsigned int request;
    const char* reason;
  };
  const Row rows[] = {{KB_TIMER_SLEEPS, "sleeping in a timer function"},
                      {KB_TIMER_SELF_SYNC, "waits for itself"},
                      {KB_TIMER_IRQ_OFF, "returned with interrupts off"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    TearDown();
    SetUp();
    // The timer function runs one tick in. If it gets as far as completing, 50 - 1 = 49 jiffies
    // are left; if it is stopped earlier, the wait runs its full 50 and returns 0.
    ksim::Caller waiter(call(KB_WAIT_TIMEOUT, 50));
    ksim::settle();
    ASSERT_EQ(req(r.request), 0);
    // The irq-off function completed before it returned; the others' bug
    // came first, and the waiter's own timer ends its wait.
    EXPECT_EQ(waiter.join(), r.request == KB_TIMER_IRQ_OFF ? 49 : 0);
    EXPECT_NE(ksim::hang_reason().find(r.reason), std::string::npos) << ksim::hang_reason();
    EXPECT_EQ(stats().timer_runs, 1u);
    EXPECT_EQ(stats().completions, r.request == KB_TIMER_IRQ_OFF ? 1u : 0u) << "the timer function ended at the bug";
  }
}

TEST_F(Callers, ATimerDueInABusyWaitRunsThereUnlessInterruptsOrBottomHalvesAreOff) {
  ASSERT_EQ(req(KB_ARM, 3), 0);
  // A busy wait of 10000 microseconds spans ten ticks, so the timer falls due in the middle of it,
  // at the third.
  ksim::Caller on(call(KB_UDELAY, 10000));
  EXPECT_EQ(on.join(), 0);
  kb_stats s = stats();
  EXPECT_EQ(long(s.fire_jiffies - (unsigned)start_), 3);
  EXPECT_EQ(s.fire_pid, on.pid()) << "the softirq ran on the busy caller's time";

  // The clock has moved on, so the delay is measured from here. The timer is due at 3 but cannot
  // run before interrupts return at 10.
  unsigned long t0 = ksim::jiffies();
  ASSERT_EQ(req(KB_ARM, 3), 0);
  EXPECT_EQ(req(KB_UDELAY_IRQOFF, 10000), 0);
  EXPECT_EQ(long(stats().fire_jiffies - (unsigned)t0), 10) << "taken when interrupts came back on";

  t0 = ksim::jiffies();
  ASSERT_EQ(req(KB_ARM, 3), 0);
  // Two runs came from the parts above, so a result of 2 means the third had not happened yet; the
  // statistics afterwards show 3.
  EXPECT_EQ(req(KB_LOCK_BH_UDELAY, 10000), 2) << "not yet run at spin_unlock_bh";
  EXPECT_EQ(stats().timer_runs, 3u);
  EXPECT_EQ(long(stats().fire_jiffies - (unsigned)t0), 10);
}

TEST_F(Callers, ABusyWaitingCallerGivesTheProcessorToAWokenOneAtTheNextTick) {
  ksim::Caller sleeper(call(KB_MSLEEP, 2));
  ksim::settle();
  ksim::Caller busy(call(KB_UDELAY, 5000));
  EXPECT_EQ(busy.join(), 0);
  // Were the processor kept until the busy wait ended, this would be 5.
  EXPECT_EQ(sleeper.join(), 3) << "back from msleep(2) at its third tick, not after the busy wait";
}

TEST_F(Callers, ASleepThatOnlyAPeriodicTimerSeesThroughEndsAsAHangAfterADay) {
  ASSERT_EQ(req(KB_PERIODIC, 200), 0);
  ksim::Caller waiter(call(KB_WAIT));
  EXPECT_EQ(waiter.join(), ksim::kHung);
  EXPECT_NE(ksim::hang_reason().find("sleeps for ever"), std::string::npos);
  // The timer keeps giving the clock somewhere to jump, so the sleep is ended by a limit on
  // virtual time: 86,400,000 jiffies, with two periods of 200 allowed on top.
  EXPECT_GE(elapsed(), 24L * 3600 * 1000);
  EXPECT_LT(elapsed(), 24L * 3600 * 1000 + 400);
  EXPECT_EQ(req(KB_STOP), 1);
}

TEST_F(Callers, AModuleUnloadedWithItsTimerArmedLosesTheTimerAndTheKernelSaysSo) {
  ASSERT_EQ(ksim::close(f_), 0);
  f_ = nullptr;
  ASSERT_EQ(ksim::unload(mod_), 0);
  // The fixture's module is replaced by one loaded with careless=1, which goes away with its timer
  // still armed.
  ASSERT_EQ(ksim::load(KBLOCK_MODULE, {"major_num=240", "careless=1"}, mod_), 0);
  ASSERT_EQ(ksim::open(240, 0, &f_), 0);
  ASSERT_EQ(req(KB_PERIODIC, 10), 0);
  ASSERT_EQ(ksim::close(f_), 0);
  f_ = nullptr;
  ASSERT_EQ(ksim::unload(mod_), 0);
  EXPECT_EQ(ksim::timers_pending(), 0);
  EXPECT_NE(ksim::log().find("<3>BUG: module kblock unloaded with 1 timer(s) pending"), std::string::npos)
      << ksim::log();
  // Ten periods of the lost timer: had it stayed queued, its function would be called after the
  // unload.
  ksim::sleep_ms(100);  // no tick runs the module's gone code
}

}  // namespace
