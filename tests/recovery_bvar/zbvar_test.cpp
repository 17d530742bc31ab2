// The boot-environment block merge, run in the box against the NAND model
// and the box's boot-environment tool.
#include "bvar_fixture.hpp"

#include "box_files.hpp"
#include "boxtest.hpp"
#include "nand_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bvartest::entry;
using entries = std::vector<entry>;

// Runs the merge program inside a throwaway box directory holding a 12-block NAND image, and
// judges it from outside: exit status, printed lines, merged block, logged tool calls and files
// left in /tmp. Stores are built from entry lists, so an expected result is written as a small
// edit of an input list. Within a test the order matters: make replaces the whole box, then flash
// contents and fault scripts go in, then run starts the program and refreshes result and merged.
constexpr int kBlock = 131072;
// While no bad block precedes it, logical block n is physical kFirst + n, so logical 6 and 7 are
// physical 8 and 9, the last two of the window.
constexpr int kFirst = 2;  // the window: physical blocks 2..9 of 12
constexpr int kCount = 8;
// Two blocks lie behind the window, which leaves room to widen it by one when a bad block pushes
// the copies up.
constexpr uint32_t kFlashBlocks = 12;
const std::string kMac = "00:11:22:33:44:55";
const std::string kTiming = "1a2b3c4d";

// The third field marks a value that is set with -b. Apart from a.eth_mac and a.pb_timing0 this
// store holds the same entries as file_store, so the two compare equal once those keys are
// ignored.
entries box_store(const std::string& mac = kMac) {
  return {{"b.boot", "nand"}, {"a.eth_mac", mac}, {"a.pb_timing0", kTiming, true}, {"c.video", "pal"}};
}

// The firmware file's store: placeholders for the box's own values, the
// same other entries in another order.
entries file_store() {
  return {
      {"c.video", "pal"}, {"a.pb_timing0", "00000000", true}, {"b.boot", "nand"}, {"a.eth_mac", "00:00:00:00:00:00"}};
}

// Works on its own copy. An entry with the same key is replaced in place, otherwise the new one
// goes to the end: adding d.new to file_store gives five entries, changing c.video still gives
// four.
entries with(entries base, const entry& changed) {
  for (auto& e : base)
    if (e.key == changed.key) {
      e = changed;
      return base;
    }
  base.push_back(changed);
  return base;
}

// A key that is not in the list leaves the copy as it was.
entries without(entries base, const std::string& key) {
  base.erase(std::remove_if(base.begin(), base.end(), [&](const entry& e) { return e.key == key; }), base.end());
  return base;
}

// The counterpart of bvartest::sorted_dump: both sides are sorted, so a comparison ignores the
// order of entries in the block.
std::vector<std::string> sorted_lines(const entries& es) {
  std::vector<std::string> lines;
  for (const auto& e : es) lines.push_back(bvartest::entry_line(e));
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One box at a time. A second run in the same test overwrites result and merged, so check them
// before running again.
class BvarMerge : public ::testing::Test {
 protected:
  // Gives a flash without bad blocks; a test that needs another flash, or a fresh one for each
  // case, calls make again.
  void SetUp() override { make({}); }

  // The numbers in bad are physical blocks. The box is named after the running test, so a repeated
  // call asks for the same name and the previous box has to go first. A failed assertion leaves
  // only this helper, not the test that called it.
  void make(const std::vector<int>& bad) {
    drop_box();
    box = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    box::nand_geometry geo;
    geo.size = kFlashBlocks * kBlock;
    ASSERT_TRUE(box::nand_create(box, geo, bad));
    bvartest::install_tool(box);
  }

  // A box is kept for a look only when its test failed.
  void drop_box() {
    // HasFailure covers the whole test so far: after one failed case in a loop, the boxes of the
    // later cases are not removed either. The empty path of the first call is skipped.
    if (!box.empty() && !HasFailure()) bvartest::remove_tree(box);
    box.clear();
  }
  void TearDown() override { drop_box(); }

  // Reads the whole image, overlays one block and writes it all back, so the other blocks keep
  // their contents. Physical block 8 starts at byte 8 * 131072 = 1048576.
  void put_flash(int physical, const std::vector<uint8_t>& block) {
    auto image = box::nand_read_image(box);
    std::copy(block.begin(), block.end(), image.begin() + static_cast<long>(physical) * kBlock);
    ASSERT_TRUE(box::nand_write_image(box, image));
  }

  // The box's copies in logical blocks 6 and 7 (no bad blocks in the window).
  void put_box_copies(const std::vector<uint8_t>& block) {
    put_flash(kFirst + 6, block);
    put_flash(kFirst + 7, block);
  }

  // The old merged.bin is removed first, because the program writes it only after a successful
  // merge and a failed run would otherwise be judged by the previous output. A different count
  // widens or narrows the window.
  void run(const std::vector<uint8_t>& file_block, int count = kCount) {
    bvartest::write_bytes(box + "/file_bvar.bin", file_block);
    ::unlink((box + "/merged.bin").c_str());
    result = boxtest::run_in_box(box, {ZBVAR_RUN_PATH, box + "/file_bvar.bin", box + "/merged.bin",
                                       std::to_string(kFirst), std::to_string(count)});
    merged = bvartest::read_bytes(box + "/merged.bin");
  }

  // Keeps the logged order. The blank after the operation makes the whole word match, and the
  // match must be at the start of the line, so asking for set does not return unset lines.
  std::vector<std::string> tool_ops(const std::string& op) {
    std::vector<std::string> ops;
    for (const auto& line : boxtest::log_ops(box, "bvartool"))
      if (line.rfind(op + " ", 0) == 0) ops.push_back(line);
    return ops;
  }

  // Names starting with a dot are skipped, which drops the directory's own two entries. A
  // directory that cannot be opened gives an empty set.
  std::set<std::string> tmp_files() {
    std::set<std::string> names;
    DIR* d = ::opendir((box + "/tmp").c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr)
      if (e->d_name[0] != '.') names.insert(e->d_name);
    if (d) ::closedir(d);
    return names;
  }

  // A script line names an operation, a key or file (or * for all) and what happens to it; it has
  // to be in place before run.
  void fault(const std::string& script) { box::write_file(box::faults_path(box, "bvartool"), script); }

  // Empty while there is no box, which is what drop_box tests.
  std::string box;
  boxtest::run_result result;
  std::vector<uint8_t> merged;
};

// Builds the log line expected for one set call. The value goes through shell_quote because some
// tests use values that contain quotes themselves.
std::string set_line(const std::string& key, const std::string& value, bool binary) {
  return std::string("set '-f' '/tmp/upgrade_mtd_new_tmp.bin'") + (binary ? " '-b'" : "") + " '-k' '" + key +
         "' '-v' " + boxtest::shell_quote(value);
}

TEST_F(BvarMerge, StoresEqualApartFromKeptKeysKeepTheBoxBlockByteForByte) {
  auto box_block = bvartest::make_store(box_store());
  put_box_copies(box_block);
  run(bvartest::make_store(file_store()));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "The valid zbvar found in block 6\n"));
  EXPECT_TRUE(
      contains(result.out, "Ignoring key 'a.eth_mac' when comparing\nIgnoring key 'a.pb_timing0' when comparing\n"));
  EXPECT_TRUE(
      contains(result.out, "[process_zbvar] running diff /tmp/upgrade_mtd_tmp.txt /tmp/upgrade_mtd_new_tmp.txt\n"));
  EXPECT_TRUE(contains(result.out, "[process_zbvar] zbvar is the same, keeping old one\n"));
  EXPECT_EQ(merged, box_block);
  EXPECT_TRUE(tool_ops("set").empty());
  EXPECT_EQ(tmp_files(), std::set<std::string>{});
}

TEST_F(BvarMerge, DifferentStoresGiveTheFileStoreWithTheBoxValues) {
  put_box_copies(bvartest::make_store(box_store()));
  auto file = with(file_store(), {"d.new", "1"});
  run(bvartest::make_store(file));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.eth_mac = '" + kMac + "' (complete=YES)\n"));
  EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.pb_timing0 = '" + kTiming + "'\n"));
  EXPECT_TRUE(contains(result.out, "Setting key 'a.eth_mac' value '" + kMac +
                                       "' (text) to new bvar\n"
                                       "Setting key 'a.pb_timing0' value '" +
                                       kTiming + "' (binary) to new bvar\n"));
  EXPECT_FALSE(contains(result.out, "keeping old one"));
  EXPECT_EQ(bvartest::sorted_dump(merged),
            sorted_lines(with(with(file, {"a.eth_mac", kMac}), {"a.pb_timing0", kTiming, true})));
  EXPECT_EQ(tool_ops("set"),
            (std::vector<std::string>{set_line("a.eth_mac", kMac, false), set_line("a.pb_timing0", kTiming, true)}));
  EXPECT_EQ(tmp_files(), std::set<std::string>{});
}

// An address is carried over only when complete; an incomplete one is
// compared like any other entry, so the stores then differ.
TEST_F(BvarMerge, OnlyACompleteAddressIsKept) {
  struct {
    std::string mac;
    bool complete;
  } cases[] = {
      {"00:11:22:33:44:55", true}, {"001122334455", true},       {"0-1-1-2-2-3-3-4-4-5-5-6", true},
      {"00:11:22:33:44", false},   {"00/11/22/33/44/55", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.mac + "'");
    make({});
    auto box_block = bvartest::make_store(box_store(c.mac));
    put_box_copies(box_block);
    run(bvartest::make_store(file_store()));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.eth_mac = '" + c.mac +
                                         "' (complete=" + (c.complete ? "YES" : "NO") + ")\n"));
    if (c.complete) {
      EXPECT_EQ(merged, box_block);
    } else {
      EXPECT_EQ(bvartest::sorted_dump(merged), sorted_lines(with(file_store(), {"a.pb_timing0", kTiming, true})));
      EXPECT_EQ(tool_ops("set"), std::vector<std::string>{set_line("a.pb_timing0", kTiming, true)});
    }
  }
}

// The merged store ends up with the file's placeholder address and the file's ntsc; of the box's
// values only the timing survives.
TEST_F(BvarMerge, AMissingAddressWarnsAndOnlyTheTimingIsSet) {
  put_box_copies(bvartest::make_store(without(box_store(), "a.eth_mac")));
  run(bvartest::make_store(with(file_store(), {"c.video", "ntsc"})));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "[process_zbvar] Warning: original a.eth_mac not found\n"));
  // The tool's own complaint about the missing key still reaches the error output.
  EXPECT_TRUE(contains(result.err, "no key a.eth_mac"));
  EXPECT_EQ(tool_ops("set"), std::vector<std::string>{set_line("a.pb_timing0", kTiming, true)});
  EXPECT_EQ(bvartest::sorted_dump(merged),
            sorted_lines(with(with(file_store(), {"c.video", "ntsc"}), {"a.pb_timing0", kTiming, true})));
}

// A get line with fewer than three blanks gives an empty value: no address,
// and an empty timing value that is still carried over.
TEST_F(BvarMerge, GetLinesWithoutThreeBlanksGiveEmptyValues) {
  put_box_copies(bvartest::make_store(box_store()));
  fault("get * mangle 2\n");
  auto file = with(file_store(), {"d.new", "1"});
  run(bvartest::make_store(file));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.eth_mac = '' (complete=NO)\n"));
  EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.pb_timing0 = ''\n"));
  // The timing is set even though its value is empty, while an empty address is incomplete and
  // therefore left as the file has it.
  EXPECT_EQ(tool_ops("set"), std::vector<std::string>{set_line("a.pb_timing0", "", true)});
  EXPECT_EQ(bvartest::sorted_dump(merged), sorted_lines(with(file, {"a.pb_timing0", "", true})));
}

// Quotes, blanks, $() and ; in a value must reach the tool as one argument.
TEST_F(BvarMerge, ValuesReachTheToolUnchangedAndCutTo31Characters) {
  const std::string hostile = "0011.2233.4455 '\"$(id);x y";
  const std::string long_timing = "00112233445566778899aabbccddeeff0011";  // 36 digits
  auto box_entries = with(with(box_store(), {"a.eth_mac", hostile}), {"a.pb_timing0", long_timing, true});
  put_box_copies(bvartest::make_store(box_entries));
  auto file = with(file_store(), {"d.new", "1"});
  run(bvartest::make_store(file));
  // 31 hexadecimal digits are no binary value: the tool refuses the cut one.
  const std::string cut = long_timing.substr(0, 31);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.out, "[process_zbvar] original a.pb_timing0 = '" + cut + "'\n"));
  EXPECT_TRUE(contains(result.out, "Setting key 'a.pb_timing0' value '" + cut + "' (binary) to new bvar\n"));
  EXPECT_TRUE(contains(result.out,
                       "Command '/bin/setbvar2_mipsel -f '/tmp/upgrade_mtd_new_tmp.bin' -b -k "
                       "'a.pb_timing0' -v '" +
                           cut + "'' failed with status 1\n"));
  EXPECT_EQ(tool_ops("set"),
            (std::vector<std::string>{set_line("a.eth_mac", hostile, false), set_line("a.pb_timing0", cut, true)}));
  EXPECT_TRUE(contains(result.err, "Y08\n"));
}

TEST_F(BvarMerge, HostileTextValueIsWrittenBackAsItWas) {
  const std::string hostile = "00:11:22:33:44:55 'a' \"b\"; $(c)";
  // The text must fill the 31 characters exactly: the stored value is this plus "tail", 35 in all,
  // and the cut then removes just the tail.
  ASSERT_EQ(hostile.size(), 31u);
  put_box_copies(bvartest::make_store(with(box_store(), {"a.eth_mac", hostile + "tail"})));
  auto file = with(file_store(), {"d.new", "1"});
  run(bvartest::make_store(file));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "Setting key 'a.eth_mac' value '" + hostile + "' (text) to new bvar\n"));
  EXPECT_EQ(bvartest::sorted_dump(merged),
            sorted_lines(with(with(file, {"a.eth_mac", hostile}), {"a.pb_timing0", kTiming, true})));
}

// Every failure of the merge: its code line, and the temporary files left
// behind (only the unsorted dump, and only after a failed dump).
TEST_F(BvarMerge, FailuresReportTheirCodeAndCleanUp) {
  // Each row stops the merge at another step. "after 1" lets one matching dump pass, so the three
  // dumps of the new block fail as Y05, Y06 and Y32, and the two of the old block as Y33 and Y07.
  struct {
    const char* faults;
    // Fills both copies with 0xFF, so the first dump fails without any fault script.
    bool erased_box_copy;
    // Needed for Y08 and Y32: equal stores keep the old block and never reach the set calls or the
    // dump that follows them.
    bool stores_differ;
    const char* code;
    bool dump_left;
  } cases[] = {
      {"dump upgrade_mtd_tmp.bin 1 once\n", false, false, "Y33", true},
      {"", true, false, "Y33", true},
      {"get a.pb_timing0 1 once\n", false, false, "Y04", false},
      {"dump upgrade_mtd_new_tmp.bin 1 once\n", false, false, "Y05", true},
      {"dump upgrade_mtd_new_tmp.bin 1 once after 1\n", false, false, "Y06", true},
      {"dump upgrade_mtd_tmp.bin 1 once after 1\n", false, false, "Y07", true},
      {"set a.pb_timing0 1 once\n", false, true, "Y08", false},
      {"dump upgrade_mtd_new_tmp.bin 1 once after 2\n", false, true, "Y32", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.faults);
    make({});
    put_box_copies(c.erased_box_copy ? std::vector<uint8_t>(kBlock, 0xFF) : bvartest::make_store(box_store()));
    fault(c.faults);
    run(bvartest::make_store(c.stores_differ ? with(file_store(), {"d.new", "1"}) : file_store()));
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // A negative result ends the runner's loop, so block 7 must not be tried after a failure in
    // block 6.
    EXPECT_TRUE(contains(result.out, "process_zbvar(6) = -1\n"));
    EXPECT_FALSE(contains(result.out, "process_zbvar(7)"));
    // The code line must be the last thing on the error output: three characters and a newline,
    // hence size minus 4. Tool messages may come before it.
    EXPECT_TRUE(result.err.rfind(std::string(c.code) + "\n") == result.err.size() - 4) << result.err;
    EXPECT_EQ(tmp_files(), c.dump_left ? std::set<std::string>{"bvar_tmp.txt"} : std::set<std::string>{});
  }
}

TEST_F(BvarMerge, FailedUnsetsOnlyWarn) {
  put_box_copies(bvartest::make_store(box_store()));
  fault("unset * 1 always\n");
  run(bvartest::make_store(file_store()));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const char* key : {"a.eth_mac", "a.pb_timing0"}) {
    EXPECT_TRUE(
        contains(result.out, std::string("[process_zbvar] Warning: old bvar does not contain key '") + key + "'\n"));
    EXPECT_TRUE(
        contains(result.out, std::string("[process_zbvar] Warning: new bvar does not contain key '") + key + "'\n"));
  }
  // With the kept keys still in, the stores differ.
  EXPECT_EQ(bvartest::sorted_dump(merged), sorted_lines(box_store()));
}

TEST_F(BvarMerge, AnUnreadableCopyLeadsToTheOtherOne) {
  auto box_block = bvartest::make_store(box_store());
  put_flash(kFirst + 6, std::vector<uint8_t>(kBlock, 0));
  put_flash(kFirst + 7, box_block);
  box::write_file(box::faults_path(box, "mtd0"), "read " + std::to_string(kFirst + 6) + " EIO once\n");
  run(bvartest::make_store(file_store()));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "process_zbvar(6) = 0\n"));
  EXPECT_TRUE(contains(result.out, "The valid zbvar found in block 7\n"));
  EXPECT_EQ(merged, box_block);

  box::write_file(box::faults_path(box, "mtd0"), "read " + std::to_string(kFirst + 6) + " EIO once\nread " +
                                                     std::to_string(kFirst + 7) + " EIO once\n");
  run(bvartest::make_store(file_store()));
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "process_zbvar(7) = 0\n"));
  EXPECT_EQ(tmp_files(), std::set<std::string>{});
}

// With physical block 3 bad, the good blocks are 2, 4, 5, 6, 7, 8, 9 and 10, so logical 6 is
// physical 9 and logical 7 is physical 10.
TEST_F(BvarMerge, CopiesFollowBadBlocksAndAWindowWithoutBlock6FailsWithY03) {
  make({kFirst + 1});  // logical 6 and 7 move up one block
  auto box_block = bvartest::make_store(box_store());
  put_flash(kFirst + 7, box_block);
  // Nine blocks reach up to physical 10, so that logical 7 still lies inside the window.
  run(bvartest::make_store(file_store()), kCount + 1);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(merged, box_block);

  // Physical blocks 2 to 8 without the bad one give logical 0 to 5 only. The missing block 6 is a
  // failure, unlike an unreadable one, so the status is 1 and not 3.
  run(bvartest::make_store(file_store()), 7);  // six good blocks
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Y03\n");
  EXPECT_EQ(tmp_files(), std::set<std::string>{});
}

// Links or files planted under the fixed names beforehand are neither
// followed nor read.
TEST_F(BvarMerge, PlantedLinksAreReplacedNotFollowed) {
  // All five temporary names point at one victim file; a write through any of the links would
  // change its contents.
  put_box_copies(bvartest::make_store(box_store()));
  const std::string victim = box + "/victim";
  box::write_file(victim, "precious\n");
  for (const char* name : {"upgrade_mtd_tmp.bin", "upgrade_mtd_tmp.txt", "upgrade_mtd_new_tmp.bin",
                           "upgrade_mtd_new_tmp.txt", "bvar_tmp.txt"})
    ASSERT_EQ(::symlink(victim.c_str(), (box + "/tmp/" + name).c_str()), 0);
  auto file = with(file_store(), {"d.new", "1"});
  run(bvartest::make_store(file));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(box::read_file(victim).value_or(""), "precious\n");
  EXPECT_EQ(bvartest::sorted_dump(merged),
            sorted_lines(with(with(file, {"a.eth_mac", kMac}), {"a.pb_timing0", kTiming, true})));

  // What cannot be removed is not written through: E05.
  ASSERT_EQ(::mkdir((box + "/tmp/upgrade_mtd_tmp.bin").c_str(), 0755), 0);
  run(bvartest::make_store(file));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.substr(0, 5), "E05: ");
}

}  // namespace
