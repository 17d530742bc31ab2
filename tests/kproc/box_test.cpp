// The box's kernel as a process: modules loaded by the box's insmod,
// programs of the box's architecture reaching them through their device
// nodes and /proc, several at once, each with a caller of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "box_files.hpp"
#include "boxtest.hpp"
#include "kerneltest.hpp"

namespace {

// Written out as numbers because the MIPS layout marks a request without data with 0x20000000,
// which the build machine's own _IO() may not do.
constexpr unsigned kInit = 0x20005200, kEraseSector = 0x20005201, kRead = 0x20005204, kReadQuad = 0x20005207;
// kblock's requests (kblock/kblock.h), in the box's request layout.
constexpr unsigned kbIo(unsigned nr) { return 0x20006b00u | nr; }
// kbIo(1) is 0x20006b01; 0x6b is the letter 'k'.
const unsigned kbWait = kbIo(1), kbWaitKillable = kbIo(3), kbComplete = kbIo(5), kbArm = kbIo(7);
// 0x40000000 is the read direction, 0x1c the size of 28 bytes (seven 32-bit words), 0x6b the 'k'
// and 0x19 the number 25.
const unsigned kbStats = 0x401c6b19;  // _IOR('k', 25, struct kb_stats)

std::string hexs(unsigned v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// A word of the "stats" op's line: 0 jiffies, 1 timer runs, 2 the last
// run's jiffies, 3 its pid, 4 in softirq, 5 waiters, 6 completions.
long long stat_of(const std::string& out, int field) {
  // The words are what follows the last blank, split at commas: from "... 120,1,118" field 1 is 1.
  // Text with no blank or with too few words gives -1, so the polling loops below can start from
  // an empty result.
  std::size_t at = out.rfind(' ');
  if (at == std::string::npos) return -1;
  std::istringstream in(out.substr(at + 1));
  std::string w;
  for (int i = 0; std::getline(in, w, ','); ++i)
    if (i == field) return std::stoll(w);
  return -1;
}

// A process that is gone or a zombie.
bool alive(int pid) {
  auto stat = box::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  // The state letter stands two places after the closing parenthesis, as in "42 (sh) Z 1". The
  // last one is searched for because a program's name may itself contain a parenthesis.
  std::size_t p = stat->rfind(')');
  return p != std::string::npos && p + 2 < stat->size() && (*stat)[p + 2] != 'Z';
}

// A newline at the end adds no empty line, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Makes the box only. A test starts the kernel itself with a box_kernel, so that it can write the
// chip file beforehand or look at a node that no kernel serves.
class KernelBox : public ::testing::Test {
 protected:
  void SetUp() override { box_ = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void chip(const std::string& text) { ASSERT_TRUE(box::write_file(box_ + "/chip", text)); }
  // Starts a new program for one call. It opens the node, works through the words of ops in order
  // and prints a line for an operation; with no ops it still tries the open.
  boxtest::run_result knode(const std::string& node, const std::vector<std::string>& ops) {
    std::vector<std::string> argv = {KNODE_PATH, node};
    argv.insert(argv.end(), ops.begin(), ops.end());
    return boxtest::run_in_box(box_, argv);
  }
  std::string box_;
};

TEST_F(KernelBox, TheFlashModuleAnswersABoxProgramAsItAnswersTheInProcessTests) {
  // The two flashes carry different ids, so the answers tell which minor was reached.
  chip("watchdog_ms 200\npoke 0x61f7c 200000000\ncpuspi\nflash cpu 0 0xc22415 10000\nflash cpu 1 0xef4015 10000\n");
  boxtest::box_kernel k(box_);
  // The fixed major lets one node below be made by the driver's name and the other by the number
  // 240.
  boxtest::run_result ins = k.tool("insmod", {SPINOR_MODULE, "major_num=240"});
  ASSERT_EQ(ins.status, 0) << ins.err;
  EXPECT_NE(k.dmesg().find("PELMOX spinor (240:0): driver loaded"), std::string::npos) << k.dmesg();
  boxtest::make_node(box_, "spinor0", "spinor", 0);
  boxtest::make_node(box_, "spinor1", "240", 1);
  // Three bytes are written at 0x100 and read back. Then the sector at 0, which covers 0x100, is
  // erased, and the same read gives ff, the erased state of flash.
  boxtest::run_result r =
      knode("/dev/spinor0", {"probe",     "2",          "write", "0x100", "a1b2c3",           "rw",
                             hexs(kRead), "0x100",      "3",     "erase", hexs(kEraseSector), "0",
                             "rw",        hexs(kRead),  "0x100", "3",     "badptr",           hexs(kRead),
                             "ioctl",     "0x20005208", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The probe answer is two little-endian words: 02000000 is 2 and 1524c200 is 0x00c22415, the id
  // given in the chip file.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "probe 0 0 020000001524c200",  // {2, the JEDEC id}
                              "write 0 0",
                              "rw 0 0 a1b2c3",
                              "erase 0 0",
                              "rw 0 0 ffffff",
                              "badptr -1 EFAULT",
                              "ioctl -1 EIO",
                          }))
      << r.err;
  r = knode("/dev/spinor1", {"probe", "2", "rw", hexs(kReadQuad), "0", "64"});
  EXPECT_EQ(lines(r.out)[0], "probe 0 0 020000001540ef00");
  // Only the result, the error and the first digit of what follows are compared, which is 11
  // characters.
  EXPECT_EQ(lines(r.out)[1].substr(0, 11), "rw -1 EIO 0") << "no quad read on minor 1";
  r = knode("/dev/spinor0", {"read", "16", "writefile", "x"});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"read -1 EINVAL", "writefile -1 EINVAL"}))
      << "no read or write operation: the kernel's answer";
}

#if !defined(__mips__) && !defined(__SANITIZE_ADDRESS__)
// cat is the build machine's own: on the mipsel build it would not run
// under the box's emulator, and a sanitizer build's interposer does not
// go into a program built without the sanitizers.
TEST_F(KernelBox, CatOfTheFlashNodeGetsTheKernelsAnswerForAMissingRead) {
  chip("cpuspi\nflash cpu 0 0xef4015 10000\n");
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {SPINOR_MODULE}).status, 0);
  boxtest::make_node(box_, "spinor0", "spinor", 0);
  boxtest::run_result r = boxtest::run_in_box(box_, {"/bin/cat", "/dev/spinor0"});
  // The open succeeds, so the error cat reports comes from its read.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "/bin/cat: /dev/spinor0: Invalid argument\n");
}
#endif

TEST_F(KernelBox, TwoProgramsOnTwoMinorsAtOnceEachGetTheirOwnAnswers) {
  chip("poke 0x61f7c 200000000\ncpuspi\nflash cpu 0 0xc22415 10000\nflash cpu 1 0xef4015 10000\n");
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {SPINOR_MODULE}).status, 0);
  boxtest::make_node(box_, "spinor0", "spinor", 0);
  boxtest::make_node(box_, "spinor1", "spinor", 1);
  std::vector<std::string> ops;
  // Twenty probes in one run keep the two programs busy long enough to overlap.
  for (int i = 0; i < 20; ++i) ops.insert(ops.end(), {"probe", "2"});
  boxtest::run_result a, b;
  // The runs go on at the same time, so they get separate output directories.
  std::string out_a = box_ + "/a", out_b = box_ + "/b";
  ASSERT_EQ(::mkdir(out_a.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(out_b.c_str(), 0755), 0);
  // The threads write a and b, and the test looks at them only after both joins, so no lock is
  // needed.
  std::thread ta([&] {
    std::vector<std::string> argv = {KNODE_PATH, "/dev/spinor0"};
    argv.insert(argv.end(), ops.begin(), ops.end());
    a = boxtest::run_in_box(box_, argv, {.output = out_a});
  });
  std::thread tb([&] {
    std::vector<std::string> argv = {KNODE_PATH, "/dev/spinor1"};
    argv.insert(argv.end(), ops.begin(), ops.end());
    b = boxtest::run_in_box(box_, argv, {.output = out_b});
  });
  ta.join();
  tb.join();
  // The counts come first because the loops below would pass on empty output.
  ASSERT_EQ(lines(a.out).size(), 20u) << a.err;
  ASSERT_EQ(lines(b.out).size(), 20u) << b.err;
  for (const std::string& l : lines(a.out)) EXPECT_EQ(l, "probe 0 0 020000001524c200");
  for (const std::string& l : lines(b.out)) EXPECT_EQ(l, "probe 0 0 020000001540ef00");
}

TEST_F(KernelBox, ANodeWithoutItsDriverOrWithoutAKernelAnswersEnxio) {
  boxtest::make_node(box_, "spinor0", "spinor", 0);
  boxtest::run_result r = knode("/dev/spinor0", {});
  EXPECT_EQ(r.out, "open -1 ENXIO\n");
  EXPECT_NE(r.err.find("no kernel serves /dev/spinor0"), std::string::npos) << r.err;
  // Now a kernel runs, but nothing has claimed the node's major: the answer is the same ENXIO, for
  // a different reason.
  boxtest::box_kernel k(box_);
  r = knode("/dev/spinor0", {});
  EXPECT_EQ(r.out, "open -1 ENXIO\n") << "no module registered the major";
}

TEST_F(KernelBox, ACallerWaitingInTheKernelBlocksOnlyItselfAndATimerEndsItOnTheKernelsClock) {
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {KBLOCK_MODULE, "major_num=241"}).status, 0);
  boxtest::make_node(box_, "kblock0", "kblock", 0);
  boxtest::run_result waiter;
  std::string out = box_ + "/w";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  // run_in_box() returns when its program ends, and that program sits in the ioctl until it is
  // completed, hence the thread.
  std::thread t([&] {
    waiter = boxtest::run_in_box(box_, {KNODE_PATH, "/dev/kblock0", "ioctl", hexs(kbWait), "0"}, {.output = out});
  });
  // The other program's calls go on meanwhile; its completion ends the wait.
  boxtest::run_result r;
  // Starts programs until the module counts one waiter, at most 400 of them. Completing only after
  // this proves that the wait was really entered and that other callers were served meanwhile.
  for (int i = 0; i < 400 && stat_of(r.out, 5) != 1; ++i) r = knode("/dev/kblock0", {"stats", hexs(kbStats)});
  EXPECT_EQ(stat_of(r.out, 5), 1) << "a waiter inside: " << r.out;
  r = knode("/dev/kblock0", {"ioctl", hexs(kbComplete), "0"});
  EXPECT_EQ(r.out, "ioctl 0 0\n");
  t.join();
  EXPECT_EQ(waiter.out, "ioctl 0 0\n") << waiter.err;

  // A timer 3000 jiffies on ends the next wait: 3 s of the kernel's
  // clock, no real time.
  r = knode("/dev/kblock0", {"ioctl", hexs(kbArm), "3000", "ioctl", hexs(kbWait), "0", "stats", hexs(kbStats)});
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 3u) << r.err;
  EXPECT_EQ(l[1], "ioctl 0 0");
  EXPECT_EQ(stat_of(l[2], 1), 1) << "one timer run: " << l[2];
}

TEST_F(KernelBox, TheKernelsClockStandsWhileNoCallerWaitsForIt) {
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {KBLOCK_MODULE}).status, 0);
  boxtest::make_node(box_, "kblock0", "kblock", 0);
  const unsigned kbPeriodic = kbIo(8);
  // This program arms a timer with a period of 200 jiffies and leaves without waiting for it.
  boxtest::run_result r = knode("/dev/kblock0", {"ioctl", hexs(kbPeriodic), "200", "stats", hexs(kbStats)});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  boxtest::run_result later = knode("/dev/kblock0", {"stats", hexs(kbStats)});
  EXPECT_EQ(stat_of(later.out, 1), 0) << "a periodic timer alone moves no time: " << later.out;
  // 100 ms of real time have passed between the two readings, yet jiffies is the same.
  EXPECT_EQ(stat_of(later.out, 0), stat_of(lines(r.out).at(1), 0));
  // A program's sleep is the kernel's: the timer runs meanwhile.
  later = knode("/dev/kblock0", {"sleep", "1000", "stats", hexs(kbStats)});
  // 1000 ms are 1000 jiffies, so a period of 200 gives 5 runs, the last just as the sleep ends.
  EXPECT_EQ(stat_of(later.out, 1), 5) << later.out;
  // To the microsecond: four sleeps of 250 us are one tick.
  long long j0 = stat_of(later.out, 0);
  later = knode("/dev/kblock0",
                {"usleep", "250", "usleep", "250", "usleep", "250", "usleep", "250", "stats", hexs(kbStats)});
  // Rounding the sleeps one by one would give 0 ticks or 4; only adding up the microseconds gives
  // 1.
  EXPECT_EQ(stat_of(later.out, 0) - j0, 1) << later.out;
}

TEST_F(KernelBox, UnloadWhileACallerWaitsFollowsTheModulesOwnerRule) {
  boxtest::box_kernel k(box_);
  boxtest::make_node(box_, "kblock0", "kblock", 0);
  // Both rounds use the same kernel. The module is unloaded at the end of the first, so the second
  // loads it with fresh counters and a fresh completion.
  for (const char* owned : {"owned=1", "owned=0"}) {
    SCOPED_TRACE(owned);
    ASSERT_EQ(k.tool("insmod", {KBLOCK_MODULE, owned}).status, 0);
    boxtest::run_result waiter;
    std::string out = box_ + "/" + owned;
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::thread t([&] {
      waiter = boxtest::run_in_box(box_, {KNODE_PATH, "/dev/kblock0", "ioctl", hexs(kbWait), "0"}, {.output = out});
    });
    boxtest::run_result st;
    for (int i = 0; i < 400 && stat_of(st.out, 5) != 1; ++i) st = knode("/dev/kblock0", {"stats", hexs(kbStats)});
    ASSERT_EQ(stat_of(st.out, 5), 1) << st.out;
    boxtest::run_result rm;
    if (std::string(owned) == "owned=1") {
      // With an owner set, the waiter's open file holds a reference on the module, and rmmod is
      // refused.
      rm = k.tool("rmmod", {"kblock"});
      EXPECT_EQ(rm.status, 1);
      EXPECT_EQ(rm.err, "ERROR: Module kblock is in use\n");
      EXPECT_EQ(knode("/dev/kblock0", {"ioctl", hexs(kbComplete), "0"}).out, "ioctl 0 0\n");
      // The waiter's program has to end, and so close its file, before the second rmmod can
      // succeed.
      t.join();
      EXPECT_EQ(waiter.out, "ioctl 0 0\n");
      EXPECT_EQ(k.tool("rmmod", {"kblock"}).status, 0);
    } else {
      // No owner: the unload goes ahead with the file open, and the
      // module's exit lets the waiter go.
      rm = k.tool("rmmod", {"kblock"});
      EXPECT_EQ(rm.status, 0) << rm.err;
      t.join();
      // kb_exit() sets its exiting flag before it wakes the waiter, which turns the result of the
      // wait into -ENODEV.
      EXPECT_EQ(waiter.out, "ioctl -1 ENODEV\n") << waiter.err;
      // The count is printed before the woken waiter has lowered it, hence 1 and not 0.
      EXPECT_NE(k.dmesg().find("kblock: unloaded, 1 waiting"), std::string::npos) << k.dmesg();
    }
  }
}

TEST_F(KernelBox, AProgramKilledWhileItWaitsLeavesTheKernelConsistent) {
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {KBLOCK_MODULE}).status, 0);
  boxtest::make_node(box_, "kblock0", "kblock", 0);
  std::string pidfile = box_ + "/waiter.pid", out = box_ + "/w";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  boxtest::run_result waiter;
  std::thread t([&] {
    waiter = boxtest::run_in_box(
        box_, {KNODE_PATH, "/dev/kblock0", "pidfile", pidfile, "ioctl", hexs(kbWaitKillable), "0"}, {.output = out});
  });
  boxtest::run_result r;
  // The pidfile operation comes before the ioctl, so once the waiter is counted its pid is in the
  // file.
  for (int i = 0; i < 400 && stat_of(r.out, 5) != 1; ++i) r = knode("/dev/kblock0", {"stats", hexs(kbStats)});
  ASSERT_EQ(stat_of(r.out, 5), 1) << r.out;
  int pid = std::atoi(box::read_file(pidfile).value_or("0").c_str());
  // Must hold before the kill: a pid of 0 would send SIGKILL to the test's own process group.
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  t.join();
  EXPECT_EQ(waiter.out, "") << "killed inside the call";
  // The program's end and the kernel's end of its wait are separate events, so the count may take
  // a moment to fall to 0.
  for (int i = 0; i < 400 && stat_of(r.out, 5) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r = knode("/dev/kblock0", {"stats", hexs(kbStats)});
  }
  EXPECT_EQ(stat_of(r.out, 5), 0) << "SIGKILL ended the killable wait: " << r.out;
  // A completion with nobody waiting is kept, so one program can complete first and then wait
  // without blocking.
  EXPECT_EQ(knode("/dev/kblock0", {"ioctl", hexs(kbComplete), "0", "ioctl", hexs(kbWait), "0"}).out,
            "ioctl 0 0\nioctl 0 0\n")
      << "the completion works on";
  // The module is loaded with owned at its default of 1, so a file still open would make this
  // fail.
  EXPECT_EQ(k.tool("rmmod", {"kblock"}).status, 0) << "the dead program's file was released";
}

TEST_F(KernelBox, ProcEntriesOfTheKernelAreReadAndWrittenThroughTheBoxsProc) {
  boxtest::box_kernel k(box_);
  ASSERT_EQ(k.tool("insmod", {KBLOCK_MODULE}).status, 0);
  // Writing 7 sets the level through kb_proc_write(). The text read back is 18 bytes with its
  // newline, and the second newline ends the program's own output line.
  boxtest::run_result r = knode("/proc/kblock", {"writefile", "7", "read", "100"});
  EXPECT_EQ(r.out, "writefile 1 0\nread 18 0 level 7 waiters 0\n\n") << r.err;
  r = knode("/proc/cpuinfo", {"read", "1"});
  EXPECT_EQ(r.out.substr(0, 7), "read 1 ") << "the machine's own /proc stays: " << r.out;
}

TEST_F(KernelBox, TheModuleToolsRecordEveryRunAndRefuseAsTheRealOnes) {
  boxtest::box_kernel k(box_);
  struct Row {
    const char* tool;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string lib = "/lib/modules/2.6.32/kernel/drivers/usb";
  // The order matters, since a row builds on the ones before it. g_file_storage needs pelmo3_udc:
  // loading it first fails, it loads once pelmo3_udc is there, and then it keeps pelmo3_udc from
  // being unloaded until it is gone itself.
  const Row rows[] = {
      {"rmmod", {"pelmo3_udc"}, 1, "ERROR: Module pelmo3_udc does not exist in /proc/modules\n"},
      {"insmod",
       {lib + "/gadget/g_file_storage.ko", "file=/dev/sda1"},
       1,
       "insmod: error inserting '" + lib + "/gadget/g_file_storage.ko': -1 Unknown symbol in module\n"},
      {"insmod", {lib + "/gadget/pelmo3_udc.ko"}, 0, ""},
      {"insmod", {lib + "/gadget/g_file_storage.ko", "file=/dev/sda1"}, 0, ""},
      {"insmod",
       {lib + "/gadget/pelmo3_udc.ko"},
       1,
       "insmod: error inserting '" + lib + "/gadget/pelmo3_udc.ko': -1 File exists\n"},
      {"rmmod", {"pelmo3_udc"}, 1, "ERROR: Module pelmo3_udc is in use by g_file_storage\n"},
      {"rmmod", {"g_file_storage"}, 0, ""},
      {"rmmod", {"pelmo3_udc"}, 0, ""},
      {"insmod", {lib + "/storage/usb-storage.ko"}, 0, ""},
      {"rmmod", {"usb-storage"}, 0, ""},
      {"insmod", {"/nowhere/mine.ko"}, 1, "insmod: can't read '/nowhere/mine.ko': No such file or directory\n"},
  };
  for (const Row& row : rows) {
    boxtest::run_result r = k.tool(row.tool, row.args);
    EXPECT_EQ(r.status, row.status) << row.tool << " " << row.args[0];
    EXPECT_EQ(r.err, row.err) << row.tool << " " << row.args[0];
  }
  std::vector<std::string> log = boxtest::log_ops(box_, "insmod");
  ASSERT_GE(log.size(), 2u);
  // The first insmod is the table's second row. It failed and is recorded all the same, as a line
  // of arguments followed by one of environment.
  EXPECT_EQ(log[0], "argv: insmod " + lib + "/gadget/g_file_storage.ko file=/dev/sda1");
  EXPECT_EQ(log[1].substr(0, 4), "env:");
  // The fault script fails the next run of a tool as the kernel would.
  ASSERT_TRUE(box::write_file(box_ + "/faults/modtools", "insmod:usb_storage * ENOMEM once\n"));
  // The module file is usb-storage.ko, but the fault script names the module with an underscore.
  boxtest::run_result r = k.tool("insmod", {lib + "/storage/usb-storage.ko"});
  EXPECT_EQ(r.err, "insmod: error inserting '" + lib + "/storage/usb-storage.ko': -1 Cannot allocate memory\n");
  EXPECT_EQ(k.tool("insmod", {lib + "/storage/usb-storage.ko"}).status, 0) << "used up";
}

TEST_F(KernelBox, TheKernelEndsWithTheBoxAndWithItsStarter) {
  pid_t pid;
  {
    boxtest::box_kernel k(box_);
    // Kept outside the block, because k and with it the kernel are gone when the pid is checked.
    pid = k.pid();
    EXPECT_TRUE(k.running());
  }
  EXPECT_FALSE(alive(pid)) << "no kernel process left behind";
  // A starter that dies (a test that crashes) takes its kernel along.
  std::string cmd = "sh -c '" + std::string(BOXRUN_EMULATOR) + " " + KPROC_PATH + " " + box_ +
                    " 2>/dev/null & while [ ! -e " + box_ +
                    "/run/kernel.pid ]; do sleep 0.01; done; kill -9 $$' 2>/dev/null";
  // The $$ stands inside single quotes, so the inner sh puts in its own pid. It starts the kernel
  // in the background, waits for the pid file and then kills itself, without a chance to clean up.
  std::system(cmd.c_str());
  int kpid = std::atoi(box::read_file(box_ + "/run/kernel.pid").value_or("0").c_str());
  // Makes sure that the kernel did start; otherwise the loop below would look up pid 0.
  ASSERT_GT(kpid, 0);
  bool gone = false;
  // Gives the kernel about 5 s (1000 times 5 ms) to notice that its starter is gone.
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = !alive(kpid);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
