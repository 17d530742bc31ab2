// Whole recoveries on the simulated box: command 1's first-block and
// boot-environment merges and command 2's partition writer, as the shipped
// fwrescue runs them, checked against the NAND afterwards.
#include "bvar_fixture.hpp"
#include "box_files.hpp"
#include "recovery_box.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <set>

namespace {

using fwtest::has_line;
using fwtest::kBlock;
using bytes = std::vector<uint8_t>;

std::string test_name() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "_" + info->name();
}

bytes pattern(size_t size, uint32_t seed) {
  bytes d(size);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& b : d) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return d;
}

// A first-block image: ipu_stage, xbvar, and the WYN body with its
// big-endian version and (when valid) its MD5, made with OpenSSL.
constexpr size_t kWyn = 0x0C000, kVersion = 0x1FFEC, kDigest = 0x1FFF0;

void seal(bytes& image) {
  unsigned int len = 0;
  EVP_Digest(image.data() + kWyn, kDigest - kWyn, image.data() + kDigest, &len, EVP_md5(), nullptr);
}

bytes phyblock0(uint32_t areas_seed, uint32_t body_seed, uint32_t version, bool valid = true) {
  bytes image = pattern(kWyn, areas_seed);
  bytes body = pattern(kBlock - kWyn, body_seed);
  image.insert(image.end(), body.begin(), body.end());
  for (int i = 0; i < 4; ++i) image[kVersion + i] = static_cast<uint8_t>(version >> (24 - 8 * i));
  if (valid) seal(image);
  return image;
}

bytes range(const bytes& b, size_t from, size_t to) { return {b.begin() + from, b.begin() + to}; }

// The partitions of the test firmware: mtd1_merge with an erase tail, and
// two normal ones, one with an erase tail.
struct layout_part {
  const char* type;
  int phys_start, phys_blocks, data_blocks;
  bool erase_tail;
};
constexpr layout_part kLayout[] = {
    {"mtd1_merge", 0, 10, 8, true},
    {"normal", 10, 6, 4, false},
    {"normal", 16, 4, 2, true},
};
const std::vector<int> kBadBlocks = {2, 12, 19};

struct recovery_case {
  bytes box_copy0, box_copy1;      // the box's first-block copies (logical 0, 1)
  bytes file_image;                // the file's first-block image
  std::vector<bvartest::entry> box_store, file_store;
};

class Recovery : public ::testing::Test {
 protected:
  std::unique_ptr<fwtest::recovery_box> box;
  fwtest::file_spec spec;
  std::vector<bytes> file_data;  // per partition, its data

  void make_box(const std::vector<int>& bad = kBadBlocks) {
    box = std::make_unique<fwtest::recovery_box>(test_name(), 1, true, bad);
    bvartest::install_tool(box->dir);
  }

  // Physical block of logical block n in a window, by the box's table.
  int physical(int start, int count, int n) {
    auto bad = box::nand_bad_blocks(box->dir);
    for (int b = start; b < start + count; ++b) {
      if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
      if (n-- == 0) return b;
    }
    return -1;
  }

  void put_logical(int part, int n, const bytes& block) {
    auto image = box::nand_read_image(box->dir);
    int b = physical(kLayout[part].phys_start, kLayout[part].phys_blocks, n);
    ASSERT_GE(b, 0);
    std::copy(block.begin(), block.end(), image.begin() + static_cast<long>(b) * kBlock);
    box::nand_write_image(box->dir, image);
  }

  bytes logical(int part, int n) {
    auto image = box::nand_read_image(box->dir);
    int b = physical(kLayout[part].phys_start, kLayout[part].phys_blocks, n);
    if (b < 0) return {};
    return range(image, static_cast<size_t>(b) * kBlock, static_cast<size_t>(b + 1) * kBlock);
  }

  void prepare(const recovery_case& c) {
    make_box();
    put_logical(0, 0, c.box_copy0);
    put_logical(0, 1, c.box_copy1);
    bytes store = bvartest::make_store(c.box_store);
    put_logical(0, 6, store);
    put_logical(0, 7, store);
    build_file(c.file_image, bvartest::make_store(c.file_store));
  }

  void build_file(const bytes& image, const bytes& store) {
    spec = fwtest::file_spec{};
    file_data.clear();
    long long offset = 0;
    uint32_t seed = 100;
    for (const auto& l : kLayout) {
      fwtest::partition p;
      p.type = l.type;
      p.phys_start = static_cast<long long>(l.phys_start) * kBlock;
      p.phys_length = static_cast<long long>(l.phys_blocks) * kBlock;
      p.data_offset = offset;
      p.data_length = static_cast<long long>(l.data_blocks) * kBlock;
      p.erase_tail = l.erase_tail ? "1" : "0";
      p.data = pattern(static_cast<size_t>(p.data_length), seed++);
      if (std::string(l.type) == "mtd1_merge") {
        std::copy(image.begin(), image.end(), p.data.begin());
        std::copy(store.begin(), store.end(), p.data.begin() + 6 * kBlock);
      }
      file_data.push_back(p.data);
      spec.partitions.push_back(p);
      offset += p.data_length;
    }
    box->put_firmware(fwtest::build(spec));
  }

  bytes file_block(int part, int n) {
    return range(file_data[static_cast<size_t>(part)], static_cast<size_t>(n) * kBlock,
                 static_cast<size_t>(n + 1) * kBlock);
  }

  // Every partition's data at its physical start, bad blocks skipped, and
  // the erase tails erased; the merged blocks of mtd1_merge checked apart.
  void expect_partitions_written() {
    const bytes erased(kBlock, 0xFF);
    for (int part = 0; part < 3; ++part) {
      const auto& l = kLayout[part];
      for (int n = 0; n < l.data_blocks; ++n) {
        if (part == 0 && (n == 0 || n == 1 || n == 6 || n == 7)) continue;
        EXPECT_TRUE(logical(part, n) == file_block(part, n)) << "partition " << part << " block " << n;
      }
      if (!l.erase_tail) continue;
      for (int n = l.data_blocks; n < l.phys_blocks; ++n) {
        bytes got = logical(part, n);
        if (!got.empty()) EXPECT_TRUE(got == erased) << "tail of partition " << part << " block " << n;
      }
    }
    EXPECT_TRUE(logical(0, 0) == logical(0, 1));
    EXPECT_TRUE(logical(0, 6) == logical(0, 7));
  }

  std::vector<std::string> ops(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& op : box->nand_ops())
      if (op.rfind(kind + " ", 0) == 0) out.push_back(op);
    return out;
  }
};

const std::vector<bvartest::entry> kBoxStore = {
    {"a.eth_mac", "00:16:e8:01:02:03"}, {"a.pb_timing0", "0x1a2b"}, {"a.serial", "BOX-7"}, {"z.mode", "old"}};
const std::vector<bvartest::entry> kFileStore = {
    {"a.eth_mac", "00:00:00:00:00:00"}, {"a.pb_timing0", "0x0000"}, {"a.serial", "BOX-7"}, {"z.mode", "new"},
    {"n.added", "1"}};

TEST_F(Recovery, WholeRunWritesEveryPartitionAndCarriesTheBoxValues) {
  recovery_case c{phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore};
  prepare(c);
  auto r = box->run_firmware("pelmo");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "Recovery finished"));
  EXPECT_TRUE(has_line(r.out, "Switch to the next command (1)"));
  EXPECT_EQ(box->panel_text(), "OK     ");
  EXPECT_FALSE(box->led_on());
  expect_partitions_written();

  // The file's WYN is newer: the merged image is the file's.
  EXPECT_TRUE(logical(0, 0) == c.file_image);
  // The file's store with the box's own two values.
  auto merged = bvartest::sorted_dump(logical(0, 6));
  auto want_store = kFileStore;
  want_store[0].value = "00:16:e8:01:02:03";
  want_store[1].value = "0x1a2b";
  EXPECT_EQ(merged, bvartest::sorted_dump(bvartest::make_store(want_store)));

  // The panel went through its texts; the progress reached 100.
  auto history = box->panel_history();
  auto seen = [&](const std::string& t) { return std::find(history.begin(), history.end(), t) != history.end(); };
  EXPECT_TRUE(seen("[RECOVER]"));
  EXPECT_TRUE(seen("[CHK 0  ]"));
  EXPECT_TRUE(seen("[REC 0  ]"));
  EXPECT_TRUE(seen("[REC 100]"));
  EXPECT_EQ(history.back(), "LED off");
  EXPECT_TRUE(boxtest::log_ops(box->dir, "mtd0").size() > 0);
  EXPECT_TRUE(ops("FAULT").empty()) << "no page was programmed twice";
}

TEST_F(Recovery, SecondRunWithTheSameFileWritesNothing) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  ASSERT_EQ(box->run_firmware().status, 0);
  auto image = box::nand_read_image(box->dir);
  box::write_file(box::log_path(box->dir, "mtd0"), "");
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ops("write").empty()) << "a block was rewritten";
  // only the erase tails are erased again
  for (const auto& e : ops("erase")) EXPECT_TRUE(e == "erase 9" || e == "erase 18") << e;
  EXPECT_TRUE(box::nand_read_image(box->dir) == image);
  EXPECT_TRUE(has_line(r.out, "[upgrade] skipped block [0, 0]"));
  EXPECT_TRUE(has_line(r.out, "[upgrade] skipped block [0, 6]"));
  EXPECT_TRUE(has_line(r.out, "[upgrade] erased block [2, 3] (skipped)")) << "no good block left in the tail";
}

TEST_F(Recovery, TamperedFileLeavesTheNandAsItWas) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  auto file = box::read_file(box->firmware).value();
  bytes tampered(file.begin(), file.end());
  // two different bytes swapped: the byte sum stays, the signature breaks
  size_t i = 4 * 512 + 3 * kBlock;
  while (tampered[i] == tampered[i + 1]) ++i;
  std::swap(tampered[i], tampered[i + 1]);
  box->put_firmware(tampered);
  auto image = box::nand_read_image(box->dir);
  auto bad = box::nand_bad_blocks(box->dir);
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "C10")) << r.err;
  EXPECT_EQ(box->panel_text(), "ERR C10");
  EXPECT_TRUE(box::nand_read_image(box->dir) == image);
  EXPECT_EQ(box::nand_bad_blocks(box->dir), bad);
}

struct wyn_case {
  const char* name;
  uint32_t box_version, file_version;
  bool same_body;  // the file's WYN part equals the box's
  bool overwrite;
};

class WynRules : public Recovery, public ::testing::WithParamInterface<wyn_case> {};

TEST_P(WynRules, KeepOrOverwrite) {
  const auto& w = GetParam();
  bytes box_copy = phyblock0(1, 2, w.box_version);
  bytes file_image = w.same_body ? box_copy : phyblock0(3, 4, w.file_version);
  if (w.same_body) {
    bytes areas = pattern(kWyn, 9);  // ipu_stage and xbvar are always the file's
    std::copy(areas.begin(), areas.end(), file_image.begin());
  }
  prepare({box_copy, box_copy, file_image, kBoxStore, kFileStore});
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  bytes merged = logical(0, 0);
  EXPECT_TRUE(range(merged, 0, kWyn) == range(file_image, 0, kWyn));
  const bytes& wyn_from = w.overwrite ? file_image : box_copy;
  EXPECT_TRUE(range(merged, kWyn, kBlock) == range(wyn_from, kWyn, kBlock));
  EXPECT_TRUE(has_line(r.out, w.overwrite ? "New phyblock0 merged OK (overwriting WYN)"
                                          : "New phyblock0 merged OK (keeping old WYN data)"))
      << r.out;
}

void PrintTo(const wyn_case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Versions, WynRules,
    ::testing::Values(wyn_case{"NewerFileOverwrites", 5, 6, false, true},
                      wyn_case{"OlderFileKeepsDespiteOtherDigest", 5, 4, false, false},
                      wyn_case{"SameVersionSameDigestKeeps", 5, 5, true, false},
                      wyn_case{"SameVersionOtherDigestOverwrites", 5, 5, false, true},
                      wyn_case{"HighBitVersionIsNegative", 1, 0x80000000u, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recovery, UnknownFirstCopyFallsBackToTheSecond) {
  bytes unknown = phyblock0(1, 2, 5, false);
  bytes box_copy = phyblock0(1, 2, 5);
  prepare({unknown, box_copy, phyblock0(3, 4, 4), kBoxStore, kFileStore});
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.err;
  auto at = r.out.find("Phyblock0[0]: invalid or unknown WYN\nTrying phyblock0 from block 1\n");
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_TRUE(has_line(r.out, "Phyblock0[1]: WYN verified, version is 0x5"));
  EXPECT_TRUE(range(logical(0, 0), kWyn, kBlock) == range(box_copy, kWyn, kBlock));
}

TEST_F(Recovery, SameStoresKeepTheBoxBlockUnchanged) {
  auto file_store = kBoxStore;
  file_store[0].value = "00:00:00:00:00:00";
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, file_store});
  bytes box_block = logical(0, 6);
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(logical(0, 6) == box_block);
}

TEST_F(Recovery, IoErrorMidRunMarksTheBlockAndLosesNothing) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  // partition 1's logical block 1 is physical 11: it fails once to write
  box::write_file(box::faults_path(box->dir, "mtd0"), "write 11 EIO once\nerase 14 EIO always\n");
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box::nand_bad_blocks(box->dir), (std::vector<int>{2, 11, 12, 14, 19}));
  EXPECT_TRUE(has_line(r.err, "[MTD] write IO error mark block as bad 11")) << r.err;
  expect_partitions_written();
}

struct ycode_case {
  const char* name;
  const char* faults;  // the NAND's fault script
  std::vector<int> bad;
  const char* code;
  std::function<void(Recovery&)> tweak;
};

class YCodes : public Recovery, public ::testing::WithParamInterface<ycode_case> {};

TEST_P(YCodes, FlashFailuresReportTheirCode) {
  const auto& y = GetParam();
  recovery_case c{phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore};
  make_box(y.bad);
  if (y.bad.size() < 10) {
    put_logical(0, 0, c.box_copy0);
    put_logical(0, 1, c.box_copy1);
    put_logical(0, 6, bvartest::make_store(kBoxStore));
    put_logical(0, 7, bvartest::make_store(kBoxStore));
  }
  build_file(c.file_image, bvartest::make_store(kFileStore));
  if (y.tweak) y.tweak(*this);
  box::write_file(box::faults_path(box->dir, "mtd0"), y.faults);
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.err, y.code)) << r.err;
  EXPECT_EQ(box->panel_text(), std::string("ERR ") + y.code);
  EXPECT_FALSE(has_line(r.out, "Recovery finished"));
}

void PrintTo(const ycode_case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Flash, YCodes,
    ::testing::Values(
        ycode_case{"Y01NoGoodBlockForTheFirstCopy", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "Y01", nullptr},
        ycode_case{"Y12WindowCannotOpen", "open 1 EACCES once\n", kBadBlocks, "Y12", nullptr},
        ycode_case{"Y16FileImageDoesNotVerify", "", kBadBlocks, "Y16",
                   [](Recovery& t) {
                     bytes broken = phyblock0(3, 4, 6, false);
                     t.build_file(broken, bvartest::make_store(kFileStore));
                   }},
        ycode_case{"Y17NoUsableCopy", "read 0 EIO always\nread 1 EIO always\n", kBadBlocks, "Y17", nullptr},
        ycode_case{"Y21NoUsableStore", "read 7 EIO always\nread 8 EIO always\n", kBadBlocks, "Y21", nullptr},
        ycode_case{"Y22TailEraseFails", "erase 9 EPERM always\n", kBadBlocks, "Y22", nullptr},
        ycode_case{"Y27WriteFails", "write 3 EPERM once\n", kBadBlocks, "Y27", nullptr},
        ycode_case{"Y28NoGoodBlockLeftToWrite", "write 14 EIO once\nwrite 15 EIO once\n", kBadBlocks, "Y28", nullptr},
        ycode_case{"Y29CloseAfterWriteFails", "close 2 EIO once\n", kBadBlocks, "Y29", nullptr},
        ycode_case{"Y30PartitionWindowCannotOpen", "open 2 EACCES once\n", kBadBlocks, "Y30", nullptr},
        ycode_case{"Y26WindowRunsOutOfGoodBlocks", "", {2, 12, 13, 14, 15, 19}, "Y26", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recovery, Y31ClosingAFinishedPartitionFails) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  ASSERT_EQ(box->run_firmware().status, 0);
  // Second run: every block of partition 0 is skipped, so its window stays
  // open until the partition is done; that close is the program's second.
  box::write_file(box::faults_path(box->dir, "mtd0"), "close 2 EIO once\n");
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "Y31")) << r.err;
  EXPECT_EQ(box->panel_text(), "ERR Y31");
}

}  // namespace
