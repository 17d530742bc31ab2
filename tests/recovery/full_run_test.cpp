// Whole recoveries on the simulated box: command 1's first-block and
// boot-environment merges and command 2's partition writer, as the shipped
// fwrescue runs them, checked against the NAND afterwards.
#include "box_files.hpp"
#include "fw_mtd1_merge.hpp"
#include "scenario.hpp"
#include "upgrade.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <set>

namespace {

using fwtest::has_line;
using fwtest::kBlock;
using namespace fwtest;

// Must be called while a test runs, since current_test_info() is null outside one. For a
// parameterised test both parts hold a slash, as in
// Versions/WynRules_KeepOrOverwrite/NewerFileOverwrites, so users of the name have to expect
// slashes in it.
std::string test_name() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "_" + info->name();
}

// Joins the gtest fixture with the scenario helpers and passes the running test's name to them, so
// each test sets up under its own name. The inheritance is public because the tweak functions of
// YCodes call scenario methods, such as build_file, on a Recovery reference from outside the
// class.
class Recovery : public ::testing::Test, public scenario {
 public:
  void make_box(const std::vector<int>& bad = kBadBlocks) { scenario::make_box(test_name(), bad); }
  void prepare(const recovery_case& c) { scenario::prepare(test_name(), c); }

  // Every partition's data at its physical start, bad blocks skipped, and
  // the erase tails erased; the merged blocks of mtd1_merge checked apart.
  void expect_partitions_written() {
    const bytes erased(kBlock, 0xFF);
    for (int part = 0; part < 3; ++part) {
      const auto& l = kLayout[part];
      for (int n = 0; n < l.data_blocks; ++n) {
        // These four logical blocks hold the two copies of the first block and the two of the boot
        // environment. Both mix box and file data, so comparing them with the file would fail on a
        // correct run; the end of the method only checks that the copies of each pair agree.
        if (part == 0 && (n == 0 || n == 1 || n == 6 || n == 7)) continue;
        EXPECT_TRUE(logical(part, n) == file_block(part, n)) << "partition " << part << " block " << n;
      }
      if (!l.erase_tail) continue;
      for (int n = l.data_blocks; n < l.phys_blocks; ++n) {
        bytes got = logical(part, n);
        // logical() gives an empty result where bad blocks leave the partition without a good
        // block for this index. Partition 2 with physical block 19 bad has no block for index 3,
        // so there is nothing to compare.
        if (!got.empty()) {
          EXPECT_TRUE(got == erased) << "tail of partition " << part << " block " << n;
        }
      }
    }
    EXPECT_TRUE(logical(0, 0) == logical(0, 1));
    EXPECT_TRUE(logical(0, 6) == logical(0, 7));
  }

  // Lists the NAND log entries of one kind in log order. rfind with position 0 is a prefix test,
  // and the added space keeps a kind from matching a longer word that starts with it.
  std::vector<std::string> ops(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& op : box->nand_ops())
      if (op.rfind(kind + " ", 0) == 0) out.push_back(op);
    return out;
  }
};

TEST_F(Recovery, WholeRunWritesEveryPartitionAndCarriesTheBoxValues) {
  // Both box copies carry version 5 and the file's image version 6, so the version rule picks the
  // file's image in full. The two stores differ, which makes the boot environment go through a
  // real merge as well.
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
  // Built from the file's store with entries 0 and 1 replaced, which are the two values a merge
  // takes over from the box. Both sides are compared as sorted dumps, so the order of the entries
  // in the block does not matter.
  auto want_store = kFileStore;
  want_store[0].value = "00:16:e8:01:02:03";
  want_store[1].value = "1a2b";
  EXPECT_EQ(merged, bvartest::sorted_dump(bvartest::make_store(want_store)));

  // The panel went through its texts; the progress reached 100.
  auto history = box->panel_history();
  auto seen = [&](const std::string& t) { return std::find(history.begin(), history.end(), t) != history.end(); };
  EXPECT_TRUE(seen("[RECOVER]"));
  EXPECT_TRUE(seen("[CHK 0  ]"));
  EXPECT_TRUE(seen("[REC 0  ]"));
  EXPECT_TRUE(seen("[REC 100]"));
  EXPECT_EQ(history.back(), "LED off");
  // Shows that the NAND log was written at all; without it the check for an empty FAULT list would
  // also pass on a missing or empty log.
  EXPECT_TRUE(boxtest::log_ops(box->dir, "mtd0").size() > 0);
  EXPECT_TRUE(ops("FAULT").empty()) << "no page was programmed twice";
}

TEST_F(Recovery, SecondRunWithTheSameFileWritesNothing) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  ASSERT_EQ(box->run_firmware().status, 0);
  auto image = box::nand_read_image(box->dir);
  // Emptying the log after the first run leaves only the second run's operations in it, so the
  // write and erase checks below cannot pick up the first run's entries. The image is saved before
  // this as the state to compare with.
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
  // The image and the bad block list are both saved before the run and compared after it, because
  // a refused file must cause neither a write nor a newly marked block.
  auto image = box::nand_read_image(box->dir);
  auto bad = box::nand_bad_blocks(box->dir);
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "C10")) << r.err;
  EXPECT_EQ(box->panel_text(), "ERR C10");
  EXPECT_TRUE(box::nand_read_image(box->dir) == image);
  EXPECT_EQ(box::nand_bad_blocks(box->dir), bad);
}

// One row of the version rule. The box's two copies are identical in each row, so the result
// depends only on how the box's copy compares with the file's image.
struct wyn_case {
  // Becomes the last part of the test's name, so it has to be unique in the list and consist of
  // letters and digits.
  const char* name;
  // file_version has no effect when same_body is set, because the file image then starts as a copy
  // of the box's and carries box_version.
  uint32_t box_version, file_version;
  bool same_body;  // the file's WYN part equals the box's
  bool overwrite;
};

class WynRules : public Recovery, public ::testing::WithParamInterface<wyn_case> {};

// Checks the merged block in two ranges. The bytes before kWyn have to come from the file in each
// case; those from kWyn to the block's end come from the file or the box, as the row says.
TEST_P(WynRules, KeepOrOverwrite) {
  const auto& w = GetParam();
  bytes box_copy = phyblock0(1, 2, w.box_version);
  bytes file_image = w.same_body ? box_copy : phyblock0(3, 4, w.file_version);
  if (w.same_body) {
    // Without this pattern the file image would equal the box copy byte for byte, and the check
    // that the first kWyn bytes come from the file would pass whatever the merge did.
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

// gtest finds this overload by argument lookup and prints the row's name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const wyn_case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Versions, WynRules,
                         ::testing::Values(wyn_case{"NewerFileOverwrites", 5, 6, false, true},
                                           wyn_case{"OlderFileKeepsDespiteOtherDigest", 5, 4, false, false},
                                           wyn_case{"SameVersionSameDigestKeeps", 5, 5, true, false},
                                           wyn_case{"SameVersionOtherDigestOverwrites", 5, 5, false, true},
                                           wyn_case{"HighBitVersionIsNegative", 1, 0x80000000u, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recovery, UnknownFirstCopyFallsBackToTheSecond) {
  bytes unknown = phyblock0(1, 2, 5, false);
  bytes box_copy = phyblock0(1, 2, 5);
  // The file's version 4 is lower than the box's 5, so the box's WYN part is kept. That makes the
  // result show which copy was used: it has to equal the one from block 1, not the unverified one
  // from block 0.
  prepare({unknown, box_copy, phyblock0(3, 4, 4), kBoxStore, kFileStore});
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching for both lines as one text also checks that they follow each other directly, which
  // two has_line calls would not.
  auto at = r.out.find("Phyblock0[0]: invalid or unknown WYN\nTrying phyblock0 from block 1\n");
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_TRUE(has_line(r.out, "Phyblock0[1]: WYN verified, version is 0x5"));
  EXPECT_TRUE(range(logical(0, 0), kWyn, kBlock) == range(box_copy, kWyn, kBlock));
}

TEST_F(Recovery, SameStoresKeepTheBoxBlockUnchanged) {
  auto file_store = kBoxStore;
  // The only difference between the stores is entry 0, a value the merge takes from the box
  // anyway. The merged store therefore equals the box's, and the block has to stay as it is, byte
  // for byte, not merely hold the same entries.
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
  box::write_file(box::faults_path(box->dir, "mtd0"), "write 11 EIO once\n");
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box::nand_bad_blocks(box->dir), (std::vector<int>{2, 11, 12, 19}));
  EXPECT_TRUE(has_line(r.err, "[MTD] write IO error mark block as bad 11")) << r.err;
  // logical() counts good blocks only, so with 11 now bad it looks for the shifted data in its new
  // place; the same check serves runs with and without a write error.
  expect_partitions_written();
}

// One failure and the code it has to produce, both in the error output and on the panel.
struct ycode_case {
  const char* name;
  // Each line names an operation, a number, an error and how often it strikes. For read, write and
  // erase the number is a physical block; for open and close it is the count of that call within
  // the run, so "open 2" hits the second open.
  const char* faults;  // the NAND's fault script
  std::vector<int> bad;
  const char* code;
  // May be null. It runs after the default firmware file is built and can therefore replace it.
  std::function<void(Recovery&)> tweak;
  // Here the number is a byte offset in the firmware file: 788480 is 2048 + 6 * 131072, the boot
  // environment in logical block 6, and 1050624 is 2048 + 8 * 131072, the first block of partition
  // 1.
  const char* fs_faults = "";  // the firmware file's stream faults
};

class YCodes : public Recovery, public ::testing::WithParamInterface<ycode_case> {};

TEST_P(YCodes, FlashFailuresReportTheirCode) {
  const auto& y = GetParam();
  recovery_case c = typical_case();
  make_box(y.bad);
  put_box_content(c);
  build_file(c.file_image, bvartest::make_store(kFileStore));
  if (y.tweak) y.tweak(*this);
  // Both fault scripts are written last, after the box and the firmware file are in place, so that
  // they strike the program's run and not the setup.
  box::write_file(box::faults_path(box->dir, "mtd0"), y.faults);
  box::write_file(box::faults_path(box->dir, "fs"), y.fs_faults);
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.err, y.code)) << r.err;
  EXPECT_EQ(box->panel_text(), std::string("ERR ") + y.code);
  EXPECT_FALSE(has_line(r.out, "Recovery finished"));
}

void PrintTo(const ycode_case& c, std::ostream* os) { *os << c.name; }

// The physical numbers follow from block 2 being bad: logical 6 and 7 of partition 0, the two boot
// environment copies, are physical 7 and 8, which is why Y21 needs both to fail. In Y28 the last
// data block of partition 1 fails on 14 and again on 15, the end of its window. In Y26 the bad
// list leaves that partition only 10 and 11 for four data blocks.
INSTANTIATE_TEST_SUITE_P(
    Flash, YCodes,
    ::testing::Values(
        ycode_case{"Y01NoGoodBlockForTheFirstCopy", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "Y01", nullptr},
        ycode_case{"Y12WindowCannotOpen", "open 1 EACCES once\n", kBadBlocks, "Y12", nullptr},
        ycode_case{"Y16FileImageDoesNotVerify", "", kBadBlocks, "Y16",
                   [](Recovery& t) {
                     // The file is rebuilt around a first-block image that does not verify.
                     // Changing bytes in the finished file would break its signature instead and
                     // end the run with C10 before any merge.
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
        ycode_case{"Y26WindowRunsOutOfGoodBlocks", "", {2, 12, 13, 14, 15, 19}, "Y26", nullptr},
        // The firmware file's data starts at D = 2048 (three descriptors).
        ycode_case{"Y13SeekToFirstBlockImage", "", kBadBlocks, "Y13", nullptr, "fseek 2048 EIO once\n"},
        ycode_case{"Y15ShortFirstBlockImage", "", kBadBlocks, "Y15", nullptr, "fread 2048 short once\n"},
        ycode_case{"Y18SeekToBootEnvironment", "", kBadBlocks, "Y18", nullptr, "fseek 788480 EIO once\n"},
        ycode_case{"Y20ShortBootEnvironment", "", kBadBlocks, "Y20", nullptr, "fread 788480 EIO once\n"},
        ycode_case{"Y24SeekToPartitionBlock", "", kBadBlocks, "Y24", nullptr, "fseek 1050624 EIO once\n"},
        ycode_case{"Y25ShortPartitionBlock", "", kBadBlocks, "Y25", nullptr, "fread 1050624 short once\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recovery, Y31ClosingAFinishedPartitionFails) {
  prepare({phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore});
  // This run has to succeed, as it makes the NAND match the file. On a fresh box the same fault on
  // the second close follows a block write and gives Y29 instead.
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

namespace {

TEST_F(Recovery, FlashReadErrorWritesWithoutComparing) {
  prepare(typical_case());
  // After this run the flash equals the file, so a further run would skip each data block. The
  // single read error then has to be the reason why block [1, 1] is written again, while its
  // neighbour [1, 2] is still skipped.
  ASSERT_EQ(box->run_firmware().status, 0);
  // partition 1's logical block 1 is physical 11
  box::write_file(box::faults_path(box->dir, "mtd0"), "read 11 EIO once\n");
  auto r = box->run_firmware();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "[upgrade] written block [1, 1]")) << r.out;
  EXPECT_TRUE(has_line(r.out, "[upgrade] skipped block [1, 2]"));
  expect_partitions_written();
}

// The legacy table is product data; here it gets rows for two test images.
class LegacyWyn : public Recovery {
 protected:
  // The image does not verify by its own digest, so the merge can recognise it only through a row
  // of the legacy table.
  bytes legacy = phyblock0(1, 2, 0, false);  // a trailer that is no MD5
  // Prepares what the merge needs when it is called directly instead of through run_firmware: the
  // environment variable with the box's directory, a table row that matches the legacy image, and
  // a zeroed global state.
  void SetUp() override {
    prepare(typical_case());
    put_logical(0, 0, legacy);
    setenv("BOXSIM_DIR", box->dir.c_str(), 1);
    auto& row = wyn_legacy_images[1];
    row.version = 6;
    unsigned int len = 0;
    // The digest covers the bytes from kWyn up to, but not including, the stored digest at
    // kWynDigest, so the trailer itself has no influence on whether the row matches.
    EVP_Digest(legacy.data() + kWyn, kWynDigest - kWyn, row.body_digest, &len, EVP_md5(), nullptr);
    // A filler that the test files' digests do not match, so by default the reference differs; a
    // test that wants a match puts its own digest here.
    std::memset(row.reference_digest, 0x5A, sizeof row.reference_digest);
    g_upgrade_state = static_cast<upgrade_state*>(calloc(1, sizeof(upgrade_state)));
  }
  // Undoes each global change of SetUp. The table row, the state pointer and the environment
  // variable belong to the process, so they would otherwise carry over into later tests.
  void TearDown() override {
    wyn_legacy_images[1] = wyn_legacy_image{};
    upgrade_state_free(g_upgrade_state);
    g_upgrade_state = nullptr;
    unsetenv("BOXSIM_DIR");
  }
  // Runs the merge of logical block 0 against the file image; the output.
  std::string merge(bytes image) {
    // Allocated with malloc and handed to the global state, where it stays after the merge;
    // merged() reads the result from this same buffer.
    g_upgrade_state->phyblock0_image = static_cast<unsigned char*>(malloc(kBlock));
    std::memcpy(g_upgrade_state->phyblock0_image, image.data(), kBlock);
    mtd_device* window = mtd_device_open("/dev/mtd0", 0, 10);
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string. Going on also lets the capture end and the window close
    // after a failure.
    EXPECT_EQ(phyblock0_merge(window, 0), 1);
    std::string out = testing::internal::GetCapturedStdout();
    mtd_device_close(window);
    return out;
  }
  bytes merged() const { return bytes(g_upgrade_state->phyblock0_image, g_upgrade_state->phyblock0_image + kBlock); }
};

TEST_F(LegacyWyn, SameVersionWithAnotherDigestOverwrites) {
  bytes file = phyblock0(3, 4, 6);
  auto out = merge(file);
  EXPECT_NE(out.find("Phyblock0[0]: WYN is legacy, version is 0x6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("body cksum differ: yes"), std::string::npos);
  EXPECT_TRUE(range(merged(), kWyn, kBlock) == range(file, kWyn, kBlock)) << "overwritten";
}

TEST_F(LegacyWyn, ReferenceDigestMatchKeepsTheLegacyTrailer) {
  // a file image of the same version whose stored digest is the row's
  // reference: it counts as the same image
  bytes file = phyblock0(3, 4, 6);
  std::memset(file.data() + kWynDigest, 0x5A, 16);
  // Called on the spot to get the digest of the file's body. The range ends at kWynDigest, so
  // storing the result there afterwards does not change the digest it was computed from.
  auto body_digest = [&] {
    bytes d(16);
    unsigned int len = 0;
    EVP_Digest(file.data() + kWyn, kWynDigest - kWyn, d.data(), &len, EVP_md5(), nullptr);
    return d;
  }();
  // the file image must verify, so its body is chosen to have that digest:
  // make the file's digest real and the row's reference equal to it instead
  std::copy(body_digest.begin(), body_digest.end(), file.begin() + kWynDigest);
  std::copy(body_digest.begin(), body_digest.end(), wyn_legacy_images[1].reference_digest);
  auto out = merge(file);
  EXPECT_NE(out.find("body cksum differ: no"), std::string::npos) << out;
  EXPECT_NE(out.find("New phyblock0 merged OK (keeping old WYN data)"), std::string::npos);
  EXPECT_TRUE(range(merged(), kWyn, kBlock) == range(legacy, kWyn, kBlock)) << "the legacy trailer is kept";
}

}  // namespace

namespace {

// Out of memory, injected through the box: the n-th allocation of a flash
// block fails. A typical run allocates its blocks in this order.
struct out_of_memory_case {
  const char* name;
  int nth_block;
  const char* code;
  std::string err_line;
};

class OutOfMemory : public Recovery, public ::testing::WithParamInterface<out_of_memory_case> {};

TEST_P(OutOfMemory, EndsTheRunWithTheStepsCodeAndTheNandAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is the program's own here: the box cannot fail it";
#endif
  const auto& c = GetParam();
  prepare(typical_case());
  auto image = box::nand_read_image(box->dir);
  auto bad = box::nand_bad_blocks(box->dir);
  std::string script = "alloc 131072 ENOMEM once\n";
  if (c.nth_block > 1) script = "alloc 131072 pass " + std::to_string(c.nth_block - 1) + "\n" + script;
  box::write_file(box::faults_path(box->dir, "mem"), script);
  auto r = box->run_firmware();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.err, c.err_line)) << r.err;
  EXPECT_EQ(r.err.find(c.code), r.err.rfind(c.code)) << "reported once:\n" << r.err;
  EXPECT_EQ(box->panel_text(), std::string("ERR ") + c.code);
  EXPECT_FALSE(has_line(r.out, "Recovery finished"));
  EXPECT_TRUE(box::nand_read_image(box->dir) == image) << "the NAND changed";
  EXPECT_EQ(box::nand_bad_blocks(box->dir), bad);
  EXPECT_EQ(box::read_file(box::faults_path(box->dir, "mem")), "") << "the allocation was not made";
}

void PrintTo(const out_of_memory_case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Blocks, OutOfMemory,
    ::testing::Values(out_of_memory_case{"PassBuffer", 1, "C02", "C02: Cannot allocate memory"},
                      out_of_memory_case{"FirstBlockImage", 2, "Y09", "Y09"},
                      out_of_memory_case{"BootEnvironmentBlock", 3, "Y10", "Y10"},
                      out_of_memory_case{"BoxFirstBlockCopy", 4, "Y09", "Y09: Cannot allocate memory"},
                      out_of_memory_case{"BoxBootEnvironmentCopy", 5, "Y10", "Y10: Cannot allocate memory"},
                      out_of_memory_case{"WriterFileBlock", 6, "Y25", "Y25: Cannot allocate memory"},
                      out_of_memory_case{"WriterFlashBlock", 7, "Y25", "Y25: Cannot allocate memory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The console a person reads through the README's demo run, line by line
// (the box's folder written BOX): the file's size and partition table, the
// hardware versions, the pass, the WYN versions, the merge and every
// block settled.
TEST_F(Recovery, TheDemoRunsConsoleIsTheOneThePartsGive) {
  prepare_demo(test_name());
  auto r = box->run_firmware("pelmo");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string console = replaced(r.out + "--- standard error\n" + r.err, box->dir, "BOX");
  const std::string golden_path = std::string(RECOVERY_GOLDEN_DIR) + "/demo_console.txt";
  auto golden = box::read_file(golden_path);
  ASSERT_TRUE(golden.has_value()) << "no " << golden_path;
  EXPECT_EQ(console, *golden);
}

}  // namespace

namespace {

// Out of memory at any allocation of the run: the first ones (reading the
// header, the CHK pass) and every other one of the last (the two
// commands), one failed allocation a run. The run ends with status 0 (a failure the C library
// gets over, as an unbuffered stream) or 1 with the step's code on the
// panel; never an abort, and the NAND as it was unless writing had begun.
TEST_F(Recovery, AnyFailedAllocationEndsTheRunWithItsCode) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is the program's own here: the box cannot fail it";
#endif
  constexpr int kFirst = 12, kLast = 48, kUncounted = 1000000;
  prepare(typical_case());
  box::write_file(box::faults_path(box->dir, "mem"), "alloc * pass " + std::to_string(kUncounted) + "\n");
  ASSERT_EQ(box->run_firmware().status, 0);
  auto left = box::parse_faults(box::read_file(box::faults_path(box->dir, "mem")).value_or(""));
  ASSERT_EQ(left.size(), 1u);
  const int total = kUncounted - left[0].remaining;
  ASSERT_GT(total, kFirst + kLast);

  std::vector<int> nths;
  for (int n = 1; n <= kFirst; ++n) nths.push_back(n);
  for (int n = total - kLast + 1; n <= total; n += 2) nths.push_back(n);
  int failed_runs = 0;
  for (int n : nths) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    prepare(typical_case());
    auto image = box::nand_read_image(box->dir);
    std::string script = "alloc * ENOMEM once\n";
    if (n > 1) script = "alloc * pass " + std::to_string(n - 1) + "\n" + script;
    box::write_file(box::faults_path(box->dir, "mem"), script);
    auto r = box->run_firmware();
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (r.status == 0) {
      EXPECT_TRUE(has_line(r.out, "Recovery finished"));
      continue;
    }
    ++failed_runs;
    const std::string panel = box->panel_text();
    ASSERT_EQ(panel.rfind("ERR ", 0), 0u) << panel;
    EXPECT_NE(r.err.find(panel.substr(4, 3)), std::string::npos) << "the code on standard error:\n" << r.err;
    if (!has_line(r.out, "Switch to the next command (1)")) {
      EXPECT_TRUE(box::nand_read_image(box->dir) == image) << "the NAND changed before any write";
    }
  }
  EXPECT_GT(failed_runs, 0) << "no allocation of the program failed";
}

}  // namespace
