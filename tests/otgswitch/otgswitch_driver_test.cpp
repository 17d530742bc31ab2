// The otgswitch module in the kernel stand-in, on the simulated chip's OTG
// block: load and its failures, the roles the timer decides as cables
// come and go, VBUS, the request's answers and waits, and the unload with
// callers inside and descriptors open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chipsim.h"
#include "ksim.h"
#include "usbotg.h"

namespace {

using chipsim::kMs;
using chipsim::OtgCable;
using chipsim::UsbOtg;

// Runs the otgswitch module against simulated time, so waits can be checked to the exact jiffy.
// The fixture resets the kernel and the chip, loads the module, and offers two ways to ask:
// state_of for an answer expected at once, and wait_on for a request that sleeps on a caller of
// its own. Cables are changed with plug or plug_at, the module's timer run notices them, and the
// tests compare the answer, the log, the pin level and the time that passed. Timings are counted
// from loaded_at, since runs fall on multiples of 200 jiffies after the load unless a re-check
// shifts them.
constexpr unsigned kMajor = 300;
constexpr unsigned int kGetState = 0x40052c00;
constexpr long kEfault = -14, kErestartsys = -512, kEio = -5, kEbusy = -16;
constexpr int kSigint = 2;
// Written into the answer's memory before a request, so a test can tell "nothing was stored" from
// any real answer.
constexpr int kUntouched = 0x5a5a5a5a;
// -1 is the answer while no run has decided a role yet, 3 means the driver is going away, and 4
// means six runs passed without a change.
constexpr int kNoState = -1, kHost = 0, kIdle = 1, kDevice = 2, kExit = 3, kTimeout = 4;

// Tests compare the whole log with this text, so the mixed line ends matter: most lines end in
// \r\n, but the one before "And BTW" ends in \n\n.
std::string banner(int gpio) {
  return "otgswitch: init_module ()\r\n"
         "The major device number is 300.\r\n"
         "If you want to talk to the device driver,\r\n"
         "you'll have to create a device file.\r\n"
         "I suggest you use:\r\n\r\n"
         "linux$ mknod /dev/otgswitch c 300 0\r\n\r\n"
         "The device file name is important, because\r\n"
         "the ioctl program assumes that's the\r\n"
         "file you'll use.\n\n"
         "And BTW, this driver assumes that GPIO " +
         std::to_string(gpio) +
         " is used to control the USB VBUS line.\r\n"
         "high = VBUS power on, low = VBUS power off.\r\n";
}

// One GET_STATE request in the caller's own memory.
struct Request {
  ksim::uaddr at = 0;
  int state() const {
    int v;
    std::memcpy(&v, ksim::user_mem(at, sizeof v), sizeof v);
    return v;
  }
};

// Holds what a test must give back: the descriptors it opened and the loaded module. Tests that
// expect a failed load use a Loaded of their own, so mod stays as constructed and TearDown has
// nothing to unload.
class Otg : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    otg = &chipsim::usbotg_install();
  }
  void TearDown() override {
    // Descriptors are closed before the unload, because an unload waits for as long as one is
    // open.
    for (file* f : files)
      if (f) ksim::close(f);
    if (mod.handle) ksim::unload(mod, ksim::hung());
  }
  void load(std::vector<std::string> params = {}) {
    ASSERT_EQ(ksim::load(OTGSWITCH_MODULE, params, mod), 0) << ksim::log();
    // Taken after the load has returned, because the bring-up alone takes 45 jiffies and the 200
    // jiffies to the first run count from its end. A failed ASSERT above leaves only this helper,
    // not the calling test.
    loaded_at = ksim::jiffies();
  }
  file* open() {
    file* f = nullptr;
    EXPECT_EQ(ksim::open(kMajor, 0, &f), 0);
    files.push_back(f);
    return f;
  }
  void close(file* f) {
    // The entry is nulled through the reference, not erased, so TearDown skips it and the file is
    // not closed twice.
    for (file*& g : files)
      if (g == f) g = nullptr;
    ksim::close(f);
  }
  static Request request() {
    Request r{ksim::user_alloc(sizeof(int))};
    std::memcpy(ksim::user_mem(r.at, sizeof kUntouched), &kUntouched, sizeof kUntouched);
    return r;
  }
  // Gives the raw result of the call and checks nothing, for tests that expect an error.
  static long ask(file* f, const Request& r) { return ksim::ioctl(f, kGetState, r.at); }
  // The answer of one request on f, which must succeed.
  static int state_of(file* f) {
    Request r = request();
    EXPECT_EQ(ask(f, r), 0);
    return r.state();
  }
  // A request that waits on a caller of its own; close_after ends it the
  // way the daemon ends after its last answer.
  struct Waiter {
    Request req;
    std::unique_ptr<ksim::Caller> caller;
    unsigned long started = 0, answered = 0;
    chipsim::ps_t answered_ps = 0;
    // Joins the caller the first time and keeps the result, so state() and waited() can be used in
    // either order and more than once.
    long result() {
      if (!joined) {
        res = caller->join();
        joined = true;
      }
      return res;
    }
    bool joined = false;
    long res = 0;
    int state() {
      EXPECT_EQ(result(), 0);
      return req.state();
    }
    long waited() {
      // The join must come first: the caller's thread writes answered, and before the join it may
      // still be 0.
      result();
      return long(answered - started);
    }
  };
  std::unique_ptr<Waiter> wait_on(file* f, bool close_after = false) {
    auto w = std::make_unique<Waiter>();
    w->req = request();
    w->started = ksim::jiffies();
    // The lambda keeps the bare pointer because w itself is handed back to the test. The Waiter
    // stays at the same address when the unique_ptr moves, but it must outlive the call.
    Waiter* raw = w.get();
    w->caller = std::make_unique<ksim::Caller>([this, f, raw, close_after] {
      long r = ask(f, raw->req);
      raw->answered = ksim::jiffies();
      raw->answered_ps = chipsim::now();
      if (close_after) close(f);
      return r;
    });
    // Lets the new caller reach its wait before the test goes on, so a cable plugged next is a
    // change during the wait, and asleep() can be checked straight away.
    ksim::settle();
    return w;
  }
  // The daemon's first two requests: -1 at once, then the first run's role.
  file* daemon_after_first_run(int role = kIdle) {
    // Call this right after load(), before the first run. Once a run has decided, the first
    // request answers with that role instead of -1, and the check for 200 jiffies would fail as
    // well.
    file* f = open();
    EXPECT_EQ(state_of(f), kNoState);
    EXPECT_EQ(wait_on(f)->state(), role);
    EXPECT_EQ(since_load(), 200);
    return f;
  }
  std::vector<std::string> mode_lines() const {
    std::vector<std::string> out;
    for (const std::string& l : ksim::log_lines())
      if (l.find(" mode (") != std::string::npos) out.push_back(l);
    return out;
  }
  // Jiffies since the load returned.
  long since_load() const { return long(ksim::jiffies() - loaded_at); }

  UsbOtg* otg = nullptr;
  ksim::Loaded mod;
  unsigned long loaded_at = 0;
  std::vector<file*> files;
};

// ---- load

TEST_F(Otg, LoadRegistersTheDeviceBringsUpTheBlockAndPrintsTheBanner) {
  unsigned long before = ksim::jiffies();
  load();
  EXPECT_EQ(ksim::log(), banner(11));
  std::string name;
  ASSERT_TRUE(ksim::chrdev_registered(kMajor, &name));
  EXPECT_EQ(name, "otgswitch");
  // These three writes are the whole bring-up, in this order; the gaps between them are checked
  // below.
  EXPECT_EQ(otg->control_writes(), (std::vector<std::uint32_t>{0x83, 0x02, 0x00}));
  EXPECT_TRUE(otg->up());
  ASSERT_EQ(otg->log.size(), 3u);
  EXPECT_EQ((otg->log[1].t - otg->log[0].t) / chipsim::kUs, 5000u) << "5 ms after the reset bit";
  EXPECT_EQ((otg->log[2].t - otg->log[1].t) / chipsim::kUs, 20000u);
  // The three pauses add up: 5 + 20 + 20 ms is 45 ms, and a jiffy is 1 ms here.
  EXPECT_EQ(long(ksim::jiffies() - before), 45);
  EXPECT_EQ((chipsim::now() - otg->log[2].t) / chipsim::kUs, 20000u) << "and 20 ms after the last step";
  EXPECT_EQ(ksim::timers_pending(), 1);
  // A level of -1 means the pin was not driven at all, which differs from 0, driven low.
  EXPECT_EQ(chipsim::gpio_output_level(11), -1) << "VBUS is not touched before the first run";
}

TEST_F(Otg, TheFirstRunComes200JiffiesAfterLoad) {
  load();
  // One jiffy short of the run: no line yet and the pin still undriven. The next millisecond
  // brings both, and idle drives the pin low instead of leaving it alone.
  ksim::sleep_ms(199);
  EXPECT_TRUE(mode_lines().empty());
  EXPECT_EQ(chipsim::gpio_output_level(11), -1);
  ksim::sleep_ms(1);
  EXPECT_EQ(mode_lines(), (std::vector<std::string>{"otgswitch: idle mode (00001100).\r"}));
  EXPECT_EQ(chipsim::gpio_output_level(11), 0);
}

TEST_F(Otg, TheVbusPinGivenOnTheLoadLineIsTheOneDrivenAndPrinted) {
  // SetUp has already installed the block with its supply on the default pin, so the chip is reset
  // and the block installed again on pin 7.
  chipsim::reset();
  otg = &chipsim::usbotg_install(7);
  otg->plug(OtgCable::Host);
  load({"usb_power_gpio=7"});
  EXPECT_EQ(ksim::log(), banner(7));
  ksim::sleep_ms(200);
  EXPECT_EQ(chipsim::gpio_output_level(7), 1);
  EXPECT_EQ(chipsim::gpio_output_level(11), -1);
  EXPECT_TRUE(otg->supply_on);
}

TEST_F(Otg, OnlyFourKibPagesLoad) {
  struct Row {
    int page_shift;
    std::string line;
  } rows[] = {
      {14, "Kernel/module page size mismatch (16384 vs. 4096).\n"},
      {16, "Kernel/module page size mismatch (65536 vs. 4096).\n"},
  };
  for (const Row& r : rows) {
    // Each row needs a fresh kernel and chip, since the log and the register accesses are compared
    // as a whole. The size in the line is 1 << page_shift: 14 gives 16384 and 16 gives 65536.
    ksim::reset();
    chipsim::reset();
    otg = &chipsim::usbotg_install();
    chipsim::board().page_shift = r.page_shift;
    ksim::Loaded m;
    EXPECT_EQ(ksim::load(OTGSWITCH_MODULE, {}, m), kEio);
    // The mismatch line is the entire log: the check comes before the banner, the registration and
    // any register access.
    EXPECT_EQ(ksim::log(), r.line);
    EXPECT_FALSE(ksim::chrdev_registered(kMajor));
    EXPECT_TRUE(otg->log.empty());
    EXPECT_EQ(ksim::timers_pending(), 0);
  }
}

TEST_F(Otg, AFailedRegistrationSkipsTheBringUpAndTheTimer) {
  ksim::fail_register_chrdev(kEbusy);
  ksim::Loaded m;
  EXPECT_EQ(ksim::load(OTGSWITCH_MODULE, {}, m), kEbusy);
  EXPECT_EQ(ksim::log(), "otgswitch: init_module ()\r\notgswitch: register_chrdev failed, -16\r\n");
  EXPECT_TRUE(otg->log.empty());
  EXPECT_EQ(ksim::timers_pending(), 0);
  // Five run periods pass, so a timer started in spite of the failure would have driven the pin by
  // now.
  ksim::sleep_ms(1000);
  EXPECT_EQ(chipsim::gpio_output_level(11), -1);
}

// ---- the request

TEST_F(Otg, TheFirstRequestAnswersAtOnceEvenBeforeTheFirstRunThenTheNextWaits) {
  load();
  file* f = open();
  EXPECT_EQ(state_of(f), kNoState);
  // No time has passed since the load, so the -1 came without a wait.
  EXPECT_EQ(since_load(), 0);
  auto w = wait_on(f);
  EXPECT_TRUE(w->caller->asleep());
  EXPECT_EQ(w->state(), kIdle);
  EXPECT_EQ(long(w->answered - loaded_at), 200) << "woken by the run that decided";
}

TEST_F(Otg, AProcessThatOpensLaterWaitsForTheNextChange) {
  load();
  file* first = daemon_after_first_run();
  close(first);
  file* f = open();
  // A new descriptor does not bring the immediate first answer back: that is given once per load,
  // not once per open.
  auto w = wait_on(f);
  otg->plug_at(chipsim::now() + 300 * kMs, OtgCable::Host);
  EXPECT_EQ(w->state(), kHost);
  // The wait starts at 200 and the plug comes at 500. The run at 400 sees no change and the one at
  // 600 reports it, so 600 - 200 = 400.
  EXPECT_EQ(w->waited(), 400) << "the run after the plug";
}

TEST_F(Otg, AChangeThatNobodyWaitedForIsReportedAtTheNextRequest) {
  load();
  file* f = daemon_after_first_run();
  otg->plug(OtgCable::Host);
  ksim::sleep_ms(300);  // decided at the run of 400 jiffies, nobody waiting
  // The idle line of the first run and the host line of the run at 400.
  EXPECT_EQ(mode_lines().size(), 2u);
  unsigned long t0 = ksim::jiffies();
  EXPECT_EQ(state_of(f), kHost);
  EXPECT_EQ(ksim::jiffies(), t0) << "at once";
  auto w = wait_on(f);
  EXPECT_TRUE(w->caller->asleep()) << "told once";
  EXPECT_EQ(w->state(), kTimeout);
  // A process that starts later is not told the role it already had.
  file* late = open();
  auto l = wait_on(late);
  EXPECT_TRUE(l->caller->asleep());
  otg->plug(OtgCable::None);
  EXPECT_EQ(l->state(), kIdle);
}

TEST_F(Otg, WithTheCableSteadyAWaitEndsWithFourAtTheSixthRun) {
  load();
  file* f = daemon_after_first_run();
  struct Row {
    long after_run;  // jiffies between the last run and the request
    // Six runs of 200 jiffies less the time already gone since the last run: 1200 - 1 = 1199, 1200
    // - 199 = 1001, 1200 - 100 = 1100.
    long waited;
  } rows[] = {{1, 1199}, {199, 1001}, {100, 1100}};
  for (const Row& r : rows) {
    // Runs fall every 200 jiffies from the load on.
    long to_run = (200 - since_load() % 200) % 200;
    ksim::sleep_ms(to_run + r.after_run);
    auto w = wait_on(f);
    EXPECT_EQ(w->state(), kTimeout) << r.after_run;
    EXPECT_EQ(w->waited(), r.waited) << r.after_run;
  }
  // A time-out is answered to the caller but leaves no line in the log; the one line is from the
  // first run.
  EXPECT_EQ(mode_lines().size(), 1u);
}

TEST_F(Otg, AChangeAtTheSixthRunIsReportedAsTheChange) {
  load();
  file* f = daemon_after_first_run();
  ksim::sleep_ms(1);
  auto w = wait_on(f);
  // The request is made at 201 and the plug comes at 1251. The runs at 400 to 1200 count five, and
  // the sixth, at 1400, finds both the count full and a new role. The role wins, after 1400 - 201
  // = 1199 jiffies.
  otg->plug_at(chipsim::now() + 1050 * kMs, OtgCable::Host);  // after the fifth run
  EXPECT_EQ(w->state(), kHost);
  EXPECT_EQ(w->waited(), 1199);
}

TEST_F(Otg, AnotherRequestNumberDoesNothing) {
  load();
  file* f = open();
  Request r = request();
  // Zero, then three numbers that differ from kGetState in a single hex digit. The call returns 0
  // for them, stores nothing and does not use up the first request.
  for (unsigned int n : {0u, 0x40042c00u, 0x80052c00u, 0x40052c01u})
    EXPECT_EQ(ksim::ioctl(f, n, r.at), 0) << std::hex << n;
  EXPECT_EQ(r.state(), kUntouched);
  EXPECT_EQ(state_of(f), kNoState) << "the first request is still to come";
}

TEST_F(Otg, AnUnwritableAnswerGivesEfaultWithTheMutexReleased) {
  load();
  file* f = open();
  Request r = request();
  ksim::user_fault(r.at, r.at + sizeof(int));
  // The failed copy still uses up the immediate first answer, which is why the next request below
  // sleeps. A mutex left held here would block every later caller.
  EXPECT_EQ(ask(f, r), kEfault);
  EXPECT_EQ(ksim::mutexes_held(), 0);
  ksim::clear_user_faults();
  auto w = wait_on(f);
  EXPECT_TRUE(w->caller->asleep()) << "the first request was served";
  EXPECT_EQ(w->state(), kIdle);

  // A fault after a wait: the woken caller releases the mutex too.
  Request bad = request();
  ksim::user_fault(bad.at, bad.at + sizeof(int));
  ksim::Caller c([&] { return ask(f, bad); });
  ksim::settle();
  otg->plug(OtgCable::Host);
  EXPECT_EQ(c.join(), kEfault);
  EXPECT_EQ(ksim::mutexes_held(), 0);
}

TEST_F(Otg, ASignalEndsTheWaitForTheMutexOnlyAndChangesNothing) {
  load();
  file* f = daemon_after_first_run();
  file* g = open();
  ksim::sleep_ms(1);
  auto holder = wait_on(f);
  ksim::sleep_ms(500);  // the holder has counted two runs
  auto second = wait_on(g);
  EXPECT_TRUE(second->caller->asleep());
  // The second caller sleeps on the mutex, not on the change, and that wait can be interrupted.
  second->caller->signal(kSigint);
  EXPECT_EQ(second->result(), kErestartsys);
  EXPECT_EQ(second->waited(), 0) << "the signal ended the wait at once";
  EXPECT_EQ(second->req.state(), kUntouched);
  EXPECT_EQ(holder->state(), kTimeout);
  // The holder began at 201 and the sixth run falls at 1400. Had the interrupted caller started
  // the count again at about 701, the sixth run would fall at 1800 and the wait would last 1599.
  EXPECT_EQ(holder->waited(), 1199) << "the interrupted caller reset no count";
}

TEST_F(Otg, CallersWaitTheirTurnAndEachWaitsAfresh) {
  load();
  file* f = daemon_after_first_run();
  file* g = open();
  auto a = wait_on(f);
  // b sleeps on the mutex that a holds while it waits, so its own wait for a change has not begun.
  auto b = wait_on(g);
  otg->plug_at(chipsim::now() + 100 * kMs, OtgCable::Host);
  EXPECT_EQ(a->state(), kHost);
  EXPECT_FALSE(b->caller->done());
  EXPECT_EQ(b->state(), kTimeout) << "the second caller's wait began after the change";
  // a is answered at 400 and gives up the mutex; b's six runs are then those at 600 to 1600.
  EXPECT_EQ(long(b->answered - a->answered), 1200);
}

// ---- roles and VBUS

TEST_F(Otg, RolesVbusAndLinesFollowTheCable) {
  load();
  file* f = daemon_after_first_run();
  // The rows form a chain: each starts from the role the row before it left. An unpowered device
  // after no cable is still idle, so that row ends in a time-out with no line.
  struct Row {
    OtgCable cable;
    int state;
    int vbus;
    const char* line;  // null: none
  } rows[] = {
      {OtgCable::Host, kHost, 1, "otgswitch: host mode (00001000).\r"},
      {OtgCable::Device, kDevice, 0, "otgswitch: device mode (00000f00).\r"},
      {OtgCable::None, kIdle, 0, "otgswitch: idle mode (00001100).\r"},
      {OtgCable::UnpoweredDevice, kTimeout, 0, nullptr},
      {OtgCable::Device, kDevice, 0, "otgswitch: device mode (00000f00).\r"},
      {OtgCable::Host, kHost, 1, "otgswitch: host mode (00001000).\r"},
      {OtgCable::None, kIdle, 0, "otgswitch: idle mode (00001100).\r"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.cable));
    // Cleared for each row, so mode_lines() holds what this cable caused and nothing older.
    ksim::clear_log();
    // The request goes in before the plug, so the answer is a change seen while waiting and not
    // one left over.
    auto w = wait_on(f);
    otg->plug_at(chipsim::now() + 50 * kMs, r.cable);
    EXPECT_EQ(w->state(), r.state);
    EXPECT_EQ(chipsim::gpio_output_level(11), r.vbus);
    std::vector<std::string> lines;
    if (r.line) lines.push_back(r.line);
    EXPECT_EQ(mode_lines(), lines);
  }
}

TEST_F(Otg, ADeviceRoleIsDecidedOnTheReadingTakenWithOurSupplyOff) {
  load();
  file* f = daemon_after_first_run();
  otg->plug(OtgCable::Device);
  auto w = wait_on(f);
  EXPECT_EQ(w->state(), kDevice);
  // The run read the bus, switched our supply off (it was), and read again
  // 100 ms later.
  std::vector<chipsim::Access> reads;
  for (const chipsim::Access& a : chipsim::log())
    if (a.is_read() && a.addr == UsbOtg::kStatus && a.t <= w->answered_ps) reads.push_back(a);
  ASSERT_GE(reads.size(), 2u);
  const chipsim::Access &first = reads[reads.size() - 2], &second = reads.back();
  EXPECT_EQ((second.t - first.t) / kMs, 100u);
}

TEST_F(Otg, AnUnpoweredBusSeenThroughOurOwnSupplyChangesNothing) {
  // Plugged before the load, so the first run already decides host and switches the supply on.
  otg->plug(OtgCable::Host);
  load();
  file* f = daemon_after_first_run(kHost);
  ASSERT_TRUE(otg->supply_on);
  // The host cable is swapped for a device whose host does not power
  // the bus: our own supply still holds the bus up at the next run.
  auto w = wait_on(f);
  otg->plug(OtgCable::UnpoweredDevice);
  ksim::sleep_ms(200);
  EXPECT_FALSE(otg->supply_on) << "switched off for the re-check";
  // The re-check found the bus down, so the run decided no role: the only line is still the first
  // host line, and the waiter sleeps on.
  EXPECT_EQ(mode_lines().size(), 1u) << ksim::log();
  EXPECT_FALSE(w->caller->done());
  // The next run sees the bus down: idle.
  EXPECT_EQ(w->state(), kIdle);
  EXPECT_EQ(mode_lines().back(), "otgswitch: idle mode (00001100).\r");
}

TEST_F(Otg, BackToHostAfterAnUnpoweredCandidatePowersTheBusAgain) {
  otg->plug(OtgCable::Host);
  load();
  file* f = daemon_after_first_run(kHost);
  auto w = wait_on(f);
  otg->plug(OtgCable::UnpoweredDevice);
  ksim::sleep_ms(350);  // the next run and its re-check are over
  EXPECT_FALSE(otg->supply_on);
  otg->plug(OtgCable::Host);
  // The run at 400 ends with its re-check at 500, and the next one follows 200 jiffies later, at
  // 700. The sleep ends at 750, just past it.
  ksim::sleep_ms(200);  // the run after, at 700 jiffies
  // The supply must be switched on again although the role is still host: storing the pin only
  // when the role changes would leave the bus dead here.
  EXPECT_TRUE(otg->supply_on) << "a host powers its bus";
  EXPECT_EQ(chipsim::gpio_output_level(11), 1);
  EXPECT_EQ(w->state(), kTimeout) << "the role never changed";
  EXPECT_EQ(mode_lines().size(), 1u);
  EXPECT_EQ(std::count_if(otg->log.begin(), otg->log.end(),
                          [](const UsbOtg::Event& e) { return e.kind == UsbOtg::Event::VbusOut; }),
            3)
      << "on, off for the re-check, on again; no store while it stays on";
}

TEST_F(Otg, TheReCheckIsWaitedOutsideTheSpinlock) {
  std::vector<int> held;
  chipsim::reset();
  // Stands in for the status register: it notes how many spinlocks are held at each read, then
  // passes on the block's own status. The block is looked up at the time of the read, so it may be
  // installed afterwards.
  chipsim::map(
      UsbOtg::kStatus, 4, "probe",
      [&held](std::uint32_t, int) {
        held.push_back(ksim::spinlocks_held());
        return chipsim::usbotg().status();
      },
      [](std::uint32_t, std::uint32_t, int) {});
  otg = &chipsim::usbotg_install();
  otg->plug(OtgCable::Device);
  load();
  ksim::sleep_ms(200);
  // One read by the run and one by the re-check, both with no spinlock held.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held, (std::vector<int>{0, 0}));
  // The first request of this load, but made after a run has decided: it gives the role, not -1.
  EXPECT_EQ(state_of(open()), kDevice);
}

// ---- unload

TEST_F(Otg, UnloadWakesTheWaiterWithThreeAndGivesIt250Ms) {
  for (bool five_counted : {false, true}) {
    SCOPED_TRACE(five_counted);
    // Both cases share one test body, so the second pass needs the fresh kernel, chip and block
    // that the framework gives only once.
    SetUp();
    load();
    file* f = daemon_after_first_run();
    // The waiter closes its descriptor after the answer; without that the unload would not end.
    auto w = wait_on(f, true);
    // With five runs counted the next would bring a 4, yet the unload must still be answered with
    // 3.
    if (five_counted) ksim::sleep_ms(1001);  // runs at 400 to 1200 jiffies
    ksim::clear_log();
    unsigned long t0 = ksim::jiffies();
    EXPECT_EQ(ksim::unload(mod), 0);
    EXPECT_GE(long(ksim::jiffies() - t0), 250);
    EXPECT_EQ(w->state(), kExit);
    EXPECT_EQ(ksim::log(), "otgswitch: cleanup_module ()\r\n");
    EXPECT_FALSE(ksim::chrdev_registered(kMajor));
    EXPECT_EQ(ksim::timers_pending(), 0);
    // The waiter's close has already nulled the entry; dropping it gives the next pass an empty
    // list.
    files.clear();
  }
}

TEST_F(Otg, UnloadWithNobodyWaitingTakesNoTime) {
  load();
  ksim::sleep_ms(300);
  unsigned long t0 = ksim::jiffies();
  EXPECT_EQ(ksim::unload(mod), 0);
  EXPECT_EQ(long(ksim::jiffies() - t0), 0);
  EXPECT_EQ(ksim::timers_pending(), 0);
  // 0x00 is the last value the bring-up wrote, and the unload leaves it in place.
  EXPECT_EQ(otg->control, 0u) << "the block stays up";
}

TEST_F(Otg, OnceUnloadHasBegunEveryRequestAnswersThreeAtOnce) {
  load();
  file* f = daemon_after_first_run();
  file* g = open();
  file* idle = open();  // open, never asked: holds the unload
  auto a = wait_on(f, true);
  auto b = wait_on(g, true);  // waits for a's mutex
  // The unload blocks on the open descriptors, so it runs on a caller of its own while the test
  // goes on asking.
  ksim::Caller rmmod([this] { return ksim::unload(mod); }, "rmmod");
  EXPECT_EQ(a->state(), kExit);
  EXPECT_EQ(b->state(), kExit);
  // Each reads jiffies after its call returned, so b may read first.
  EXPECT_LE(long(b->answered - a->answered), 250) << "the second caller did not wait for a change";
  ksim::settle();
  EXPECT_FALSE(rmmod.done()) << "a descriptor is still open";
  EXPECT_EQ(state_of(idle), kExit) << "a request arriving later";
  // Far beyond the 250 ms given to a waiter: what holds the unload now is the open descriptor, not
  // a timer.
  ksim::sleep_ms(5000);
  EXPECT_FALSE(rmmod.done());
  close(idle);
  EXPECT_EQ(rmmod.join(), 0);
  EXPECT_FALSE(ksim::chrdev_registered(kMajor));
}

TEST_F(Otg, UnloadWaitsForTheWokenCallerBeyondTheQuarterSecond) {
  load();
  file* f = daemon_after_first_run();
  // This caller takes its time after the answer before it closes.
  Request r = request();
  unsigned long closed_at = 0;
  ksim::Caller slow([&] {
    long res = ask(f, r);
    ksim::sleep_ms(2000);
    // Noted just before the close, so an unload that waits for the close cannot end earlier than
    // this.
    closed_at = ksim::jiffies();
    close(f);
    return res;
  });
  ksim::settle();
  ksim::Caller rmmod([this] { return ksim::unload(mod); }, "rmmod");
  EXPECT_EQ(rmmod.join(), 0);
  unsigned long done_at = ksim::jiffies();
  EXPECT_EQ(slow.join(), 0);
  EXPECT_EQ(r.state(), kExit);
  EXPECT_GE(done_at, closed_at);
  // Without this the comparison above would also hold for a caller that never got as far as
  // closing, since closed_at starts at 0.
  EXPECT_NE(closed_at, 0u);
}

}  // namespace
