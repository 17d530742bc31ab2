// clkpower in a box's kernel, loaded by the box's insmod: its entries read
// and written by a program of the box's architecture, in every build, and
// by the build machine's own cat, dd and shell echo run in the box, with
// a standby that an IR key press ends, as on the box. The build machine's
// tools do not run under the mipsel build's emulator, and a sanitizer
// build's interposer does not go into them: those on the host build only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_files.hpp"
#include "boxtest.hpp"
#include "kerneltest.hpp"

namespace {

const std::string kDir = "/proc/pelmoxfreq/";

// knode (tests/kproc): one system call per op on one open file.
TEST(ClkpowerBoxProgram, ReadsAndWritesTheEntriesAndSleepsThroughAStandby) {
  std::string box = boxtest::make_box("ClkpowerBoxProgram");
  ASSERT_TRUE(box::write_file(box + "/chip", "model 0x4255\nwake 300 panel 0x21\n"));
  boxtest::box_kernel kernel(box);
  ASSERT_EQ(kernel.tool("insmod", {CLKPOWER_MODULE}).status, 0);
  boxtest::run_result r =
      boxtest::run_in_box(box, {KNODE_PATH, kDir + "fip_table", "writefile", "0x21,0x7", "read", "64", "read", "64"});
  EXPECT_EQ(r.out, "writefile 8 0\nread 10 0 0x21 0x7 \n\nread 0 0\n") << r.err;
  r = boxtest::run_in_box(box, {KNODE_PATH, kDir + "profile", "read", "3", "read", "100", "writefile", "2", "writefile",
                                std::string(20, '0')});
  EXPECT_EQ(r.out, "read 3 0 * 0\nread 11 0 : ORIGINAL\n\nwritefile 1 0\nwritefile 15 0\n");
  r = boxtest::run_in_box(box, {KNODE_PATH, kDir + "pll2", "writefile", "1"});
  EXPECT_EQ(r.out, "writefile -1 EINVAL\n");
  r = boxtest::run_in_box(box, {KNODE_PATH, kDir + "standby", "writefile", "standby"});
  EXPECT_EQ(r.out, "writefile 7 0\n") << r.err;
  std::string dmesg = kernel.dmesg();
  EXPECT_NE(dmesg.find("Entering standby mode ...\nReturned key 0x00000021, time elapse 3"), std::string::npos)
      << dmesg;
}

#if !defined(__mips__) && !defined(__SANITIZE_ADDRESS__)

class ClkpowerBox : public ::testing::Test {
 protected:
  void SetUp() override { box_ = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

  // A kernel for the box with clkpower loaded.
  void boot(const std::string& chip) {
    ASSERT_TRUE(box::write_file(box_ + "/chip", chip));
    kernel_ = std::make_unique<boxtest::box_kernel>(box_);
    boxtest::run_result r = kernel_->tool("insmod", {CLKPOWER_MODULE});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  boxtest::run_result sh(const std::string& line) { return boxtest::run_in_box(box_, {"/bin/sh", "-c", line}); }
  boxtest::run_result run(const std::vector<std::string>& argv) { return boxtest::run_in_box(box_, argv); }

  std::string box_;
  std::unique_ptr<boxtest::box_kernel> kernel_;
};

TEST_F(ClkpowerBox, CatEchoAndDdReadAndWriteTheEntries) {
  boot("model 0x4255\n");
  boxtest::run_result r = run({"/bin/cat", kDir + "freq"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PLL1: 594000000Hz\nPLL2: 540000000Hz\nSYS: 198000000Hz\nCPU: 297000000Hz\nDSP: 198000000Hz\n");

  r = sh("echo 0xf708fb04, 0x1 > " + kDir + "ir_table && echo 30 > " + kDir + "timer");
  EXPECT_EQ(r.status, 0) << r.err;
  r = run({"/bin/cat", kDir + "ir_table", kDir + "timer", kDir + "reboot"});
  EXPECT_EQ(r.out, "0xf708fb04 0x1 \n30 seconds\nresume after wakeup\n");

  // dd bs=1: one read(2) of one byte at each offset.
  r = run({"/bin/dd", "if=" + kDir + "mux", "bs=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run({"/bin/cat", kDir + "mux"}).out);
  EXPECT_EQ(r.err.substr(0, r.err.find(" records in")), std::to_string(r.out.size()) + "+0");

  // The shell's echo says "I/O error" for any failed write; dd names the errno.
  r = run({"/bin/dd", "if=" + kDir + "pll1", "of=" + kDir + "pll1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("dd: error writing '/proc/pelmoxfreq/pll1': Invalid argument"), std::string::npos) << r.err;
  r = run({"/bin/dd", "if=" + kDir + "timer", "of=" + kDir + "freq"});
  EXPECT_NE(r.err.find("dd: error writing '/proc/pelmoxfreq/freq': Input/output error"), std::string::npos)
      << "no writer: " << r.err;
  r = sh("echo 1 > " + kDir + "freq");
  EXPECT_NE(r.status, 0);
  r = run({"/bin/cat", kDir + "standby"});
  EXPECT_EQ(r.status, 0) << "root may read it: " << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(kernel_->dmesg(),
            "Pelmo3 frequency scaling module installed, (standby mode supported).\n"
            "Not yet implemented for PLL1.\n");
}

TEST_F(ClkpowerBox, StandbyEndsWithAnIrKeyPressAndTheKernelSaysSo) {
  boot("model 0x4255\nwake 2500 ir 0xf708fb04\n");
  ASSERT_EQ(sh("echo 0xf708fb04 > " + kDir + "ir_table; echo 0x21 > " + kDir + "fip_table").status, 0);
  boxtest::run_result r = sh("echo standby > " + kDir + "standby");
  EXPECT_EQ(r.status, 0) << r.err;

  std::string dmesg = kernel_->dmesg();
  std::size_t at = dmesg.find("Entering standby mode ...\nReturned key 0xf708fb04, time elapse ");
  ASSERT_NE(at, std::string::npos) << dmesg;
  unsigned long ticks = std::stoul(dmesg.substr(dmesg.find("elapse ", at) + 7));
  EXPECT_GE(ticks, 2500u) << "2.5 s into the standby";
  EXPECT_LT(ticks, 2600u);
  char tail[64];
  std::snprintf(tail, sizeof tail, " jiffies (%lu.%03lu sec).\n", ticks / 1000, ticks % 1000);
  EXPECT_EQ(dmesg.substr(dmesg.size() - std::strlen(tail)), tail);

  auto panel = box::read_file(box_ + "/log/panel.log");
  ASSERT_TRUE(panel.has_value());
  EXPECT_NE(panel->find(" STANDBY\n"), std::string::npos) << *panel;
  r = run({"/bin/cat", kDir + "timer", kDir + "ir_table"});
  EXPECT_EQ(r.out, "No timer defined.\n0xf708fb04 \n");
}

TEST_F(ClkpowerBox, ADdr3BoxResetsAfterWakeUpAndTheWriteNeverComesBack) {
  boot("wake 100 panel 0x21\n");  // a VX4274: reboot after wakeup from load on
  ASSERT_EQ(run({"/bin/cat", kDir + "reboot"}).out, "reboot after wakeup\n");
  ASSERT_EQ(sh("echo 0x21 > " + kDir + "fip_table").status, 0);
  boxtest::run_result r = sh("echo standby > " + kDir + "standby");
  EXPECT_NE(r.status, 0) << "the writing call ends with the box";
  std::string dmesg = kernel_->dmesg();
  EXPECT_EQ(dmesg.substr(dmesg.size() - 26), "Entering standby mode ...\n");
}

#endif

}  // namespace
