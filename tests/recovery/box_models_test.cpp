// The simulated box's own behaviour: the NAND and the panel as a program
// sees them through the C library, and the virtual clock.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "nand_model.hpp"
#include "panel_model.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// Drives a simulated box through ordinary C library calls such as open, ioctl, fread and usleep,
// and checks what they return, what they set in errno and what the box logs. The fixture makes a
// box named after the running test and points BOXSIM_DIR at it, so a test has to create its
// devices or fault rules in that directory before it opens them. State such as the bad block
// table, the logs and the fault counts lives with the box rather than with a descriptor, which is
// why tests can close, reopen and then inspect it.
class Box : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("BOXSIM_DIR", dir.c_str(), 1);
  }
  // Clearing the variable keeps later code in this process from still pointing at this test's box.
  void TearDown() override { unsetenv("BOXSIM_DIR"); }
  std::vector<std::string> ops() { return boxtest::log_ops(dir, "mtd0"); }
};

TEST_F(Box, AbsentNodeIsNotThere) {
  errno = 0;
  // No device has been created in this box, so both nodes must be missing.
  EXPECT_EQ(open("/dev/mtd0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(open("/dev/fip0", O_RDONLY), -1);
}

TEST_F(Box, NandProgramsOnlyErasedPagesAndClearsBitsOnly) {
  ASSERT_TRUE(box::nand_create(dir, {}, {}));
  int fd = open("/dev/mtd0", O_RDWR);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> page(2048, 0xF0);
  ASSERT_EQ(write(fd, page.data(), page.size()), 2048);
  std::vector<uint8_t> second(2048, 0x0F);
  lseek(fd, 0, SEEK_SET);
  // The second write to the page is accepted but logged as a fault. Its data is ANDed into the
  // cells: 0xF0 & 0x0F leaves 0x00.
  ASSERT_EQ(write(fd, second.data(), second.size()), 2048);
  std::vector<uint8_t> back(4096);
  lseek(fd, 0, SEEK_SET);
  ASSERT_EQ(read(fd, back.data(), back.size()), 4096);
  EXPECT_EQ(back[0], 0x00) << "programming clears bits, never sets them";
  EXPECT_EQ(back[2048], 0xFF) << "erased bytes read 0xFF";
  auto log = ops();
  EXPECT_NE(std::find(log.begin(), log.end(), "FAULT page 0 of block 0 programmed again without an erase"), log.end());

  // Offset 100 is not a multiple of the 2048-byte page, so the write is refused outright.
  lseek(fd, 100, SEEK_SET);
  errno = 0;
  EXPECT_EQ(write(fd, page.data(), page.size()), -1);
  EXPECT_EQ(errno, EINVAL) << "writes start on a page";

  // One erase block is 131072 bytes, or 64 pages, and erasing it sets the programmed page back to
  // 0xFF.
  erase_info_user erase = {0, 131072};
  ASSERT_EQ(ioctl(fd, MEMERASE, &erase), 0);
  lseek(fd, 0, SEEK_SET);
  ASSERT_EQ(read(fd, back.data(), back.size()), 4096);
  EXPECT_EQ(back[0], 0xFF);
  // 4096 is a page boundary but not a block boundary, and an erase must start on a block.
  erase_info_user unaligned = {4096, 131072};
  EXPECT_EQ(ioctl(fd, MEMERASE, &unaligned), -1);
  EXPECT_EQ(errno, EINVAL);
  close(fd);
}

TEST_F(Box, NandBadBlockTableOutlivesOpens) {
  ASSERT_TRUE(box::nand_create(dir, {}, {5}));
  int fd = open("/dev/mtd0", O_RDWR);
  // The chip has 64 blocks, numbered 0 to 63, so an offset of 64 blocks is the first one past its
  // end.
  loff_t five = 5LL * 131072, six = 6LL * 131072, outside = 64LL * 131072;
  EXPECT_EQ(ioctl(fd, MEMGETBADBLOCK, &five), 1);
  EXPECT_EQ(ioctl(fd, MEMGETBADBLOCK, &six), 0);
  EXPECT_EQ(ioctl(fd, MEMGETBADBLOCK, &outside), -1);
  // Block 6 was good until now; marking it here lets the reopened descriptor show that the mark
  // was kept.
  EXPECT_EQ(ioctl(fd, MEMSETBADBLOCK, &six), 0);
  erase_info_user64 e = {static_cast<uint64_t>(five), 131072};
  EXPECT_EQ(ioctl(fd, MEMERASE64, &e), -1);
  EXPECT_EQ(errno, EIO) << "a bad block refuses to erase";
  close(fd);
  fd = open("/dev/mtd0", O_RDWR);
  EXPECT_EQ(ioctl(fd, MEMGETBADBLOCK, &six), 1);
  mtd_info_user info{};
  ASSERT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
  EXPECT_EQ(info.type, MTD_NANDFLASH);
  EXPECT_EQ(info.erasesize, 131072u);
  EXPECT_EQ(info.size, 64u * 131072);
  // A request the model doesn't know must fail with ENOTTY, as on a real device.
  EXPECT_EQ(ioctl(fd, 0x1234, nullptr), -1);
  EXPECT_EQ(errno, ENOTTY);
  close(fd);
  EXPECT_EQ(box::nand_bad_blocks(dir), (std::vector<int>{5, 6}));
}

TEST_F(Box, CountedFaultsAreUsedUpAcrossOpens) {
  ASSERT_TRUE(box::nand_create(dir, {}, {}));
  // The rule fails two opens with EIO. The count must carry over from one open call to the next,
  // so that the third succeeds.
  box::write_file(box::faults_path(dir, "mtd0"), "open * EIO 2\n");
  EXPECT_EQ(open("/dev/mtd0", O_RDWR), -1);
  EXPECT_EQ(open("/dev/mtd0", O_RDWR), -1);
  int fd = open("/dev/mtd0", O_RDWR);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST_F(Box, PanelCellsLedAndRequests) {
  ASSERT_TRUE(box::panel_create(dir));
  int fd = open("/dev/fip0", O_RDONLY | O_NONBLOCK | O_EXCL);
  ASSERT_GE(fd, 0);
  // The panel admits one holder at a time: while the first descriptor is open, a second open
  // reports EBUSY.
  EXPECT_EQ(open("/dev/fip0", O_RDONLY | O_NONBLOCK | O_EXCL), -1);
  EXPECT_EQ(errno, EBUSY);
  const char* text = "HELLO  ";
  // The argument packs the cell position, counted from 1, above the character in the low byte: 'H'
  // in cell 1 is 0x148.
  for (int pos = 1; pos <= 7; ++pos) ASSERT_EQ(ioctl(fd, 0x20004602, (pos << 8) | text[pos - 1]), 0);
  // There are seven cells, so position 8 is refused and the text stays as written.
  EXPECT_EQ(ioctl(fd, 0x20004602, (8 << 8) | 'x'), -1);
  EXPECT_EQ(ioctl(fd, 0x2000460a, 0x0F), 0);
  EXPECT_EQ(ioctl(fd, 0x2000460a, 0x409), 0);
  EXPECT_EQ(ioctl(fd, 0x20004607, 42), 0);
  EXPECT_EQ(ioctl(fd, 0x20004603, 0), -1);
  EXPECT_EQ(errno, ENOTTY);
  auto view = box::panel_read(dir);
  EXPECT_EQ(view.text, "HELLO  ");
  EXPECT_TRUE(view.standby_led);
  close(fd);
  auto seen = boxtest::log_ops(dir, "fip0.panel");
  // Seven separate cell writes appear as one text entry, and the two LED requests add a single
  // "LED on".
  EXPECT_EQ(seen, (std::vector<std::string>{"[HELLO  ]", "LED on"}));
  auto log = boxtest::log_ops(dir, "fip0");
  EXPECT_NE(std::find(log.begin(), log.end(), "aux 42"), log.end());
}

TEST_F(Box, VirtualClockSleepsWithoutWaiting) {
  timespec real0{};
  // The raw system call bypasses the C library's clock_gettime, so it reads the real clock while
  // the calls below see the virtual one.
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &real0);
  timespec a{}, b{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  usleep(2000000);
  timespec ns{3, 0};
  nanosleep(&ns, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &b);
  long long elapsed_us = (b.tv_sec - a.tv_sec) * 1000000LL + (b.tv_nsec - a.tv_nsec) / 1000;
  // usleep adds 2 s and nanosleep 3 s, so at least 5,000,000 microseconds must pass on the virtual
  // clock, with under 100 to spare for the calls themselves.
  EXPECT_GE(elapsed_us, 5000000);
  EXPECT_LT(elapsed_us, 5000100);
  timespec real1{};
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &real1);
  EXPECT_LT(real1.tv_sec - real0.tv_sec, 2) << "the sleeps cost no real time";
}

TEST_F(Box, FconfigComesFromTheBox) {
  // The file is written inside the box directory but opened by its absolute path, so the open has
  // to be redirected into the box.
  box::write_file(dir + "/fconfig/hwv.txt", "7\n");
  FILE* f = fopen("/fconfig/hwv.txt", "r");
  ASSERT_NE(f, nullptr);
  int v = 0;
  EXPECT_EQ(fscanf(f, "%d", &v), 1);
  EXPECT_EQ(v, 7);
  fclose(f);
}

}  // namespace

namespace {

TEST_F(Box, StreamFaultsByPositionAndOffset) {
  box::write_file(dir + "/file.bin", std::string(4096, 'z'));
  // Rules match on the stream position of a read or the target of a seek. Two rules share position
  // 1024 and are used up in order: the first lets one read pass, the second fails the next.
  box::write_file(box::faults_path(dir, "fs"),
                  "fread 1024 pass once\nfread 1024 EIO once\nfread 2048 short once\nfseek 3000 EINVAL once\n");
  FILE* f = fopen((dir + "/file.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[1024];
  ASSERT_EQ(fread(buf, 1, sizeof buf, f), sizeof buf);
  ASSERT_EQ(fread(buf, 1, sizeof buf, f), sizeof buf) << "the first read at 1024 passes";
  // Seeking back makes the next read start at 1024 again, which now meets the EIO rule.
  ASSERT_EQ(fseek(f, 1024, SEEK_SET), 0);
  errno = 0;
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 0u);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(ferror(f));
  // The error flag stays set on the stream until it is cleared, so it is reset before the next
  // fault is tried.
  clearerr(f);
  EXPECT_FALSE(ferror(f));
  ASSERT_EQ(fseek(f, 2048, SEEK_SET), 0);
  // The short rule delivers half of the 1024 bytes asked for, although the file holds enough data.
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), sizeof buf / 2) << "a short read";
  EXPECT_EQ(fseek(f, 3000, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fseek(f, 3000, SEEK_SET), 0) << "the fault was used up";
  fclose(f);
}

}  // namespace
