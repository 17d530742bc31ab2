// The NAND device answers as the kernel's MTD character device does over a
// 2048-byte-page chip: positions, the ends of the device, descriptor modes,
// the one bad-block table, failing and sub-page writes. One row a case.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "device.hpp"
#include "nand_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mtd/mtd-user.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// A block is 64 pages of 2048 bytes, and the chip has 64 blocks, 0 to 63, so it ends at byte
// 8388608. The rows take their offsets and ends from these two, so they must agree with the
// geometry a default nand_geometry gives.
constexpr int64_t kBlock = 131072;
constexpr int64_t kSize = 64 * kBlock;

// What a call returned together with its errno. The defaulted comparison checks both, so a row
// fails on the right result with the wrong error too.
struct answer {
  long ret;
  int err;
  bool operator==(const answer&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const answer& a, std::ostream* os) { *os << "{" << a.ret << ", errno " << a.err << "}"; }

// A successful call may leave any errno behind, so it counts as 0 here. Wrap the call directly:
// another call in between could overwrite the errno.
answer got(long rc) { return {rc, rc < 0 ? errno : 0}; }

// One open device in a fresh box, with the helpers the rows use.
struct device {
  std::string dir;
  int fd = -1;
  // Gives the new position or -1; seek(0, SEEK_CUR) reads the position without moving it.
  long seek(int64_t offset, int whence = SEEK_SET) { return lseek(fd, offset, whence); }
  long write_bytes(size_t n, uint8_t value = 0x5A) {
    std::vector<uint8_t> data(n, value);
    return ::write(fd, data.data(), n);
  }
  // Reads the chip's image by way of the box folder, not the descriptor, so it works for a
  // write-only one and leaves the position alone. The range must lie inside the image, since
  // nothing here cuts it short.
  std::vector<uint8_t> flash(int64_t at, size_t n) {
    auto img = box::nand_read_image(dir);
    return {img.begin() + at, img.begin() + at + static_cast<int64_t>(n)};
  }
  // The bad-block requests take a pointer to a byte offset, not a block number: block 2 is 2 *
  // kBlock.
  long ioctl_at(unsigned long request, int64_t offset) {
    loff_t at = offset;
    return ioctl(fd, request, &at);
  }
  // Takes a block number. This request's start and length are 32 bits wide, which is enough for
  // every offset on a chip of this size.
  long erase(int block) {
    erase_info_user e = {static_cast<uint32_t>(block * kBlock), static_cast<uint32_t>(kBlock)};
    return ioctl(fd, MEMERASE, &e);
  }
  // Matches a whole log line, not a part of one.
  bool logged(const std::string& line) {
    auto ops = boxtest::log_ops(dir, "mtd0");
    return std::find(ops.begin(), ops.end(), line) != ops.end();
  }
};

// One row: run performs the calls and yields the answer to compare, then looks at the state they
// left, with the descriptor still open. A null then means there is nothing further to check.
struct nand_case {
  const char* name;
  uint32_t subpage;  // the chip's sub-page size; 0 for one page
  int flags;         // of the descriptor the row runs on
  std::function<answer(device&)> run;
  answer want;
  std::function<void(device&)> then;  // what must hold afterwards
};

void PrintTo(const nand_case& c, std::ostream* os) { *os << c.name; }

// The parentheses select the count-and-value constructor; braces would ask for a list of two
// elements.
std::vector<uint8_t> bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// Each row gets its own box, so none depends on another's writes. Names become test names through
// camel_name and must still differ after that.
const nand_case kCases[] = {
    {"fsync is not served", 0, O_RDWR, [](device& d) { return got(fsync(d.fd)); }, {-1, EINVAL}, nullptr},
    {"fdatasync is not served, by the box",
     0,
     O_RDWR,
     [](device& d) { return got(fdatasync(d.fd)); },
     {-1, EINVAL},
     [](device& d) { EXPECT_TRUE(d.logged("fsync refused: not supported")); }},
    {"a write running past the end is cut short there",
     0,
     O_RDWR,
     [](device& d) {
       // One page is left before the end, so 2048 of the 4096 bytes fit and the position stops at
       // kSize.
       d.seek(kSize - 2048);
       return got(d.write_bytes(4096));
     },
     {2048, 0},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), kSize); }},
    {"a write at the end gets ENOSPC",
     0,
     O_RDWR,
     [](device& d) {
       // The end itself is a valid position; only the write there fails.
       d.seek(kSize);
       return got(d.write_bytes(2048));
     },
     {-1, ENOSPC},
     nullptr},
    {"a read at the end reads nothing",
     0,
     O_RDWR,
     [](device& d) {
       d.seek(0, SEEK_END);
       char c;
       return got(read(d.fd, &c, 1));
     },
     {0, 0},
     nullptr},
    {"SEEK_SET past the end keeps the position",
     0,
     O_RDWR,
     [](device& d) {
       // A start other than 0 tells a kept position from one reset to the beginning.
       d.seek(4096);
       return got(d.seek(kSize + 1));
     },
     {-1, EINVAL},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), 4096); }},
    {"SEEK_CUR past the end keeps the position",
     0,
     O_RDWR,
     [](device& d) {
       d.seek(4096);
       return got(d.seek(kSize, SEEK_CUR));
     },
     {-1, EINVAL},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), 4096); }},
    {"SEEK_END past the end keeps the position",
     0,
     O_RDWR,
     [](device& d) {
       d.seek(4096);
       return got(d.seek(1, SEEK_END));
     },
     {-1, EINVAL},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), 4096); }},
    {"a seek before the start keeps the position",
     0,
     O_RDWR,
     [](device& d) { return got(d.seek(-1, SEEK_SET)); },
     {-1, EINVAL},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), 0); }},
    {"SEEK_END reaches the end itself",
     0,
     O_RDWR,
     [](device& d) { return got(d.seek(0, SEEK_END)); },
     {kSize, 0},
     nullptr},
    {"write through a read-only descriptor",
     0,
     O_RDONLY,
     [](device& d) { return got(d.write_bytes(2048)); },
     {-1, EBADF},
     [](device& d) { EXPECT_EQ(d.flash(0, 2048), bytes(2048, 0xFF)); }},
    {"read through a write-only descriptor",
     0,
     O_WRONLY,
     [](device& d) {
       char c;
       return got(read(d.fd, &c, 1));
     },
     {-1, EBADF},
     nullptr},
    {"erase through a read-only descriptor",
     0,
     O_RDONLY,
     [](device& d) { return got(d.erase(0)); },
     {-1, EPERM},
     nullptr},
    {"64-bit erase through a read-only descriptor",
     0,
     O_RDONLY,
     [](device& d) {
       erase_info_user64 e = {0, kBlock};
       return got(ioctl(d.fd, MEMERASE64, &e));
     },
     {-1, EPERM},
     nullptr},
    {"bad-block mark through a read-only descriptor",
     0,
     O_RDONLY,
     [](device& d) { return got(d.ioctl_at(MEMSETBADBLOCK, 2 * kBlock)); },
     {-1, EPERM},
     [](device& d) { EXPECT_TRUE(box::nand_bad_blocks(d.dir).empty()); }},
    {"bad-block query through a read-only descriptor",
     0,
     O_RDONLY,
     [](device& d) { return got(d.ioctl_at(MEMGETBADBLOCK, 2 * kBlock)); },
     {0, 0},
     nullptr},
    {"a block marked through one descriptor is bad at once through another",
     0,
     O_RDWR,
     [](device& d) {
       // Opened before the mark is set, so the answer cannot come from a table read at open time.
       int other = open("/dev/mtd0", O_RDONLY);
       EXPECT_EQ(d.ioctl_at(MEMSETBADBLOCK, 9 * kBlock), 0);
       loff_t at = 9 * kBlock;
       // The answer is taken before close, which could change errno.
       answer a = got(ioctl(other, MEMGETBADBLOCK, &at));
       close(other);
       return a;
     },
     {1, 0},
     nullptr},
    {"marking a block bad leaves its data",
     0,
     O_RDWR,
     [](device& d) {
       d.seek(3 * kBlock);
       EXPECT_EQ(d.write_bytes(2048, 0x12), 2048);
       return got(d.ioctl_at(MEMSETBADBLOCK, 3 * kBlock));
     },
     {0, 0},
     [](device& d) {
       EXPECT_EQ(d.flash(3 * kBlock, 2048), bytes(2048, 0x12));
       EXPECT_EQ(d.erase(3), -1);
       // errno still belongs to the erase above; a call placed in between could replace it.
       EXPECT_EQ(errno, EIO) << "a bad block refuses to erase";
       EXPECT_TRUE(d.logged("erase 3 refused: bad block"));
     }},
    {"a write failing part-way leaves the pages before the failing one programmed",
     0,
     O_RDWR,
     [](device& d) {
       // The number in a fault line is the block: this one strikes when the write reaches block 1.
       box::write_file(box::faults_path(d.dir, "mtd0"), "write 1 EIO once\n");
       // The write covers bytes 65536 to 196607: the last 32 pages of block 0, then the first 32
       // of block 1, where it fails. The caller gets -1, not a partial count, although block 0's
       // half is programmed.
       d.seek(kBlock / 2);
       return got(d.write_bytes(kBlock, 0x33));
     },
     {-1, EIO},
     [](device& d) {
       EXPECT_EQ(d.flash(kBlock / 2, kBlock / 2), bytes(kBlock / 2, 0x33));
       EXPECT_EQ(d.flash(kBlock, kBlock / 2), bytes(kBlock / 2, 0xFF));
       EXPECT_EQ(d.seek(0, SEEK_CUR), kBlock / 2) << "the position stays where the write began";
     }},
    {"sub-page writes on a chip with 512-byte sub-pages",
     512,
     O_RDWR,
     [](device& d) {
       d.seek(512);
       EXPECT_EQ(d.write_bytes(512, 0x44), 512);
       // Continues at 1024, where the first write ended, and fills sub-pages 2 and 3 of page 0.
       return got(d.write_bytes(1024, 0x55));
     },
     {1024, 0},
     [](device& d) {
       EXPECT_EQ(d.flash(0, 512), bytes(512, 0xFF));
       EXPECT_EQ(d.flash(512, 512), bytes(512, 0x44));
       EXPECT_EQ(d.flash(1024, 1024), bytes(1024, 0x55));
       // With a start of 0, rfind matches only at the beginning of the line, so npos means the
       // line is no FAULT entry.
       for (const auto& op : boxtest::log_ops(d.dir, "mtd0")) EXPECT_EQ(op.rfind("FAULT", 0), std::string::npos) << op;
     }},
    {"a sub-page programmed twice is misuse",
     512,
     O_RDWR,
     [](device& d) {
       // 2560 is 2048 + 512: page 1, sub-page 1, as the log line names it. The second write still
       // succeeds; only the log tells of the misuse.
       d.seek(2560);
       EXPECT_EQ(d.write_bytes(512), 512);
       d.seek(2560);
       return got(d.write_bytes(512));
     },
     {512, 0},
     [](device& d) {
       EXPECT_TRUE(d.logged("FAULT page 1 of block 0 (sub-page 1) programmed again without an erase"));
     }},
    {"sub-page writes on a chip without sub-pages",
     0,
     O_RDWR,
     [](device& d) {
       d.seek(512);
       return got(d.write_bytes(512));
     },
     {-1, EINVAL},
     [](device& d) { EXPECT_TRUE(d.logged("FAULT unaligned write at 512 of 512")); }},
    {"an empty write writes nothing", 0, O_RDWR, [](device& d) { return got(d.write_bytes(0)); }, {0, 0}, nullptr},
    {"a write of part of a page", 0, O_RDWR, [](device& d) { return got(d.write_bytes(1000)); }, {-1, EINVAL}, nullptr},
    {"a write from inside a page",
     0,
     O_RDWR,
     [](device& d) {
       // The length is a whole page but the start is not, so the write is refused and both pages
       // it would touch stay erased.
       d.seek(512);
       return got(d.write_bytes(2048));
     },
     {-1, EINVAL},
     [](device& d) { EXPECT_EQ(d.flash(0, 4096), bytes(4096, 0xFF)); }},
    {"a write failing on its first page programs nothing",
     0,
     O_RDWR,
     [](device& d) {
       box::write_file(box::faults_path(d.dir, "mtd0"), "write 1 EIO once\n");
       d.seek(kBlock);
       return got(d.write_bytes(2048));
     },
     {-1, EIO},
     [](device& d) {
       EXPECT_EQ(d.flash(kBlock, 2048), bytes(2048, 0xFF));
       // A result of 0 would mean a line beginning with "write ", so the failed write must not be
       // logged as a write.
       for (const auto& op : boxtest::log_ops(d.dir, "mtd0")) EXPECT_NE(op.rfind("write ", 0), 0u) << op;
     }},
    {"a scripted short write",
     0,
     O_RDWR,
     [](device& d) {
       // Half of the 131072 bytes are taken, and the position advances by those 65536 only.
       box::write_file(box::faults_path(d.dir, "mtd0"), "write 0 short once\n");
       return got(d.write_bytes(kBlock));
     },
     {kBlock / 2, 0},
     [](device& d) { EXPECT_EQ(d.seek(0, SEEK_CUR), kBlock / 2); }},
    {"erasing the last block", 0, O_RDWR, [](device& d) { return got(d.erase(63)); }, {0, 0}, nullptr},
    {"an erase reaching past the end",
     0,
     O_RDWR,
     [](device& d) {
       // Starts at the last block but asks for two, so it would end one block past the chip.
       erase_info_user e = {static_cast<uint32_t>(63 * kBlock), static_cast<uint32_t>(2 * kBlock)};
       return got(ioctl(d.fd, MEMERASE, &e));
     },
     {-1, EINVAL},
     nullptr},
    {"a zero-length erase does nothing",
     0,
     O_RDWR,
     [](device& d) {
       erase_info_user64 e = {kBlock, 0};
       return got(ioctl(d.fd, MEMERASE64, &e));
     },
     {0, 0},
     nullptr},
    {"a page programmed twice is misuse",
     0,
     O_RDWR,
     [](device& d) {
       EXPECT_EQ(d.write_bytes(2048, 0xF0), 2048);
       // The first write moved the position to 2048; going back makes the second hit the same
       // page. 0xF0 and 0x0F share no set bits, so the page ends as 0x00.
       d.seek(0);
       return got(d.write_bytes(2048, 0x0F));
     },
     {2048, 0},
     [](device& d) {
       EXPECT_EQ(d.flash(0, 2048), bytes(2048, 0x00)) << "programming clears bits only";
       EXPECT_TRUE(d.logged("FAULT page 0 of block 0 programmed again without an erase"));
     }},
};

class NandAsMtd : public testing::TestWithParam<nand_case> {
 protected:
  // Runs after a failed assertion too, so a later test never inherits this box's folder.
  void TearDown() override { unsetenv("BOXSIM_DIR"); }
};

// Builds a box and its chip, opens the device with the row's flags, compares the answer, then runs
// the row's later checks. The chip and BOXSIM_DIR come before the open, which needs both to reach
// this box's device.
TEST_P(NandAsMtd, AnswersAsTheKernelDevice) {
  const nand_case& c = GetParam();
  device d;
  d.dir = boxtest::make_box("nand");
  box::nand_geometry geo;
  geo.subpagesize = c.subpage;
  ASSERT_TRUE(box::nand_create(d.dir, geo, {}));
  setenv("BOXSIM_DIR", d.dir.c_str(), 1);
  d.fd = open("/dev/mtd0", c.flags);
  ASSERT_GE(d.fd, 0);
  // Clears what the setup left, so a call that fails without setting errno shows 0, not a stale
  // code.
  errno = 0;
  EXPECT_EQ(c.run(d), c.want) << c.name;
  if (c.then) c.then(d);
  close(d.fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, NandAsMtd, testing::ValuesIn(kCases),
                         [](const auto& info) { return boxtest::camel_name(info.param.name); });

// The datasheet's times: 25 us to read a page into the register, 200 us to
// program one, 2 ms to erase a block, and 25 ns a byte on the 8-bit bus.
TEST(NandTimes, ReadProgramAndEraseTakeTheirTimesOnTheVirtualClock) {
  std::string dir = boxtest::make_box("nand_times");
  ASSERT_TRUE(box::nand_create(dir, {}, {}));
  setenv("BOXSIM_DIR", dir.c_str(), 1);
  int fd = open("/dev/mtd0", O_RDWR);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> page(4096, 0xA5);
  // Measures an operation in microseconds of the virtual clock, so the host's speed does not enter
  // the result.
  auto took = [](auto op) {
    int64_t before = box::vclock_now_us();
    op();
    return box::vclock_now_us() - before;
  };
  // A sanitizer's own clock readings cost a microsecond each.
  constexpr int64_t kSlackUs = 3;
  // Two pages: 400 us of programming plus 102 us on the bus (102400 ns, rounded down), 502 in all.
  EXPECT_NEAR(took([&] { EXPECT_EQ(write(fd, page.data(), 4096), 4096); }), 2 * 200 + 4096 * 25 / 1000, kSlackUs);
  lseek(fd, 0, SEEK_SET);
  EXPECT_NEAR(took([&] { EXPECT_EQ(read(fd, page.data(), 4096), 4096); }), 2 * 25 + 4096 * 25 / 1000, kSlackUs);
  // Continues at 4096 in a third page. The whole page is loaded for 25 us, but only 100 bytes
  // cross the bus, adding 2 us: 27.
  EXPECT_NEAR(took([&] { EXPECT_EQ(read(fd, page.data(), 100), 100); }), 25 + 100 * 25 / 1000, kSlackUs);
  // Two blocks in one request cost two erase times, 4000 us, with no bus time since no data moves.
  erase_info_user e = {0, static_cast<uint32_t>(2 * kBlock)};
  EXPECT_NEAR(took([&] { EXPECT_EQ(ioctl(fd, MEMERASE, &e), 0); }), 2 * 2000, kSlackUs);
  close(fd);
  unsetenv("BOXSIM_DIR");
}

}  // namespace
