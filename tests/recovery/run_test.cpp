// fwrescue run as shipped, in the simulated box: the command line, the
// header and table checks, the "CHK" pass, and the panel.
#include "recovery_box.hpp"

#include "box_files.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using fwtest::file_spec;
using fwtest::has_line;
using fwtest::recovery_box;

namespace {

constexpr int kBlock = fwtest::kBlock;

// Valid only while a test runs. Used as the box name, it gives each plain test a folder of its
// own.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(FwrescueCommandLine, NoArgumentExitsOneSilently) {
  recovery_box box(test_name());
  auto r = box.run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // An empty panel log shows that the argument count is checked before the panel is opened.
  EXPECT_TRUE(boxtest::log_ops(box.dir, "fip0").empty()) << "the panel was touched";
}

using bytes = std::vector<uint8_t>;

// The exact line on standard error: a fixed text, or one made from the
// file as built (its sums and sizes).
struct err_line_of {
  std::function<std::string(const bytes&)> make;
  err_line_of(const char* text) : make([t = std::string(text)](const bytes&) { return t; }) {}
  err_line_of(const std::string& text) : make([text](const bytes&) { return text; }) {}
  template <typename F>
  requires std::is_invocable_r_v<std::string, F, const bytes&> err_line_of(F f) : make(std::move(f)) {}
};

struct failure_case {
  const char* name;
  std::function<void(file_spec&)> change;
  const char* code;
  err_line_of err_line;
  int hw_version = 1;
  std::string product_id;
};

// Header string k (from 0) of a built file.
std::string header_string(const bytes& file, int k) {
  const char* s = reinterpret_cast<const char*>(file.data());
  for (int i = 0; i < k; ++i) s += strlen(s) + 1;
  return s;
}

long long main_part_end(const bytes& file) { return std::stoll(header_string(file, 3)); }

// A byte sum as the messages print it: a signed decimal.
std::string sum_text(const bytes& file, size_t from, size_t to) {
  return std::to_string(static_cast<int32_t>(fwtest::byte_sum(file, from, to)));
}

void strings_of_partition(file_spec& s, int i, std::vector<std::string> strings) {
  s.partitions[static_cast<size_t>(i)].strings = std::move(strings);
}

std::vector<failure_case> failure_cases() {
  const std::string sig = "KIVO FIRMWARE FILE [pelmo]";
  auto header = [sig](std::vector<std::string> rest) {
    return [sig, rest](file_spec& s) {
      std::vector<std::string> all{sig};
      all.insert(all.end(), rest.begin(), rest.end());
      s.header_strings = all;
      s.header_unterminated = true;
    };
  };
  auto descriptor = [](std::vector<std::string> strings) {
    return [strings](file_spec& s) { strings_of_partition(s, 0, strings); };
  };
  auto short_descriptor = [](std::vector<std::string> strings) {
    return [strings](file_spec& s) {
      strings_of_partition(s, 0, strings);
      s.partitions[0].unterminated = true;
    };
  };
  const std::string B = std::to_string(kBlock);
  const std::string B8 = std::to_string(8 * kBlock);
  return {
      {"SignatureForOtherProduct", [](file_spec&) {}, "A06", "A06 (KIVO FIRMWARE FILE [pelmo])", 1, "other"},
      {"SignatureWithoutPrefix", [](file_spec& s) { s.signature = "KIVO FIRMWARE FILE pelmo"; }, "A06",
       "A06 (KIVO FIRMWARE FILE pelmo)"},
      {"ProductIdPrefixIsNotEnough", [](file_spec&) {}, "A06", "A06 (KIVO FIRMWARE FILE [pelmo])", 1, "pel"},
      {"NoFormatName", header({}), "A07", "A07"},
      {"NoFreeText", header({"format2"}), "A08", "A08"},
      {"NoMainPartEnd", header({"format2", "text"}), "A09", "A09"},
      {"MainPartBeyondFile", [](file_spec& s) { s.main_end = "99999999"; }, "A10",
       "A10 (" + std::to_string(1024 + 8 * kBlock) + ", 99999999)"},
      {"NoMainSum", header({"format2", "text", std::to_string(1024 + 8 * kBlock)}), "A11", "A11"},
      {"NoHardwareVersion", header({"format2", "text", std::to_string(1024 + 8 * kBlock), "0"}), "A17", "A17"},
      {"HardwareVersionBelowBox", [](file_spec& s) { s.hw = "hwv:3"; }, "A18", "A18", 4},
      {"NoHwvPrefixCountsAsOne", [](file_spec& s) { s.hw = "3"; }, "A18", "A18", 2},
      {"NoNparts", [](file_spec& s) { s.with_nparts = false; }, "A20", "A20"},
      {"XnpartsIsNotNparts",
       [](file_spec& s) {
         s.with_nparts = false;
         s.params = {{"xnparts", "1"}};
       },
       "A20", "A20"},
      {"NpartsAfterPlainString",
       [sig](file_spec& s) {
         s.header_strings = std::vector<std::string>{sig, "format2", "t",     std::to_string(1024 + 8 * kBlock),
                                                     "0", "hwv:1",   "plain", "nparts:1"};
       },
       "A20", "A20"},
      {"NpartsZero",
       [](file_spec& s) {
         s.with_nparts = false;
         s.params = {{"nparts", "0"}};
       },
       "A21", "A21"},
      {"NpartsThirtyThree",
       [](file_spec& s) {
         s.with_nparts = false;
         s.params = {{"nparts", "33"}};
       },
       "A21", "A21"},
      {"NpartsHugeSaturates",
       [](file_spec& s) {
         s.with_nparts = false;
         s.params = {{"nparts", "4294967297"}};
       },
       "A21", "A21"},
      {"DescriptorsReachEnd", [](file_spec& s) { s.partitions[0].data_length = 0; }, "A22", "A22"},
      {"NoMergePartition", [](file_spec& s) { s.partitions[0].type = "normal"; }, "A24", "A24"},
      {"NoPartitionReachesEnd",
       [](file_spec& s) { s.tamper = [](std::vector<uint8_t>& f) { f.resize(f.size() + kBlock, 0); }; }, "A25", "A25"},
      {"UnknownType", descriptor({"mtd2", "0", B8, "0", B8, "0"}), "A27", "A27"},
      {"NoPhysicalStart", short_descriptor({"mtd1_merge"}), "A28", "A28"},
      {"PhysicalStartNegative", descriptor({"mtd1_merge", "-131072", B8, "0", B8, "0"}), "A29", "A29"},
      {"PhysicalStartUnaligned", descriptor({"mtd1_merge", "131073", B8, "0", B8, "0"}), "A29", "A29"},
      {"NoPhysicalLength", short_descriptor({"mtd1_merge", "0"}), "A30", "A30"},
      {"PhysicalLengthZero", descriptor({"mtd1_merge", "0", "0", "0", B8, "0"}), "A31", "A31"},
      {"PhysicalLengthUnaligned", descriptor({"mtd1_merge", "0", std::to_string(8 * kBlock + 1), "0", B8, "0"}), "A31",
       "A31"},
      {"NoDataOffset", short_descriptor({"mtd1_merge", "0", B8}), "A32", "A32"},
      {"DataOffsetBeyondArea", descriptor({"mtd1_merge", "0", B8, std::to_string(9 * kBlock), B8, "0"}), "A33", "A33"},
      {"DataOffsetUnaligned", descriptor({"mtd1_merge", "0", B8, "1", B8, "0"}), "A33", "A33"},
      {"NoDataLength", short_descriptor({"mtd1_merge", "0", B8, "0"}), "A34", "A34"},
      {"DataLengthLongerThanPhysical", descriptor({"mtd1_merge", "0", std::to_string(7 * kBlock), "0", B8, "0"}), "A35",
       "A35"},
      {"DataLengthUnaligned", descriptor({"mtd1_merge", "0", B8, "0", std::to_string(8 * kBlock - 1), "0"}), "A35",
       "A35"},
      {"HugeDataOffset", descriptor({"mtd1_merge", "0", "2147352576", "2147352576", "2147352576", "0"}), "A33", "A33"},
      {"NoEraseTail", short_descriptor({"mtd1_merge", "0", B8, "0", B8}), "A36", "A36"},
      {"EraseTailZeroOne", descriptor({"mtd1_merge", "0", B8, "0", B8, "01"}), "A37", "A37"},
      {"EraseTailTrailingBlank", descriptor({"mtd1_merge", "0", B8, "0", B8, "1 "}), "A37", "A37"},
      {"PersistfsMainEndNegative", [](file_spec& s) { s.main_end = "-5"; }, "A12", "A12: Invalid argument"},
      {"PersistfsNoLength",
       [](file_spec& s) {
         s.persistfs = true;
         s.persistfs_strings = std::vector<std::string>{"persistfs"};
         s.persistfs_unterminated = true;
       },
       "A14", "A14"},
      {"PersistfsNoSum",
       [](file_spec& s) {
         s.persistfs = true;
         s.persistfs_strings = std::vector<std::string>{"persistfs", "1024"};
         s.persistfs_unterminated = true;
       },
       "A15", "A15"},
      {"PersistfsWrongLength",
       [](file_spec& s) {
         s.persistfs = true;
         s.persistfs_length = "512";
       },
       "A16",
       [](const bytes& f) {
         return "A16 (" + std::to_string(f.size()) + ", " + std::to_string(main_part_end(f) + 512) + ")";
       }},
      {"FormatNotFormat2", [](file_spec& s) { s.format = "format1"; }, "B01", "B01 (format1)"},
      {"MainSumWrong", [](file_spec& s) { s.main_sum = "12345"; }, "C05",
       [](const bytes& f) { return "C05 (" + sum_text(f, 512, f.size()) + ", 12345)"; }},
      {"MainSumWrongWithPersistfs",
       [](file_spec& s) {
         s.persistfs = true;
         s.main_sum = "12345";
       },
       "C03",
       [](const bytes& f) { return "C03 (" + sum_text(f, 512, static_cast<size_t>(main_part_end(f))) + ", 12345)"; }},
      {"PersistfsSumWrong",
       [](file_spec& s) {
         s.persistfs = true;
         s.persistfs_sum = "777";
       },
       "C05",
       [](const bytes& f) {
         return "C05 (" + sum_text(f, static_cast<size_t>(main_part_end(f)) + 512, f.size()) + ", 777)";
       }},
      {"NoSignature", [](file_spec& s) { s.signature_length = 0; }, "C10", "C10"},
      {"TamperedData", [](file_spec& s) { s.tamper = [](std::vector<uint8_t>& f) { f[1024 + 77] ^= 1; }; }, "C05",
       [](const bytes& f) { return "C05 (" + sum_text(f, 512, f.size()) + ", " + header_string(f, 4) + ")"; }},
      {"TamperedSignedHeaderByte", [](file_spec& s) { s.tamper = [](std::vector<uint8_t>& f) { f[250] ^= 0x20; }; },
       "C10", "C10"},
      {"TamperedDataWithSumKept",
       [](file_spec& s) {
         s.tamper = [](std::vector<uint8_t>& f) {
           // two different data bytes swapped keep the byte sum: only the
           // signature notices
           size_t i = 1024;
           while (f[i] == f[i + 1]) ++i;
           std::swap(f[i], f[i + 1]);
         };
       },
       "C10", "C10"},
  };
}

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// a dump of the object's bytes.
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class FwrescueFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(FwrescueFailure, ReportsCodeOnceAndLeavesFlashAlone) {
  const failure_case& c = GetParam();
  recovery_box box(c.name, c.hw_version);
  file_spec spec = fwtest::simple_spec(8);
  c.change(spec);
  auto file = fwtest::build(spec);
  box.put_firmware(file);
  auto r = box.run_firmware(c.product_id);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.err, c.err_line.make(file))) << "want " << c.err_line.make(file) << ", stderr:\n" << r.err;
  EXPECT_EQ(r.err.find(c.code), r.err.rfind(c.code)) << "code reported more than once:\n" << r.err;
  EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
  EXPECT_EQ(box.panel_text(), "ERR " + std::string(c.code));
  EXPECT_FALSE(box.led_on());
  EXPECT_TRUE(box.nand_ops().empty()) << "the flash was opened";
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, FwrescueFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FwrescueFailure, FormattedSumLines) {
  // The sums are printed as the signed decimals the header stores.
  recovery_box box(test_name());
  file_spec spec = fwtest::simple_spec(8);
  spec.main_sum = "-5";
  auto bytes = fwtest::build(spec);
  // The sum covers everything after the first 512 bytes and, without a persistfs part, runs to the
  // end of the file. The error line gives this computed value first and the one stored in the
  // header second.
  int32_t real = static_cast<int32_t>(fwtest::byte_sum(bytes, 512, bytes.size()));
  box.put_firmware(bytes);
  auto r = box.run_firmware();
  EXPECT_TRUE(has_line(r.err, "C05 (" + std::to_string(real) + ", -5)")) << r.err;
}

TEST(FwrescueFailure, SystemErrorForms) {
  // The three runs share one box, so a panel check refers to the latest run before it.
  recovery_box box(test_name());
  auto missing = box.run({box.dir + "/no-such-file"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has_line(missing.err, "A01: No such file or directory")) << missing.err;
  EXPECT_EQ(box.panel_text(), "ERR A01");

  // Opening a directory for reading succeeds on Linux and the first read fails, hence A02 and not
  // A01.
  auto directory = box.run({box.dir});
  EXPECT_TRUE(has_line(directory.err, "A02: Is a directory")) << directory.err;

  // 100 bytes do not fill the 512-byte header. A short read sets no errno, so the line is the bare
  // code with no system message.
  std::vector<uint8_t> tiny(100, 'x');
  box.put_firmware(tiny);
  auto short_header = box.run_firmware();
  EXPECT_EQ(short_header.err, "A03\n");
}

TEST(FwrescueFailure, FileOverTwoGigabytesIsRefusedOnEveryArchitecture) {
  recovery_box box(test_name());
  box.put_firmware(fwtest::build(fwtest::simple_spec(8)));
  // Extends the valid file with a hole to 2^31 + 4096 bytes, past what a signed 32-bit offset can
  // hold, without using the disk space. truncate64 takes a 64-bit length even where off_t is
  // narrower.
  ASSERT_EQ(truncate64(box.firmware.c_str(), 2LL * 1024 * 1024 * 1024 + 4096), 0);
  auto r = box.run_firmware();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "A05: Value too large for defined data type")) << r.err;
}

TEST(FwrescueFailure, SecondOpenOfAnotherFileIsRefused) {
  recovery_box box(test_name());
  box.put_firmware(fwtest::build(fwtest::simple_spec(8)));
  // The second open of the path finds another file there.
  ASSERT_TRUE(fwtest::write(box.firmware + ".swap", fwtest::build(fwtest::simple_spec(4, {4}))));
  // The file is opened once by the reader and again for the check pass. This rule hands the second
  // open the .swap file, which is itself well formed, so the refusal must come from its being a
  // different file and not from its content.
  box::write_file(box::faults_path(box.dir, "fs"), "fopen 2 swap once\n");
  auto r = box.run_firmware();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.err, "B02: Stale file handle")) << r.err;
  EXPECT_EQ(box.panel_text(), "ERR B02");
}

TEST(FwrescueFailure, SecondOpenFailing) {
  recovery_box box(test_name());
  box.put_firmware(fwtest::build(fwtest::simple_spec(8)));
  // Same code as for a swapped file, but here the open itself fails, so the system message tells
  // the two apart.
  box::write_file(box::faults_path(box.dir, "fs"), "fopen 2 EACCES once\n");
  auto r = box.run_firmware();
  EXPECT_TRUE(has_line(r.err, "B02: Permission denied")) << r.err;
}

// Failures of the firmware file's stream, by the box's "fs" script: the
// target of fread is the stream's position, of fseek the offset sought.
struct stream_case {
  const char* name;
  std::string faults;  // with M for the main part's end
  const char* code;
  std::string err_line;
  // Needed by the rows that use M, since the read at the main part's end fetches the persistfs
  // header.
  bool persistfs = false;
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

class FwrescueStreamFailure : public ::testing::TestWithParam<stream_case> {};

TEST_P(FwrescueStreamFailure, ReportsCodeInItsForm) {
  const stream_case& c = GetParam();
  recovery_box box(c.name);
  file_spec spec = fwtest::simple_spec(8, {4});
  spec.persistfs = c.persistfs;
  auto file = fwtest::build(spec);
  box.put_firmware(file);
  // With a persistfs part of one block and two descriptors, the main part
  // ends 1024 + 131072 bytes before the end of the file.
  std::string faults = c.faults;
  // This holds for files with a persistfs part. It is computed for the other rows too, but their
  // scripts contain no M, so the value goes unused there.
  const std::string main_end = std::to_string(file.size() - 1024 - kBlock);
  // Ends because the inserted digits contain no M. Each M in the script is replaced, so a case
  // cannot use an errno name such as ENOMEM.
  for (size_t at; (at = faults.find('M')) != std::string::npos;) faults.replace(at, 1, main_end);
  box::write_file(box::faults_path(box.dir, "fs"), faults);
  auto r = box.run_firmware();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.err, c.err_line)) << "stderr:\n" << r.err;
  EXPECT_EQ(box.panel_text(), "ERR " + std::string(c.code));
  EXPECT_TRUE(box.nand_ops().empty()) << "the flash was opened";
}

// The reader and the check pass touch the same offsets, so a "pass once" rule lets the reader's
// access through and the next rule hits the second one. With "fread 0 pass once" and then "fread 0
// EIO once", the first header read works and the second gives B05. Without the pass rule the
// reader itself would fail, with an A code.
INSTANTIATE_TEST_SUITE_P(
    Codes, FwrescueStreamFailure,
    ::testing::Values(
        stream_case{"A04SeekToEnd", "fseek_end * EIO once\n", "A04", "A04: Input/output error"},
        stream_case{"A05SizeUnknown", "ftell * EIO once\n", "A05", "A05: Input/output error"},
        stream_case{"A13PersistfsHeaderRead", "fread M EIO once\n", "A13", "A13: Input/output error", true},
        stream_case{"A23SeekToDescriptors", "fseek 512 EIO once\n", "A23", "A23"},
        stream_case{"A25DescriptorReadError", "fread 512 EIO once\n", "A25", "A25"},
        stream_case{"A26ShortDescriptor", "fread 512 short once\n", "A26", "A26"},
        stream_case{"B05SecondHeaderRead", "fread 0 pass once\nfread 0 EIO once\n", "B05", "B05: Input/output error"},
        stream_case{"C02ReadErrorInThePass", "fread 512 pass once\nfread 512 EIO once\n", "C02",
                    "C02: Input/output error"},
        stream_case{"C06SeekBack", "fseek 512 pass once\nfseek 512 EIO once\n", "C06", "C06: Input/output error"},
        stream_case{"C07PersistfsHeaderInThePass", "fread M pass once\nfread M EIO once\n", "C07",
                    "C07: Input/output error", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Here hw is the string in the file's header and box_hw the number stored in the box.
struct accepted_case {
  const char* name;
  std::string signature;
  std::string product_id;
  std::string hw;
  int box_hw;
};

void PrintTo(const accepted_case& c, std::ostream* os) { *os << c.name; }

class FwrescueAccepts : public ::testing::TestWithParam<accepted_case> {};

TEST_P(FwrescueAccepts, PassesReaderAndCheck) {
  const auto& c = GetParam();
  recovery_box box(c.name, c.box_hw);
  file_spec spec = fwtest::simple_spec(8);
  spec.signature = c.signature;
  spec.hw = c.hw;
  box.put_firmware(fwtest::build(spec));
  auto r = box.run_firmware(c.product_id);
  // This line appears when the program has finished the check pass and gone back to the
  // descriptors, so it stands for acceptance. The exit status is not looked at, so the test says
  // nothing about the flashing that follows.
  EXPECT_TRUE(has_line(r.out, "Seek to 512 in input file done")) << r.out << r.err;
  EXPECT_EQ(r.err.find("C10"), std::string::npos) << r.err;
}

// An id matches the whole bracketed name or the part before an underscore: "abc" fits [abc] and
// [abc_rev2], whereas "pel" is refused for [pelmo] in the failure table. Box version 4 takes files
// marked 4 or 5.
INSTANTIATE_TEST_SUITE_P(
    Headers, FwrescueAccepts,
    ::testing::Values(accepted_case{"AnyProductWithoutId", "KIVO FIRMWARE FILE [abc]", "", "hwv:1", 1},
                      accepted_case{"ExactProduct", "KIVO FIRMWARE FILE [abc]", "abc", "hwv:1", 1},
                      accepted_case{"ProductRevision", "KIVO FIRMWARE FILE [abc_rev2]", "abc", "hwv:1", 1},
                      accepted_case{"HardwareEqual", "KIVO FIRMWARE FILE [abc]", "", "hwv:4", 4},
                      accepted_case{"HardwareNewer", "KIVO FIRMWARE FILE [abc]", "", "hwv:5", 4},
                      accepted_case{"EmptyProductIdIsNone", "KIVO FIRMWARE FILE [zzz]", "", "hwv:1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FwrescueCheck, GoodFileShowsRecoverThenCheckProgress) {
  recovery_box box(test_name());
  box.put_firmware(fwtest::build(fwtest::simple_spec(8, {8})));
  auto r = box.run_firmware("pelmo");
  EXPECT_TRUE(has_line(r.out, "Recovery started (" + box.firmware + ")"));
  EXPECT_TRUE(has_line(r.out, "pelmo"));
  EXPECT_TRUE(has_line(r.out, "Persistfs part is not present"));
  EXPECT_TRUE(has_line(r.out, "All data is checksummed"));
  EXPECT_TRUE(has_line(r.out, "Seek to 512 in input file done"));
  // Keeps the bracketed texts and drops the LED changes, so the positions below count texts alone.
  std::vector<std::string> texts;
  for (const auto& h : box.panel_history())
    if (h.front() == '[') texts.push_back(h);
  // 16 blocks of data and two descriptors, read in 17 chunks: the panel
  // shows the share done before each read.
  ASSERT_GE(texts.size(), 18u);
  // Entry 0 is the start text, so entry k + 1 shows the share after k chunks. The total is 16 *
  // 131072 + 1024 = 2098176 bytes. One chunk is 6.2 percent, eight are 49.97 and sixteen are
  // 99.95; the display rounds down to 6, 49 and 99. The texts are padded with blanks to the
  // panel's seven cells.
  EXPECT_EQ(texts[0], "[RECOVER]");
  EXPECT_EQ(texts[1], "[CHK 0  ]");
  EXPECT_EQ(texts[2], "[CHK 6  ]");
  EXPECT_EQ(texts[9], "[CHK 49 ]");
  EXPECT_EQ(texts[17], "[CHK 99 ]");
}

TEST(FwrescueCheck, PersistfsPartIsVerified) {
  recovery_box box(test_name());
  file_spec spec = fwtest::simple_spec(8, {4});
  spec.persistfs = true;
  spec.persistfs_blocks = 2;
  box.put_firmware(fwtest::build(spec));
  auto r = box.run_firmware();
  // The persistfs part begins with a header of its own, and this line shows that the pass went on
  // to read it after the main part.
  EXPECT_TRUE(has_line(r.out, "512 bytes read in input file after main flash part")) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "Seek to 512 in input file done")) << r.err;
}

TEST(FwrescueCheck, PersistfsDataOfWholeBlocksEndsWithEmptyRead) {
  recovery_box box(test_name());
  file_spec spec = fwtest::simple_spec(8, {4});
  spec.persistfs = true;
  spec.persistfs_blocks = 1;
  // A second descriptor would make the persistfs data 512 bytes longer than a block, and the last
  // read would not be empty. Dropping the partition leaves 131072 bytes exactly, and the remaining
  // one is then set to eight blocks to match its data.
  spec.partitions.resize(1);
  spec.partitions[0].phys_length = spec.partitions[0].data_length = 8 * kBlock;
  // nparts 1: the persistfs data is exactly one block, so the last read is empty
  box.put_firmware(fwtest::build(spec));
  auto r = box.run_firmware();
  // A full read is followed by one of 0 bytes, which has to count as the end of the data and not
  // as a read error.
  EXPECT_TRUE(has_line(r.out, "0 bytes read from input file")) << r.out;
  EXPECT_TRUE(has_line(r.out, "Seek to 512 in input file done")) << r.err;
}

TEST(FwrescuePanel, WithoutPanelTheRunIsTheSame) {
  recovery_box with(test_name() + "with");
  // A separate box with the same file and no panel, so any difference between the two runs comes
  // from the panel alone.
  recovery_box without(test_name() + "without", 1, false);
  auto bytes = fwtest::build(fwtest::simple_spec(8));
  with.put_firmware(bytes);
  without.put_firmware(bytes);
  auto a = with.run_firmware();
  auto b = without.run_firmware();
  EXPECT_EQ(a.status, b.status);
  // The failed open is reported on standard error and the run carries on to the same exit status.
  EXPECT_TRUE(has_line(b.err, "open /dev/fip0: No such file or directory")) << b.err;
  EXPECT_FALSE(has_line(b.out, "fip_init(): OK"));
  EXPECT_TRUE(has_line(a.out, "fip_init(): OK"));
}

TEST(FwrescuePanel, BlinksFiveTimesAtHalfSecondsAndEndsDark) {
  recovery_box box(test_name());
  std::vector<uint8_t> tiny(100, 'x');
  box.put_firmware(tiny);
  box.run_firmware();
  std::vector<std::string> led;
  for (const auto& line : box::read_lines(box::log_path(box.dir, "fip0.panel")))
    if (line.find("LED") != std::string::npos) led.push_back(line);
  // five toggles before the header, five after the failure, then off
  ASSERT_EQ(led.size(), 10u) << ::testing::PrintToString(led);
  EXPECT_NE(led.front().find("0.000"), std::string::npos);
  EXPECT_NE(led[1].find("0.500"), std::string::npos);
  EXPECT_NE(led.back().find("LED off"), std::string::npos);
  EXPECT_FALSE(box.led_on());
  auto ops = boxtest::log_ops(box.dir, "fip0");
  EXPECT_EQ(
      ops.front(), "open flags 0x" + [] {
        char b[16];
        snprintf(b, sizeof b, "%x", O_RDONLY | O_NONBLOCK | O_EXCL);
        return std::string(b);
      }());
  EXPECT_EQ(ops.back(), "close");
}

TEST(FwrescuePanel, TextRequestsRewriteAllSevenCells) {
  recovery_box box(test_name());
  std::vector<uint8_t> tiny(100, 'x');
  box.put_firmware(tiny);
  box.run_firmware();
  auto ops = boxtest::log_ops(box.dir, "fip0");
  // "RECOVER" first, each cell in order
  const char* recover = "RECOVER";
  // Entry 0 is the open, so the cell at position pos is entry pos; cells count from 1 and the
  // string from 0. The first expected entry is "char 1 0x52", the letter R.
  for (int pos = 1; pos <= 7; ++pos) {
    char want[32];
    snprintf(want, sizeof want, "char %d 0x%02x", pos, recover[pos - 1]);
    EXPECT_EQ(ops[static_cast<size_t>(pos)], want);
  }
  // "ERR A03" is seven characters; the last text before the LED goes off
  EXPECT_EQ(box.panel_text(), "ERR A03");
}

}  // namespace
