// The shipped otgswitchd in the box: without its device, and against the
// otgswitch module loaded into the box's kernel while cables are plugged
// and pulled, with the box's /sbin/insmod and /sbin/rmmod.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "box_files.hpp"
#include "boxtest.hpp"
#include "kerneltest.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the real daemon program in a box and judges it by the logs its tools leave behind. The
// fixture loads the module into the box's kernel, makes the device node and runs the daemon on a
// thread; a cable is changed by writing a state file. The driver then reports the role, and the
// daemon answers with a fixed list of insmod and rmmod calls. Tests wait until the expected number
// of calls has been logged, then compare the calls, loaded modules, VBUS and kernel lines. The
// daemon's own output may be read only after its thread is joined.
const std::string kPath = "/lib/modules/k";

TEST(OtgswitchdBox, WithoutTheDeviceEndsWith255BeforeLookingAtTheArgument) {
  std::string box = boxtest::make_box("otgswitchd_no_device");
  // Run without and with an argument. The same status and message both times show that the device
  // is opened before the argument is looked at.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{OTGSWITCHD_PATH}, std::vector<std::string>{OTGSWITCHD_PATH, "/lib/modules/k"}}) {
    boxtest::run_result r = boxtest::run_in_box(box, argv);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, "Can't open device file: otgswitch\n");
  }
}

// A node on another driver, which refuses the request: the daemon ends
// as at a normal end, having run no tool.
TEST(OtgswitchdBox, ARequestThatFailsEndsTheDaemonLikeANormalEnd) {
  std::string box = boxtest::make_box("otgswitchd_failing_request");
  boxtest::box_kernel k(box);
  // Gives major 300 to the other driver, so the node made below opens without error and it is the
  // request that fails.
  boxtest::run_result ins = k.tool("insmod", {KBLOCK_MODULE, "major_num=300"});
  ASSERT_EQ(ins.status, 0) << ins.err;
  boxtest::make_node(box, "otgswitch", "300", 0);
  boxtest::run_result r = boxtest::run_in_box(box, {OTGSWITCHD_PATH, "/lib/modules/k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "using /lib/modules/k as the starting path to the kernel modules\r\nOTGSWITCHD: exiting.\r\n");
  EXPECT_TRUE(box::read_lines(box::log_path(box, "rmmod")).empty());
}

// One run of the box's insmod or rmmod, from its log.
struct ToolRun {
  double t;  // kernel time, seconds
  std::string argv, env;
};

// A run is logged as an "argv:" line and then an "env:" line, each after its time. An env line
// belongs to the last argv line read; one that comes before any argv line is dropped.
std::vector<ToolRun> tool_runs(const std::string& box, const std::string& tool) {
  std::vector<ToolRun> out;
  for (const std::string& line : box::read_lines(box::log_path(box, tool))) {
    std::istringstream in(line);
    double t;
    std::string kind;
    in >> t >> kind;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (kind == "argv:") out.push_back(ToolRun{t, rest, ""});
    // The text is kept from "env:" on, so an empty environment reads exactly "env:", while a run
    // with no env line keeps an empty string. The tests can tell the two apart.
    if (kind == "env:" && !out.empty()) out.back().env = line.substr(line.find("env:"));
  }
  return out;
}

// Each test gets a box named after itself. The chip and the cable are written before the kernel is
// created, and the node is made once the module is loaded, so the daemon finds everything ready.
class OtgBox : public ::testing::Test {
 protected:
  void SetUp() override {
    box = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(box::write_file(box + "/chip", "usbotg\n"));
    plug("none");
    kernel = std::make_unique<boxtest::box_kernel>(box);
    boxtest::run_result ins = kernel->tool("insmod", {OTGSWITCH_MODULE});
    ASSERT_EQ(ins.status, 0) << ins.err;
    boxtest::make_node(box, "otgswitch", "300", 0);
  }
  void TearDown() override {
    // A test that stops early at an ASSERT leaves the daemon waiting. It has to be ended and
    // joined here, since destroying a joinable std::thread terminates the whole test program.
    if (daemon.joinable()) {
      kernel->stop();  // ends the daemon's call
      daemon.join();
    }
  }
  void plug(const std::string& cable) { ASSERT_TRUE(box::write_file(box + "/state/usbotg.cable", cable + "\n")); }
  void start_daemon(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OTGSWITCHD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    boxtest::run_options how;
    how.output = box + "/daemon";
    // A daemon waits for ever: while it waits the kernel's clock runs from
    // time-out to time-out, days of it, which its own clock takes in.
    how.env = "BOXSIM_TIME_LIMIT_S=1000000000";
    ::mkdir(how.output.c_str(), 0755);
    // run_in_box returns when the daemon ends, so it needs a thread. argv and how are captured by
    // value because they are gone once this function returns. result may be read only after the
    // join; finished is atomic so that it can be read before.
    daemon = std::thread([this, argv, how] {
      result = boxtest::run_in_box(box, argv, how);
      finished = true;
    });
  }
  // The daemon's own tool runs, in order (the test's insmod of otgswitch
  // left out), with the environment each was given.
  std::vector<ToolRun> daemon_runs() const {
    std::vector<ToolRun> env;
    for (const char* tool : {"insmod", "rmmod"})
      for (ToolRun& r : tool_runs(box, tool)) env.push_back(r);
    std::vector<ToolRun> out;
    for (const std::string& line : box::read_lines(box::log_path(box, "modtools"))) {
      std::string argv = line.substr(line.find(' ') + 1);
      if (argv.find("otgswitch") != std::string::npos) continue;
      ToolRun r{std::stod(line), argv, ""};
      for (ToolRun& e : env)
        if (e.argv == argv && !e.env.empty()) {
          r.env = e.env;
          // Each entry is used once. The same command, such as "rmmod usb-storage", comes back
          // with later cables, and its second run must get the second environment.
          e.env.clear();
          break;
        }
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> argvs(std::size_t from = 0) const {
    std::vector<std::string> out;
    std::vector<ToolRun> runs = daemon_runs();
    for (std::size_t i = from; i < runs.size(); ++i) out.push_back(runs[i].argv);
    return out;
  }
  // Waits (real time) until the daemon has run n tools and nothing more
  // comes for a while.
  bool wait_for_runs(std::size_t n) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      if (daemon_runs().size() >= n) {
        std::this_thread::sleep_for(300ms);
        return daemon_runs().size() == n;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::set<std::string> modules() const {
    std::set<std::string> out;
    for (const std::string& l : box::read_lines(box + "/state/modules")) {
      // The module's name is the text up to the first space of the line.
      std::string name = l.substr(0, l.find(' '));
      if (name != "otgswitch") out.insert(name);
    }
    return out;
  }
  // The last switch of our VBUS supply: "on", "off", or "" for none.
  std::string vbus() const {
    std::string last;
    for (const std::string& l : box::read_lines(box::log_path(box, "usbotg")))
      if (std::size_t p = l.find(" vbus "); p != std::string::npos) last = l.substr(p + 6);
    return last;
  }
  std::vector<std::string> mode_lines() const {
    std::vector<std::string> out;
    std::istringstream in(kernel->dmesg());
    for (std::string l; std::getline(in, l);)
      if (l.find(" mode (") != std::string::npos) out.push_back(l);
    return out;
  }
  // Removes the driver; the daemon answers its 3 and ends.
  void unload_driver() {
    boxtest::run_result r = kernel->tool("rmmod", {"otgswitch"});
    EXPECT_EQ(r.status, 0) << r.err;
    // After the join result can be read, and TearDown finds no thread left to stop.
    daemon.join();
  }

  std::string box;
  std::unique_ptr<boxtest::box_kernel> kernel;
  std::thread daemon;
  boxtest::run_result result;
  std::atomic<bool> finished{false};
};

// Idle removes the modules of both roles. In the gadget pair g_file_storage goes before
// pelmo3_udc, the reverse of the order in which the device role loads them.
const std::vector<std::string> kIdleTools = {"rmmod usb-storage", "rmmod pelmox-ehci-hcd", "rmmod g_file_storage",
                                             "rmmod pelmo3_udc"};
// Taking on a role first removes the other role's pair and then loads its own, so the two pairs
// are not loaded together. kPath must stay defined above these lists, because they are built from
// it at start-up, in the order of definition.
const std::vector<std::string> kHostTools = {"rmmod g_file_storage", "rmmod pelmo3_udc",
                                             "insmod " + kPath + "/drivers/usb/storage/usb-storage.ko",
                                             "insmod " + kPath + "/drivers/usb/host/pelmox-ehci-hcd.ko"};
const std::vector<std::string> kDeviceTools = {
    "rmmod usb-storage", "rmmod pelmox-ehci-hcd", "insmod " + kPath + "/drivers/usb/gadget/pelmo3_udc.ko",
    "insmod " + kPath + "/drivers/usb/gadget/g_file_storage.ko file=/dev/sda1 stall=0"};

TEST_F(OtgBox, LoadLineAndBanner) {
  std::vector<ToolRun> ins = tool_runs(box, "insmod");
  // The driver's own load is the only insmod so far, and it was given no parameters.
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(ins[0].argv, std::string("insmod ") + OTGSWITCH_MODULE);
  EXPECT_NE(kernel->dmesg().find("otgswitch: init_module ()\r\nThe major device number is 300.\r\n"), std::string::npos)
      << kernel->dmesg();
}

// Here the device opens, so the missing argument is what ends the daemon: usage text, status 0 and
// no tool run.
TEST_F(OtgBox, WithTheDeviceButNoArgumentTheUsage) {
  boxtest::run_result r = boxtest::run_in_box(box, {OTGSWITCHD_PATH});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\r\nusage: otgswitchd <driver path>\r\n"
            "       example driver path is /lib/modules/2.6.22.19-16-velta/kernel\r\n");
  EXPECT_TRUE(daemon_runs().empty());
}

TEST_F(OtgBox, TheDaemonFollowsEachCableAndEndsWithTheDriver) {
  start_daemon({kPath});
  // Nothing plugged: the first answer (-1 or already idle) and then idle.
  ASSERT_TRUE(wait_for_runs(4)) << ::testing::PrintToString(argvs());
  EXPECT_EQ(argvs(), kIdleTools);
  std::vector<ToolRun> runs = daemon_runs();
  // Between "rmmod g_file_storage" and "rmmod pelmo3_udc", in the kernel's time and not the
  // test's.
  EXPECT_GE(runs[3].t - runs[2].t, 1.0) << "a second before the device controller goes";
  for (const ToolRun& r : runs) EXPECT_EQ(r.env, "env:") << r.argv << ": an empty environment";

  struct Step {
    const char* cable;
    std::vector<std::string> tools;
    // Names as the kernel lists them, with underscores where the file names have hyphens:
    // usb-storage.ko appears as usb_storage.
    std::set<std::string> loaded;
    const char* vbus;
    const char* line;  // the kernel's line, up to the register value
  } steps[] = {
      {"host", kHostTools, {"usb_storage", "pelmox_ehci_hcd"}, "on", "otgswitch: host mode ("},
      {"device", kDeviceTools, {"pelmo3_udc", "g_file_storage"}, "off", "otgswitch: device mode ("},
      {"host", kHostTools, {"usb_storage", "pelmox_ehci_hcd"}, "on", "otgswitch: host mode ("},
      {"unpowered", kIdleTools, {}, "off", "otgswitch: idle mode ("},
      {"device", kDeviceTools, {"pelmo3_udc", "g_file_storage"}, "off", "otgswitch: device mode ("},
      {"none", kIdleTools, {}, "off", "otgswitch: idle mode ("},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cable);
    // Counted before the plug, since the daemon may start its tools as soon as the cable file is
    // written.
    std::size_t before = daemon_runs().size();
    plug(s.cable);
    // This works because every step changes the role. "unpowered" follows host for that reason:
    // coming after "none" it would still be idle, and there would be no change to wait for.
    ASSERT_TRUE(wait_for_runs(before + s.tools.size())) << ::testing::PrintToString(argvs(before));
    EXPECT_EQ(argvs(before), s.tools);
    EXPECT_EQ(modules(), s.loaded);
    EXPECT_EQ(vbus(), s.vbus);
    ASSERT_FALSE(mode_lines().empty());
    // rfind with position 0 tests for a prefix; the register value after the bracket is left open.
    EXPECT_EQ(mode_lines().back().rfind(s.line, 0), 0u) << mode_lines().back();
  }
  for (const ToolRun& r : daemon_runs()) EXPECT_EQ(r.env, "env:") << r.argv;

  unload_driver();
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines.front(), "using " + kPath + " as the starting path to the kernel modules\r");
  EXPECT_EQ(lines[lines.size() - 2], "OTGSWITCHD: usb status = 3\r");
  EXPECT_EQ(lines.back(), "OTGSWITCHD: exiting.\r");
  std::vector<std::string> statuses;
  for (const std::string& l : lines)
    if (l.rfind("OTGSWITCHD: usb status = ", 0) == 0) statuses.push_back(l.substr(25, l.size() - 26));
  // The daemon acted on each role it was told, in the cables' order.
  std::vector<std::string> roles;
  for (const std::string& st : statuses)
    if (st != "4" && st != "-1" && (roles.empty() || roles.back() != st)) roles.push_back(st);
  // No cable, then host, device, host, unpowered, device and none, and last the 3 of the unload.
  EXPECT_EQ(roles, (std::vector<std::string>{"1", "0", "2", "0", "1", "2", "1", "3"})) << result.out;
  EXPECT_NE(kernel->dmesg().find("otgswitch: cleanup_module ()\r\n"), std::string::npos);
  EXPECT_TRUE(modules().empty());
}

TEST_F(OtgBox, ALongPathIsCutTo255) {
  // 300 characters, 45 more than the daemon keeps; the first is made a slash so that it looks like
  // an absolute path.
  std::string arg(300, 'p');
  arg[0] = '/';
  start_daemon({arg});
  ASSERT_TRUE(wait_for_runs(4));
  plug("host");
  ASSERT_TRUE(wait_for_runs(8));
  std::vector<std::string> a = argvs(4);
  // The four idle calls are skipped by argvs(4), so index 2 is the first insmod of the host list,
  // after its two rmmod calls.
  EXPECT_EQ(a[2], "insmod " + arg.substr(0, 255) + "/drivers/usb/storage/usb-storage.ko");
  unload_driver();
  EXPECT_NE(result.out.find("using " + arg.substr(0, 255) + " as the"), std::string::npos);
  // Together with the check above this fixes the cut at exactly 255: not even one character more
  // appears anywhere in the output.
  EXPECT_EQ(result.out.find(arg.substr(0, 256)), std::string::npos);
}

TEST_F(OtgBox, AHundredPlugsAndPullsEndInTheLastCablesRole) {
  start_daemon({kPath});
  ASSERT_TRUE(wait_for_runs(4));
  unsigned seed = unsigned(std::random_device{}());
  // The seed is new on each run, so it is put into every failure message to allow the same
  // sequence to be repeated.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const char* cables[] = {"none", "host", "device", "unpowered"};
  unsigned at = 0;  // none, as plugged at the start
  for (int i = 0; i < 100; ++i) {
    // Adds 1, 2 or 3 modulo 4, which cannot give the same index again: from 2 with rng() % 3 == 2
    // it is 5 % 4 = 1.
    at = (at + 1 + rng() % 3) % 4;  // another cable each time
    plug(cables[at]);
    // 0 to 24 ms of real time, so cables also change while the daemon is still running tools for
    // an earlier one.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 25));
  }
  const std::map<std::string, std::set<std::string>> want = {
      {"none", {}},
      {"unpowered", {}},
      {"host", {"usb_storage", "pelmox_ehci_hcd"}},
      {"device", {"pelmo3_udc", "g_file_storage"}},
  };
  const std::string last = cables[at];
  // Settled: the driver's last line is the last cable's role, and the
  // daemon has run nothing for a while.
  const std::string role = last == "host" ? "host" : last == "device" ? "device" : "idle";
  auto until = std::chrono::steady_clock::now() + 120s;
  std::size_t runs = 0;
  int quiet = 0;
  // Fifty quiet polls in a row, 20 ms apart, make about one second without change, within a limit
  // of 120 seconds.
  while (std::chrono::steady_clock::now() < until && quiet < 50) {
    std::this_thread::sleep_for(20ms);
    std::size_t n = daemon_runs().size();
    std::vector<std::string> m = mode_lines();
    bool at_role = !m.empty() && m.back().find(role + " mode") != std::string::npos;
    // Any new tool run, or a last line for another role, starts the count again from 0. The first
    // poll cannot count, as runs is still 0 and at least four tools have run.
    quiet = n == runs && at_role ? quiet + 1 : 0;
    runs = n;
  }
  EXPECT_EQ(quiet, 50) << "never settled";
  EXPECT_EQ(modules(), want.at(last)) << "last cable " << last;
  // The supply is on for the host role alone, even if it was switched on and off many times on the
  // way.
  EXPECT_EQ(vbus(), last == "host" ? "on" : "off");
  EXPECT_TRUE(kernel->running());
  EXPECT_FALSE(finished) << "the daemon still waits";
  for (const ToolRun& r : daemon_runs()) ASSERT_EQ(r.env, "env:") << r.argv;
  unload_driver();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("OTGSWITCHD: exiting.\r\n"), std::string::npos);
}

}  // namespace
