// The MTD device layer against the simulated NAND.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "mtd_utils.hpp"
#include "nand_model.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Erase size of the default simulated NAND. InfoAndSync checks that the device reports the same
// number, which pattern and physical rely on when they count in blocks.
constexpr int kBlock = 131072;

class MtdLayer : public ::testing::Test {
 protected:
  std::string box;
  // Creates the NAND and points BOXSIM_DIR at its folder, so it has to run before faults, ops,
  // physical or the first open. RefusedGeometriesAndWindows calls it once per row under the same
  // test name. A failed ASSERT_TRUE leaves just this helper, not the calling test.
  void make(std::vector<int> bad = {}, box::nand_geometry geo = {}) {
    box = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(box::nand_create(box, geo, bad));
    setenv("BOXSIM_DIR", box.c_str(), 1);
  }
  // The variable belongs to the whole test process, so without this the next test would start with
  // a stale box.
  void TearDown() override { unsetenv("BOXSIM_DIR"); }
  // A script has one rule per line: the operation, its target block or *, and the outcome, with
  // once or always to limit it. It may be set before the open, or between two calls so that the
  // first one runs undisturbed.
  void faults(const std::string& script) { box::write_file(box::faults_path(box, "mtd0"), script); }
  // The match is a plain string prefix: "write 3" would also count an operation on block 30, so
  // the windows here stay small.
  std::vector<std::string> ops(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& op : boxtest::log_ops(box, "mtd0"))
      if (op.rfind(prefix, 0) == 0) out.push_back(op);
    return out;
  }
  static std::vector<uint8_t> pattern(int blocks, uint8_t seed) {
    std::vector<uint8_t> d(static_cast<size_t>(blocks) * kBlock);
    // 131072 * 31 is a multiple of 256, so without the i / kBlock term the blocks would be
    // identical and a swapped pair would go unnoticed. With it, pattern(3, 1) starts its blocks
    // with 1, 2 and 3.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 31 + seed + i / kBlock);
    return d;
  }
  // Takes a physical block number and reads the NAND image directly, so it shows where the data
  // really landed, whatever mapping the layer under test applies.
  std::vector<uint8_t> physical(int block) {
    auto img = box::nand_read_image(box);
    return {img.begin() + block * kBlock, img.begin() + (block + 1) * kBlock};
  }
};

TEST_F(MtdLayer, LogicalBlocksSkipBadOnes) {
  // With 0 and 2 bad, the good blocks are 1, 3, 4 and so on, which makes logical 0 physical 1 and
  // logical 1 physical 3.
  make({0, 2});
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 8);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(mtd_device_get_physical_block(dev, 0), 1);
  EXPECT_EQ(mtd_device_get_physical_block(dev, 1), 3);
  // A logical block that cannot be mapped gives the end of the window, first plus count, here 0 +
  // 8. The value -1 is kept for failed queries, as FailedBadBlockQueries shows.
  EXPECT_EQ(mtd_device_get_physical_block(dev, -1), 8);
  EXPECT_EQ(mtd_device_next_good_block(dev, 1), 3);
  EXPECT_EQ(mtd_device_close(dev), 0);

  dev = mtd_device_open("/dev/mtd0", 0, 6);  // four good blocks: 1, 3, 4, 5
  auto data = pattern(1, 9);
  // Four good blocks leave logical 5 unmapped, so the answer is the window's end, 6. Requests
  // starting there handle 0 blocks, which is not an error.
  EXPECT_EQ(mtd_device_get_physical_block(dev, 5), 6);
  EXPECT_EQ(mtd_device_write(dev, 5, data.data(), 1), 0);
  EXPECT_EQ(mtd_device_erase(dev, 5, 1), 0);
  EXPECT_EQ(mtd_device_read(dev, 5, data.data(), 1), 0);
  // a request running past the window is cut short
  auto two = pattern(2, 3);
  // Logical 3 is physical 5, the last block of the window, so one of the two blocks is written and
  // the return value says so.
  EXPECT_EQ(mtd_device_write(dev, 3, two.data(), 2), 1);
  EXPECT_EQ(physical(5), std::vector<uint8_t>(two.begin(), two.begin() + kBlock));
  mtd_device_close(dev);
}

TEST_F(MtdLayer, WriteThenReadRoundTripsAcrossBadBlocks) {
  make({3});
  // The window covers physical blocks 2 to 6. With 3 bad, logical 0, 1 and 2 are physical 2, 4 and
  // 5, so the second block of data must turn up in 4.
  mtd_device* dev = mtd_device_open("/dev/mtd0", 2, 5);
  auto data = pattern(3, 1);
  ASSERT_EQ(mtd_device_write(dev, 0, data.data(), 3), 3);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(mtd_device_read(dev, 0, back.data(), 3), 3);
  EXPECT_EQ(back, data);
  EXPECT_EQ(physical(4), std::vector<uint8_t>(data.begin() + kBlock, data.begin() + 2 * kBlock));
  mtd_device_close(dev);
  EXPECT_TRUE(ops("FAULT").empty());
  EXPECT_EQ(ops("write 3").size(), 0u);
}

TEST_F(MtdLayer, WithoutErase64TheRecordFallsBackOnce) {
  make();
  // ENOTTY means the driver lacks the 64-bit erase. The record remembers that in no_erase64, so
  // three erases meet this rule once although it applies every time.
  faults("erase64 * ENOTTY always\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  ASSERT_EQ(mtd_device_erase(dev, 0, 3), 3);
  EXPECT_EQ(dev->no_erase64, 1);
  EXPECT_EQ(ops("fault erase64").size(), 1u) << "later erases go straight to MEMERASE";
  mtd_device_close(dev);
}

TEST_F(MtdLayer, OtherErase64FailureTriesMemeraseOnTheSameBlock) {
  make();
  // EINVAL does not prove that the 64-bit erase is missing, so no_erase64 must stay 0 and the
  // fallback holds for this block alone.
  faults("erase64 * EINVAL once\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  ASSERT_EQ(mtd_device_erase(dev, 1, 1), 1);
  EXPECT_EQ(dev->no_erase64, 0);
  EXPECT_EQ(ops("fault erase64").size(), 1u);
  EXPECT_EQ(ops("erase 1").size(), 1u) << "MEMERASE erased the block";
  mtd_device_close(dev);
}

TEST_F(MtdLayer, IoErrorsMarkBlocksAndDataMovesOn) {
  make();
  // Two failing blocks stay below the limit that ThirdMarkInARowGivesUp reaches: 0 and 1 are
  // marked bad, the data goes to 2, and the caller still sees one block written.
  faults("write 0 EIO once\nwrite 1 EIO once\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 8);
  auto data = pattern(1, 5);
  testing::internal::CaptureStderr();
  ASSERT_EQ(mtd_device_write(dev, 0, data.data(), 1), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(physical(2), data);
  EXPECT_EQ(box::nand_bad_blocks(box), (std::vector<int>{0, 1}));
  EXPECT_NE(err.find("[MTD] Error writing block 0: -1 5 Input/output error\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[MTD] write IO error mark block as bad 1\n"), std::string::npos) << err;
  mtd_device_close(dev);

  // the marks outlive the record: a new window skips them
  dev = mtd_device_open("/dev/mtd0", 0, 8);
  EXPECT_EQ(mtd_device_get_physical_block(dev, 0), 2);
  mtd_device_close(dev);
}

TEST_F(MtdLayer, ThirdMarkInARowGivesUp) {
  make();
  // a block that fails to erase fails every request for it
  faults("erase 0 EIO always\nerase 1 EIO always\nwrite 2 EIO once\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 8);
  auto data = pattern(1, 5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_write(dev, 0, data.data(), 1), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MTD] erase IO error mark block as bad 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[MTD]: too many bad blocks marked\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[MTD] error marking bad block 2: "), std::string::npos) << err;
  EXPECT_EQ(box::nand_bad_blocks(box), (std::vector<int>{0, 1}));
  mtd_device_close(dev);
}

TEST_F(MtdLayer, AWrittenBlockStartsTheCountOfMarksInARowAnew) {
  make();
  // Two marks before the first block lands, two more before the second:
  // never three in a row, because each written block ends the row.
  faults("write 0 EIO once\nwrite 1 EIO once\nwrite 3 EIO once\nwrite 4 EIO once\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 8);
  auto data = pattern(2, 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_write(dev, 0, data.data(), 1), 1);
  EXPECT_EQ(dev->consecutive_marks, 0);
  EXPECT_EQ(mtd_device_write(dev, 1, data.data() + kBlock, 1), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("too many bad blocks"), std::string::npos) << err;
  EXPECT_EQ(box::nand_bad_blocks(box), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(physical(5), std::vector<uint8_t>(data.begin() + kBlock, data.end()));
  mtd_device_close(dev);
}

TEST_F(MtdLayer, AFailedMarkIsReported) {
  make();
  faults("write 1 EIO once\nmarkbad 1 EROFS once\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  auto data = pattern(1, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_write(dev, 1, data.data(), 1), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MTD]: mark bad block failed for block 1\n[MTD] error marking bad block 1: 30 "
                     "Read-only file system\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(box::nand_bad_blocks(box).empty());
  mtd_device_close(dev);
}

TEST_F(MtdLayer, The32BitEraseRefusesABlockEndingAtFourGigabytes) {
  make();
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  // A device as large as the 32-bit request can name, and no MEMERASE64.
  dev->info.total_blocks = 40000;
  dev->no_erase64 = 1;
  errno = 0;
  EXPECT_EQ(mtd_device_impl_erase_block(dev, 32767), -1) << "ends at 4 GiB";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mtd_device_impl_erase_block(dev, 32768), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(ops("erase32").empty()) << "no request was sent";
  testing::internal::CaptureStderr();
  mtd_device_impl_erase_block(dev, 32766);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ops("erase32"), (std::vector<std::string>{"erase32 refused: range 4294705152+131072"}))
      << "the block before it is sent";
  mtd_device_close(dev);
}

TEST_F(MtdLayer, EraseIoErrorMarksAndMovesOn) {
  make();
  faults("erase 1 EIO always\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  testing::internal::CaptureStderr();
  // Logical 1 starts on physical 1, which fails and is marked. The two requested erases then fall
  // on blocks 2 and 3, still inside the window of four.
  EXPECT_EQ(mtd_device_erase(dev, 1, 2), 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[MTD]: erase block failed for block 1\n[MTD] erase IO error mark block as bad 1\n");
  EXPECT_EQ(box::nand_bad_blocks(box), (std::vector<int>{1}));
  // The successful erases after the mark set the count back, so the limit concerns marks in a row,
  // not the total.
  EXPECT_EQ(dev->consecutive_marks, 0);
  mtd_device_close(dev);
}

TEST_F(MtdLayer, EraseSizeNotAMultipleOfWriteSize) {
  box::nand_geometry geo;
  // 131072 is 43 * 3000 plus 2072, so a block cannot be filled with whole pages. The open accepts
  // this geometry, and the write is what fails.
  geo.writesize = 3000;
  make({}, geo);
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  ASSERT_NE(dev, nullptr);
  auto data = pattern(1, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_write(dev, 0, data.data(), 1), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MTD] Error writing block 0: -1 22 Invalid argument\n[MTD] short write on 0\n"),
            std::string::npos)
      << err;
  mtd_device_close(dev);
}

TEST_F(MtdLayer, RefusedGeometriesAndWindows) {
  struct row {
    int type;
    uint32_t erasesize;
    int first, count;
    const char* message;
    int err;
  };
  const row rows[] = {
      {0, 131072, 0, 4, "[MTD]: unexpected device type\n", EINVAL},
      {4, 0, 0, 4, "[MTD]: unexpected device type\n", EINVAL},
      {4, 131072, 60, 5, "[MTD]: invalid partition size\n", -1},
      {4, 131072, 0, 0, "", -1},
      {4, 131072, -1, 4, "", -1},
  };
  for (const auto& r : rows) {
    box::nand_geometry geo;
    geo.type = r.type;
    geo.erasesize = r.erasesize;
    make({}, geo);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(mtd_device_open("/dev/mtd0", r.first, r.count), nullptr);
    int err = errno;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    if (r.err > 0) {
      EXPECT_EQ(err, r.err);
    }
  }
}

TEST_F(MtdLayer, OpenAndCloseFailures) {
  make();
  // Each rule applies once: the first open fails and the second succeeds, then its close reports
  // the error.
  faults("open * EACCES once\nclose * EIO once\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_open("/dev/mtd0", 0, 4), nullptr);
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(mtd_device_close(dev), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MTD]: cannot open path Permission denied\n[MTD]: close error Input/output error\n");
  EXPECT_EQ(mtd_device_close(nullptr), -1);
}

TEST_F(MtdLayer, InterruptedAndShortReadsResume) {
  make();
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  auto data = pattern(1, 7);
  ASSERT_EQ(mtd_device_write(dev, 2, data.data(), 1), 1);
  // Set after the write, so the rules meet only the read. Comparing the whole block afterwards
  // shows that resuming neither drops nor repeats bytes.
  faults("read 2 EINTR once\nread 2 short 2\nread 2 EAGAIN once\n");
  std::vector<uint8_t> back(kBlock);
  EXPECT_EQ(mtd_device_read(dev, 2, back.data(), 1), 1);
  EXPECT_EQ(back, data);
  mtd_device_close(dev);
}

TEST_F(MtdLayer, FailedBadBlockQueries) {
  make();
  faults("isbad 1 EIO always\n");
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtd_device_get_physical_block(dev, 1), -1);
  EXPECT_EQ(mtd_device_next_good_block(dev, 0), -1);
  std::vector<uint8_t> buf(2 * kBlock);
  // Block 0 is readable, yet the call returns -1 and not a count of 1: an unknown block state
  // fails the whole request.
  EXPECT_EQ(mtd_device_read(dev, 0, buf.data(), 2), -1);
  EXPECT_EQ(mtd_device_erase(dev, 1, 1), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[MTD]: get bad block failed for block 1\n[MTD]: checking for bad block 1 failed\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[MTD] cannot get next logical block -1\n"), std::string::npos) << err;
  mtd_device_close(dev);
}

TEST_F(MtdLayer, NegativeAndOutOfRangeBlocksAreRefused) {
  make();
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  std::vector<uint8_t> buf(kBlock);
  // 64 is the first number past the last block, and 1 << 30 times the erase size needs more than
  // 32 bits, so the range check has to come before the offset is computed.
  for (int block : {-1, -100, 64, 1 << 30}) {
    errno = 0;
    EXPECT_EQ(mtd_device_impl_read_block(dev, block, buf.data()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mtd_device_impl_write_block(dev, block, buf.data()), -1);
    EXPECT_EQ(mtd_device_impl_erase_block(dev, block), -1);
    EXPECT_EQ(mtd_device_impl_mark_bad_block(dev, block), -1);
    EXPECT_EQ(mtd_device_impl_is_bad_block(dev, block), -1);
  }
  errno = 0;
  // Block 0 is valid, so the null buffer alone causes the refusal and gets an errno of its own.
  EXPECT_EQ(mtd_device_impl_read_block(dev, 0, nullptr), -1);
  EXPECT_EQ(errno, EBADR);
  EXPECT_TRUE(box::nand_bad_blocks(box).empty());
  mtd_device_close(dev);
}

TEST_F(MtdLayer, InfoAndSync) {
  make();
  mtd_device* dev = mtd_device_open("/dev/mtd0", 0, 4);
  const mtd_device_info* info = mtd_device_impl_info(dev);
  EXPECT_EQ(info->erase_size, kBlock);
  EXPECT_EQ(info->write_size, 2048);
  EXPECT_EQ(info->total_blocks, 64);
  // The MTD character device has no fsync: the layer hands its answer on.
  errno = 0;
  EXPECT_EQ(mtd_device_impl_sync(dev), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ops("fsync").size(), 1u);
  mtd_device_close(dev);
}

TEST(MtdLayerDeath, RecordMustBeOpen) {
  // Empty braces set _fd to 0, which is a valid descriptor number, so the closed state has to be
  // written as -1.
  mtd_device closed{};
  closed._fd = -1;
  EXPECT_DEATH(mtd_device_impl_is_bad_block(&closed, 0), "dev->_fd != -1");
  EXPECT_DEATH(mtd_device_impl_sync(nullptr), "dev");
}

}  // namespace
