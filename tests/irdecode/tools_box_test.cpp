// irrawread and IrScanApp as shipped, in the simulated box.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "ir_encode.h"
#include "uir_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string irrawread = IRRAWREAD_PATH;
const std::string irscanapp = IRSCANAPP_PATH;

// Gives each test a box directory named after the test, with two devices in it. Their timeouts
// differ, 200 and 350, so the line that IrScanApp prints shows which device it asked.
class ToolsInBox : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = boxtest::make_box(testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(box::uir_create(dir, 0, {0x100, 200, 0}));
    ASSERT_TRUE(box::uir_create(dir, 1, {0x100, 350, 0}));
  }
  // The program path goes in front as argv[0], so callers pass only the real arguments.
  boxtest::run_result run(const std::string& prog, std::vector<std::string> args = {}) {
    args.insert(args.begin(), prog);
    return boxtest::run_in_box(dir, args);
  }
  std::vector<std::string> ops(const char* dev) { return boxtest::log_ops(dir, dev); }
};

// Takes the time from word 1, the xtal value from word 2 and the durations from word 4 on; words 0
// and 3 of the record are not passed on.
std::string entry(const std::vector<uint32_t>& record, uint32_t delay_ms = 0) {
  return box::uir_record_entry(record[1], record[2], {record.begin() + 4, record.end()}, delay_ms);
}

// Four header words and eight durations make the 48 bytes read, while "Total words" shows word 0
// less the header, 8. The signal arrives after the record and ends the program through its
// handler, hence status 1 and not 128 + 2.
TEST_F(ToolsInBox, RawReaderPrintsEachRecordWordByWord) {
  ASSERT_TRUE(box::uir_feed(
      dir, 1, {box::uir_record_entry(4000, 0x1234abcd, {9000, 4500, 560, 1690, 560, 560, 560, 1690}), "signal 2"}));
  const auto r = run(irrawread, {"1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Trying to read 100 keys from /dev/uir1 ...\n"
            "Iteration(0), read 48 bytes: \n"
            "\tTotal words: 8\n"
            "\tKernel time: 4000 msec\n"
            "\tXtal value: 0x1234abcd\n"
            "\tScancode: (delta, usec range)"
            "\n\t\t0x00000000: 00009000 00004500 00000560 00001690 "
            "\n\t\t0x00000004: 00000560 00000560 00000560 00001690 "
            "\n\n"
            "Got signal 2, exiting ...\n");
  // The handler closed the device before it left.
  EXPECT_EQ(ops("uir1").back(), "close");
}

// With nothing fed, all 100 iterations time out and the program ends by itself with status 0.
TEST_F(ToolsInBox, RawReaderWithoutRecordsTimesOutHundredTimes) {
  const auto r = run(irrawread);
  EXPECT_EQ(r.status, 0);
  std::string expected = "Trying to read 100 keys from /dev/uir0 ...\n";
  for (int i = 0; i < 100; i++) expected += "Iteration(" + std::to_string(i) + "): timeout\n";
  EXPECT_EQ(r.out, expected);
}

// The first 99 waits end at 495 s and the hundredth would end at 500 s, so a record at 497 s shows
// up in iteration 99 only if each wait is 5 s long.
TEST_F(ToolsInBox, RawReaderWaitsFiveSecondsAnIteration) {
  // Due 497 s after the open: inside the hundredth 5 s wait, after 99 time-outs.
  ASSERT_TRUE(box::uir_feed(dir, 0, {"+497000 record now 0 100 200"}));
  const auto r = run(irrawread);
  EXPECT_EQ(r.status, 0);
  std::string expected = "Trying to read 100 keys from /dev/uir0 ...\n";
  for (int i = 0; i < 99; i++) expected += "Iteration(" + std::to_string(i) + "): timeout\n";
  expected += "Iteration(99), read 24 bytes: \n";
  // Only the start of the output is compared, because the record is stamped "now" and its printed
  // time is not fixed.
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_EQ(r.out.find("Iteration(100)"), std::string::npos);
}

TEST_F(ToolsInBox, RawReaderShortAndOddRecords) {
  // The two faults use up the first two reads. The short one takes the first record with it: its
  // remaining words do not come back later. The empty one takes no record, so the raw entry is
  // still there for iteration 2.
  ASSERT_TRUE(box::uir_feed(dir, 0,
                            {box::uir_record_entry(77, 0x55, {100, 200, 300, 400}),
                             "raw 0a000000 01000000 02000000 03000000 e8030000",  // word 0 claims 6 durations
                             "record 5 6 1", "signal 15"}));
  ASSERT_TRUE(box::write_file(box::faults_path(dir, "uir0"), "read * short once\nread * empty once\n"));
  // In the raw entry, word 0 is 10, which prints as 6 total words, but the 20 bytes read hold a
  // single duration, 0x3e8 = 1000, and only that one is printed.
  const auto r = run(irrawread, {"0"});
  EXPECT_EQ(r.status, 1);
  // A short read shows only the bytes read; the rest prints as zeros.
  EXPECT_EQ(r.out,
            "Trying to read 100 keys from /dev/uir0 ...\n"
            "Iteration(0), read 8 bytes: \n\tTotal words: 4\n\tKernel time: 77 msec\n"
            "\tXtal value: 0x00000000\n\tScancode: (delta, usec range)\n\n"
            "Iteration(1): nothing\n"
            "Iteration(2), read 20 bytes: \n\tTotal words: 6\n\tKernel time: 1 msec\n"
            "\tXtal value: 0x00000002\n\tScancode: (delta, usec range)\n\t\t0x00000000: 00001000 \n\n"
            "Iteration(3), read 20 bytes: \n\tTotal words: 1\n\tKernel time: 5 msec\n"
            "\tXtal value: 0x00000006\n\tScancode: (delta, usec range)\n\t\t0x00000000: 00000001 \n\n"
            "Got signal 15, exiting ...\n");
}

// One run takes frames of four protocols, so the output shows both the parser chosen and the words
// it gave. Bytes are printed as little-endian words: the RC6 bytes 11 00 52 00 appear as
// 0x00520011, and its 20 bytes fill five words where the others fill one.
TEST_F(ToolsInBox, ScanAppPrintsEveryCodeAsWords) {
  // Address 0x04 and command 0x08 with their complements 0xfb and 0xf7 give 0xf708fb04, address in
  // the lowest byte.
  const uint32_t nec = irenc::nec_code(0x04, 0x08);
  const uint8_t rc6_payload[] = {0x52, 0xde};
  // The repeat is stamped 108 ms after its frame, inside the NEC window of 100 to 120 ms, so the
  // same code is printed a second time. The record of three short durations prints nothing and
  // does not stop the program.
  ASSERT_TRUE(box::uir_feed(dir, 0,
                            {
                                entry(irenc::to_record(irenc::nec_frame(nec), 10000), 200),
                                entry(irenc::to_record(irenc::nec_repeat(), 10108), 108),
                                entry(irenc::to_record(irenc::rc6_frame(0, 1, rc6_payload), 11000), 900),
                                entry(irenc::to_record(irenc::rc5_frame(irenc::rc5_bits(1, 5, 0x0c)), 12000), 1000),
                                "+1500 record 13000 0 1 2 3",  // nothing decodes this
                                entry(irenc::to_record(irenc::sirc_frame(0x095, 12), 14000), 1000),
                                "+3000 signal 15",
                            }));
  const auto r = run(irscanapp);
  // IrScanApp runs until a signal kills it, so a normal end here is 128 + 15 = 143, unlike the
  // status 1 of irrawread.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out,
            "IrScanApp, dev0: UIR timeout = 200\n"
            "IrScanApp, dev0: scancode =\n0xf708fb04 \n"
            "IrScanApp, dev0: scancode =\n0xf708fb04 \n"
            "IrScanApp, dev0: scancode =\n0x00520011 0x000000de 0x00000000 0x00000000 0x00000000 \n"
            "IrScanApp, dev0: scancode =\n0x0000194c \n"
            "IrScanApp, dev0: scancode =\n0x00000095 \n");
  EXPECT_TRUE(ops("uir1").empty());  // device 1 was never opened
}

TEST_F(ToolsInBox, ScanAppOnDeviceOneAndAFailedRequest) {
  // The bytes 0x44 and 0x33 are not complements of each other, yet the code is expected unchanged:
  // the NEC parser does not compare them.
  ASSERT_TRUE(box::uir_feed(dir, 1, {entry(irenc::to_record(irenc::nec_frame(0x11223344), 500)), "+2000 signal 15"}));
  auto r = run(irscanapp, {"1"});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out, "IrScanApp, dev1: UIR timeout = 350\nIrScanApp, dev1: scancode =\n0x11223344 \n");

  // The same box serves a second run, with one failing ioctl and no record. The status is again
  // that of the signal, which shows that the program stays up after the failed request and does
  // not exit by itself.
  ASSERT_TRUE(box::uir_feed(dir, 1, {"signal 15"}));
  ASSERT_TRUE(box::write_file(box::faults_path(dir, "uir1"), "ioctl 3 EIO once\n"));
  r = run(irscanapp, {"1"});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string failed =
      ": UIR_IOCGETTIMEOUT failed, errno = " + std::to_string(EIO) + ".\nIrScanApp, dev1: do_uir_conf() failed.\n";
  EXPECT_EQ(r.out.rfind("fno = ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(failed), std::string::npos) << r.out;
}

TEST_F(ToolsInBox, ScanAppWithoutTheDeviceExitsNonZero) {
  // Removing the device's configuration takes /dev/uir0 out of the box, so the open itself fails
  // and the program exits with 1 before any signal is needed.
  ASSERT_EQ(unlink(box::dev_config_path(dir, "uir0").c_str()), 0);
  const auto r = run(irscanapp, {"0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: opening /dev/uir0\nopen_uir_core() failed.\n");
}

TEST_F(ToolsInBox, InstalledScanAppFindsItsLibraryByName) {
  // Installed, the program has no run path into the build: the loader
  // finds the library in a library folder, and the library finds itself
  // as "libirdecode.so" for its parsers.
  const std::string prefix = dir + "/installed";
  // The command goes through a shell, so both paths are quoted; the install log is dropped. The
  // prefix lies inside this test's box directory, apart from the build and from other tests.
  const std::string install = std::string(CMAKE_COMMAND) + " --install " + boxtest::shell_quote(BUILD_DIR) +
                              " --prefix " + boxtest::shell_quote(prefix) + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  ASSERT_TRUE(box::uir_feed(dir, 0, {entry(irenc::to_record(irenc::nec_frame(0x11223344), 500)), "+2000 signal 15"}));
  // The variable is set in the test process for the program to inherit, and removed right after
  // the run so that later tests do not find the installed library through it.
  setenv("LD_LIBRARY_PATH", (prefix + "/lib").c_str(), 1);
  const auto r = run(prefix + "/bin/IrScanApp");
  unsetenv("LD_LIBRARY_PATH");
  // The loader reports a missing library on stderr, so r.err is shown if the status is wrong.
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.out, "IrScanApp, dev0: UIR timeout = 200\nIrScanApp, dev0: scancode =\n0x11223344 \n");
}

}  // namespace
