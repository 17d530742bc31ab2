// The simulated IR receivers on their own, as a program sees them through
// the C library, and the decoder core on top of them.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "device.hpp"
#include "ir_encode.h"
#include "uir_model.hpp"

#include <irdecode/uir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives a test a box of its own, named after the test, with two receivers in it. Tests feed
// records or faults into the box's files and then use plain open(), read() and ioctl(), or the
// decoder core.
class UirBox : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = boxtest::make_box(testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process-wide state, which is why TearDown() takes it out again.
    setenv("BOXSIM_DIR", dir.c_str(), 1);
    // The values are denoise, timeout and substract, in that order. They differ between the
    // receivers, so an answer from the wrong one shows.
    ASSERT_TRUE(box::uir_create(dir, 0, {0x100, 200, 7}));
    ASSERT_TRUE(box::uir_create(dir, 1, {0x200, 300, 9}));
  }
  void TearDown() override {
    // Also runs after tests that never opened the core, and while BOXSIM_DIR still names this box.
    close_uir_core();
    unsetenv("BOXSIM_DIR");
  }
  std::vector<std::string> ops(int n) { return boxtest::log_ops(dir, n ? "uir1" : "uir0"); }
  void faults(int n, const std::string& text) {
    ASSERT_TRUE(box::write_file(box::faults_path(dir, n ? "uir1" : "uir0"), text));
  }
};

// Copies whole 32-bit words in the machine's byte order. The size is rounded down, so 35 bytes
// give 8 words and the last 3 bytes are dropped.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  std::memcpy(w.data(), bytes.data(), w.size() * 4);
  return w;
}

// A time-out of 0 makes poll() look without waiting: 1 when a record can be read, 0 when not.
int readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0);
}

TEST_F(UirBox, AbsentReceiverIsNotThere) {
  // The receiver exists through its config file, so removing that file is enough to make the node
  // vanish.
  ASSERT_EQ(unlink(box::dev_config_path(dir, "uir1").c_str()), 0);
  errno = 0;
  EXPECT_EQ(open("/dev/uir1", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(UirBox, EachReadIsOneWholeRecord) {
  // A record is four header words and then its durations. The first word counts all of them: 4 + 4
  // = 8 words, or 32 bytes. A "raw" entry is delivered as it stands, without a header.
  ASSERT_TRUE(box::uir_feed(dir, 0,
                            {box::uir_record_entry(1234, 0xabcd, {9000, 4500, 560, 560}),
                             box::uir_record_entry(1300, 0, {1, 2, 3, 4, 5, 6}), "raw 01 02 03"}));
  const int fd = open("/dev/uir0", O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> buf(4096);
  // The buffer has room for more than one record, yet the read stops at the end of the first.
  ASSERT_EQ(read(fd, buf.data(), buf.size()), 32);
  buf.resize(32);
  EXPECT_EQ(words_of(buf), (std::vector<uint32_t>{8, 1234, 0xabcd, 0, 9000, 4500, 560, 560}));
  buf.resize(4096);

  // A short buffer gets the record's head; the rest of that record is gone.
  ASSERT_EQ(read(fd, buf.data(), 8), 8);
  // 4 header words + 6 durations. The count describes the whole record although only 8 bytes of it
  // were fetched.
  EXPECT_EQ(words_of(buf)[0], 10u);
  ASSERT_EQ(read(fd, buf.data(), buf.size()), 3);
  EXPECT_EQ(buf[2], 0x03);
  close(fd);
  // The log holds the sizes returned, not the sizes asked for.
  EXPECT_EQ(ops(0),
            (std::vector<std::string>{"open flags 0x0", "read 32 bytes", "read 8 bytes", "read 3 bytes", "close"}));
}

TEST_F(UirBox, RecordsAreTakenOnceAcrossOpens) {
  ASSERT_TRUE(
      box::uir_feed(dir, 0, {box::uir_record_entry(1, 0, {100, 200}), box::uir_record_entry(2, 0, {100, 200})}));
  uint32_t w[8];
  int fd = open("/dev/uir0", O_RDONLY);
  // 4 header words + 2 durations = 6 words, 24 bytes. The queue belongs to the receiver, so the
  // second open goes on with the second record.
  ASSERT_EQ(read(fd, w, sizeof w), 24);
  EXPECT_EQ(w[1], 1u);
  close(fd);
  fd = open("/dev/uir0", O_RDONLY);
  ASSERT_EQ(read(fd, w, sizeof w), 24);
  EXPECT_EQ(w[1], 2u);
  // With the queue empty, O_NONBLOCK turns what would be a wait into EAGAIN.
  EXPECT_EQ(read(open("/dev/uir0", O_RDONLY | O_NONBLOCK), w, sizeof w), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(fd);
}

TEST_F(UirBox, ReadinessFollowsTheVirtualClock) {
  // The +N is a delay in milliseconds, and the second one counts from the taking of the first
  // record. "now" leaves the stamp to be filled in at the read.
  ASSERT_TRUE(box::uir_feed(dir, 0, {"+300 record now 0 100 200", "+2000 record now 0 100 200"}));
  const int fd = open("/dev/uir0", O_RDONLY);
  ASSERT_GE(fd, 0);
  // Time differences can be compared exactly below because waits advance this virtual clock and
  // not real time.
  const int64_t t0 = box::vclock_now_us();
  EXPECT_EQ(readable_now(fd), 0);

  // A wait ends when the record is due, not at its time-out.
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(fd, &rd);
  timeval tv{1, 0};
  ASSERT_EQ(select(fd + 1, &rd, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(fd, &rd));
  EXPECT_EQ(box::vclock_now_us() - t0, 300 * 1000);
  uint32_t w[8];
  ASSERT_EQ(read(fd, w, sizeof w), 24);
  EXPECT_EQ(w[1], uint32_t((t0 + 300000) / 1000));  // stamped when taken

  // The next one is due 2 s after that read: a 1 s wait times out in full.
  pollfd p{fd, POLLIN, 0};
  const int64_t t1 = box::vclock_now_us();
  EXPECT_EQ(poll(&p, 1, 1000), 0);
  EXPECT_EQ(box::vclock_now_us() - t1, 1000 * 1000);
  // 1000 ms have gone by since t1, so this wait ends after 1000 of its 5000 ms.
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(box::vclock_now_us() - t1, 2000 * 1000);

  // Nothing more: the wait passes on the clock only.
  ASSERT_EQ(read(fd, w, sizeof w), 24);
  // select() overwrites the set, and on Linux the time-out too, so both are filled in again.
  FD_ZERO(&rd);
  FD_SET(fd, &rd);
  tv = {5, 0};
  EXPECT_EQ(select(fd + 1, &rd, nullptr, nullptr, &tv), 0);
  close(fd);
}

TEST_F(UirBox, RequestsGetThroughThePointerAndSetByValue) {
  const int fd0 = open("/dev/uir0", O_RDONLY);
  const int fd1 = open("/dev/uir1", O_RDONLY);
  ASSERT_GE(fd0, 0);
  ASSERT_GE(fd1, 0);
  struct get_case {
    unsigned long request;
    uint32_t dev0, dev1;
  };
  // The odd requests 1, 3 and 5 read denoise, timeout and substract through a pointer. The even
  // ones below, 0, 2 and 4, set the same three and take the value itself as the argument.
  const get_case gets[] = {{0x20005501, 0x100, 0x200}, {0x20005503, 200, 300}, {0x20005505, 7, 9}};
  for (const get_case& g : gets) {
    uint32_t v0 = 0, v1 = 0;
    ASSERT_EQ(ioctl(fd0, g.request, &v0), 0);
    ASSERT_EQ(ioctl(fd1, g.request, &v1), 0);
    EXPECT_EQ(v0, g.dev0) << std::hex << g.request;
    EXPECT_EQ(v1, g.dev1) << std::hex << g.request;
  }
  // ioctl() is variadic, so the ul suffix is what makes the argument as wide as a pointer.
  EXPECT_EQ(ioctl(fd0, 0x20005500, 0x1234ul), 0);
  EXPECT_EQ(ioctl(fd0, 0x20005502, 150ul), 0);
  EXPECT_EQ(ioctl(fd0, 0x20005504, 3ul), 0);
  const box::uir_values v = box::uir_read_values(dir, 0);
  EXPECT_EQ(v.denoise, 0x1234u);
  EXPECT_EQ(v.timeout, 150u);
  EXPECT_EQ(v.substract, 3u);
  EXPECT_EQ(box::uir_read_values(dir, 1).timeout, 300u);  // the other receiver keeps its own

  uint32_t back = 0;
  close(fd0);
  // Settings outlive the descriptor that made them: a new open still reads 150.
  const int again = open("/dev/uir0", O_RDONLY);
  ASSERT_EQ(ioctl(again, 0x20005503, &back), 0);
  EXPECT_EQ(back, 150u);

  errno = 0;
  EXPECT_EQ(ioctl(again, 0x20005506, &back), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(ioctl(again, 0x40045503, &back), -1);  // the read layout is not this driver's
  EXPECT_EQ(ioctl(again, 0x20005503, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  close(again);
  close(fd1);
  const auto log = ops(0);
  // Values are logged in decimal (0x1234 is 4660), request numbers in hex.
  EXPECT_NE(std::find(log.begin(), log.end(), "set denoise 4660"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "get timeout 150"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "unknown request 0x20005506"), log.end());
}

TEST_F(UirBox, InjectedFaults) {
  ASSERT_TRUE(box::uir_feed(
      dir, 0, {box::uir_record_entry(1, 2, {100, 200, 300, 400}), box::uir_record_entry(3, 4, {100, 200})}));
  // A "once" line is used up by one call, so the reads below meet EIO, short and empty in turn.
  // EIO and empty leave the queue alone, while short takes a record. "ioctl 3" matches the low
  // number of request 0x20005503.
  faults(0, "open * EBUSY once\nread * EIO once\nread * short once\nread * empty once\nioctl 3 EINVAL once\n");
  errno = 0;
  EXPECT_EQ(open("/dev/uir0", O_RDONLY), -1);
  EXPECT_EQ(errno, EBUSY);
  const int fd = open("/dev/uir0", O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t w[16];
  EXPECT_EQ(read(fd, w, sizeof w), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read(fd, w, sizeof w), 8);  // the first record, cut short
  EXPECT_EQ(w[0], 8u);
  EXPECT_EQ(read(fd, w, sizeof w), 0);
  EXPECT_EQ(read(fd, w, sizeof w), 24);
  // Stamp 3 is the second record: the empty read before it took nothing.
  EXPECT_EQ(w[1], 3u);
  uint32_t v = 0;
  EXPECT_EQ(ioctl(fd, 0x20005503, &v), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ioctl(fd, 0x20005503, &v), 0);
  close(fd);
}

TEST_F(UirBox, CoreWaitsOneSecondForARecord) {
  const uint32_t code = irenc::nec_code(0x40, 0x12);
  const std::vector<uint32_t> rec = irenc::to_record(irenc::nec_frame(code), 5000);
  // The first four words of rec are its header. They are skipped because uir_record_entry() gets
  // the stamp separately and writes a header itself. The delay of 1001 ms lies just beyond the
  // core's wait of 1 s.
  ASSERT_TRUE(box::uir_feed(dir, 0, {box::uir_record_entry(5000, 0, {rec.begin() + 4, rec.end()}, 1001)}));
  ASSERT_EQ(open_uir_core(1, "/dev/uir0", nullptr, 0, nullptr, nullptr), 1);

  // Every clock reading costs the box a microsecond, hence the slack.
  const int64_t t0 = box::vclock_now_us();
  // 0 means that no record came within the wait. A decoded one gives 4, the length of the scancode
  // in bytes.
  EXPECT_EQ(get_uir_scancode(0, nullptr), 0);
  EXPECT_NEAR(box::vclock_now_us() - t0, 1000 * 1000, 100);
  EXPECT_EQ(get_uir_scancode(0, nullptr), 4);  // due 1 ms into the next wait
  EXPECT_NEAR(box::vclock_now_us() - t0, 1001 * 1000, 100);
}

TEST_F(UirBox, CoreForwardsRequestsAndDecodes) {
  const uint32_t code = irenc::nec_code(0x40, 0x12);
  const std::vector<uint32_t> rec = irenc::to_record(irenc::nec_frame(code), 5000);
  ASSERT_TRUE(box::uir_feed(dir, 1, {box::uir_record_entry(5000, 0, {rec.begin() + 4, rec.end()}, 500)}));
  int id0 = -1, id1 = -1;
  ASSERT_EQ(open_uir_core(1, "/dev/uir0", &id0, 1, "/dev/uir1", &id1), 1);

  uint32_t v = 0xffffffff;
  // The core numbers its requests differently from the driver: 2 sets denoise, 3 gets the timeout,
  // 4 sets it and 5 gets substract. Denoise is cut to 23 bits on the way, the timeout goes through
  // whole.
  EXPECT_EQ(do_uir_conf(0, 2, &v), 0);
  EXPECT_EQ(box::uir_read_values(dir, 0).denoise, 0x7fffffu);
  v = 0xffffffff;
  EXPECT_EQ(do_uir_conf(1, 4, &v), 0);
  EXPECT_EQ(box::uir_read_values(dir, 1).timeout, 0xffffffffu);
  v = 0;
  EXPECT_EQ(do_uir_conf(0, 3, &v), 0);
  EXPECT_EQ(v, 200u);
  v = 0;
  EXPECT_EQ(do_uir_conf(1, 5, &v), 0);
  EXPECT_EQ(v, 9u);

  EXPECT_EQ(get_uir_scancode(0, nullptr), 0);  // nothing on device 0 within 1 s
  uint8_t* out = nullptr;
  EXPECT_EQ(get_uir_scancode(1, &out), 4);
  EXPECT_EQ(std::memcmp(out, &code, 4), 0);

  // The fault names the driver's number for setting the timeout, 2, while the core's own number
  // for it is 4.
  faults(1, "ioctl 2 EIO once\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_uir_conf(1, 4, &v), -1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find(": UIR_IOCSETTIMEOUT failed, errno = " + std::to_string(EIO) + ".\n"), std::string::npos)
      << printed;
}

}  // namespace
