// The header unit's text-block, number, name and builder operations.
#include "fw_header.hpp"
#include "fw_header_builder.hpp"
#include "fw_names.hpp"
#include "fw_verify.hpp"

#include <climits>
#include <cstring>
#include <numeric>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A zeroed text block of 512 bytes plus one spare byte. The spare byte stays NUL, so a string that
// fills the block still ends for the C string functions, while end() tells the parser that the
// block is over before it. The strings with their NULs must fit into 512 bytes.
struct block {
  char bytes[513] = {};
  explicit block(std::initializer_list<std::string> strings) {
    size_t pos = 0;
    for (const auto& s : strings) {
      memcpy(bytes + pos, s.c_str(), s.size() + 1);
      pos += s.size() + 1;
    }
  }
  const char* end() const { return bytes + 512; }
};

// Each call steps over the string at the cursor and returns the one after it, so the first string
// is not returned. Here the cursor goes from 0 to 4, an empty string that still counts, and then
// to 5.
TEST(HeaderStrings, NextStringWalksCompleteStrings) {
  block b({"one", "", "three"});
  char* cursor = b.bytes;
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "");
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "three");
  EXPECT_EQ(cursor, b.bytes + 5);
}

// Two ways to fail, told apart by the cursor. If the current string is complete but the next has
// no NUL before the end, the cursor stays; if the current string itself has none, the cursor moves
// to the end.
TEST(HeaderStrings, StringRunningToTheBlockEndIsNotComplete) {
  block b({"a"});
  memset(b.bytes + 2, 'x', 510);  // string 2 runs to byte 511, its NUL is the end
  char* cursor = b.bytes;
  EXPECT_EQ(fw_parse_next_zt_string(&cursor, b.end()), nullptr);
  EXPECT_EQ(cursor, b.bytes);
  memset(b.bytes, 'y', 512);  // no NUL in the block at all
  EXPECT_EQ(fw_parse_next_zt_string(&cursor, b.end()), nullptr);
  EXPECT_EQ(cursor, b.end());
}

TEST(HeaderStrings, ParameterLookup) {
  // The key has to match in full, so neither "xnparts" nor "npart" is taken for "nparts". The
  // string without a colon ends the parameter list, which is why "later" behind it is not found.
  block b({"hwv:1", "xnparts:9", "nparts:3", "plain", "later:1"});
  EXPECT_STREQ(fw_get_header_param_value(b.bytes, b.end(), "nparts"), "3");
  EXPECT_STREQ(fw_get_header_param_value(b.bytes, b.end(), "xnparts"), "9");
  EXPECT_EQ(fw_get_header_param_value(b.bytes, b.end(), "later"), nullptr);
  EXPECT_EQ(fw_get_header_param_value(b.bytes, b.end(), "npart"), nullptr);
  // the search starts after the string at the cursor
  block own({"nparts:1", "x:2"});
  EXPECT_EQ(fw_get_header_param_value(own.bytes, own.end(), "nparts"), nullptr);
}

TEST(HeaderNumbers, ThirtyTwoBitWithSaturation) {
  struct row {
    const char* text;
    int value;
  };
  const row rows[] = {{"42", 42},
                      {"  -7", -7},
                      {"+9abc", 9},
                      {"abc", 0},
                      {"2147483647", INT_MAX},
                      {"2147483648", INT_MAX},
                      {"4294967297", INT_MAX},
                      {"-2147483649", INT_MIN},
                      {"99999999999999999999999", INT_MAX},
                      {"", 0}};
  for (const auto& r : rows) EXPECT_EQ(fw::parse_int32(r.text), r.value) << r.text;
}

// The exact form needs the whole id between the brackets in the same case. The prefix form needs
// the id followed by an underscore and still a closing bracket, so "abcd_x" does not match "abc".
TEST(HeaderSignature, ProductIdRules) {
  EXPECT_TRUE(fw_is_file_signature_for_product_id("KIVO FIRMWARE FILE [abc]", "abc"));
  EXPECT_FALSE(fw_is_file_signature_for_product_id("KIVO FIRMWARE FILE [abc]", "ab"));
  EXPECT_FALSE(fw_is_file_signature_for_product_id("KIVO FIRMWARE FILE [ABC]", "abc"));
  EXPECT_TRUE(fw_is_file_signature_for_product_id_prefix("KIVO FIRMWARE FILE [abc_rev2]", "abc"));
  EXPECT_FALSE(fw_is_file_signature_for_product_id_prefix("KIVO FIRMWARE FILE [abc_rev2", "abc"));
  EXPECT_FALSE(fw_is_file_signature_for_product_id_prefix("KIVO FIRMWARE FILE [abcd_x]", "abc"));
  // An id far longer than any real one, to show that the comparison does not cut the text to a
  // short buffer.
  std::string long_id(400, 'p');
  EXPECT_TRUE(fw_is_file_signature_for_product_id(("KIVO FIRMWARE FILE [" + long_id + "]").c_str(), long_id.c_str()));

  char out[16];
  // The result is the length of the full text, 20 + 3 + 1 = 24, even though only 15 characters and
  // the NUL fit; a caller can compare it with the buffer size to detect a cut.
  EXPECT_EQ(fw_get_file_signature_for_product_id(out, sizeof out, "abc"), 24);
  EXPECT_STREQ(out, "KIVO FIRMWARE F");
  EXPECT_EQ(strlen(out), sizeof out - 1) << "the write is bounded";
  char big[64];
  fw_get_file_signature_for_product_id(big, sizeof big, "abc");
  EXPECT_STREQ(big, "KIVO FIRMWARE FILE [abc]");
}

TEST(HeaderFileNames, PrefixAndSuffixIgnoreCase) {
  char out[64];
  // "kivo_firmware_" has 14 characters and "abc_" has 4. The final underscore belongs to the
  // prefix, which is why "kivo_firmware_abc.kff" is refused below.
  EXPECT_EQ(fw_get_file_name_prefix_for_product_id_prefix(out, sizeof out, "abc"), 18);
  EXPECT_STREQ(out, "kivo_firmware_abc_");
  EXPECT_TRUE(fw_is_file_name_for_product_id_prefix("KIVO_Firmware_ABC_1.2.KFF", "abc"));
  EXPECT_FALSE(fw_is_file_name_for_product_id_prefix("kivo_firmware_abc.kff", "abc"));
  EXPECT_FALSE(fw_is_file_name_for_product_id_prefix("kivo_firmware_abc_1.bin", "abc"));
  EXPECT_STREQ(fw_get_file_name_suffix(), ".kff");
  EXPECT_EQ(fw_put_header_param(out, sizeof out, "nparts", "3"), 8);
  EXPECT_STREQ(out, "nparts:3");
}

TEST(PartitionList, CapacityGrowth) {
  mtd_partition_info_list list{};
  mtd_partition_info_list_ensure_capacity(&list, 3);
  EXPECT_EQ(list.capacity, 3);
  std::vector<int> seen;
  // Set by hand to give the growth a known start. A sufficient capacity stays as it is; otherwise
  // it becomes twice the old one plus one: 4 to 9, 9 to 19, 19 to 39. From zero that would be 1,
  // too small for the 3 asked for above, so the needed count is used there.
  list.capacity = 4;
  for (int needed : {4, 5, 10, 20}) {
    mtd_partition_info_list_ensure_capacity(&list, needed);
    seen.push_back(list.capacity);
  }
  EXPECT_EQ(seen, (std::vector<int>{4, 9, 19, 39}));
  free(list.items);
}

TEST(HeaderBuilder, BuildsWhatTheReaderParses) {
  unsigned char out[512];
  // Keys and values alternate in one flat array, and the count is that of the strings, not of the
  // pairs.
  const char* items[] = {"nparts", "2", "kind", "full"};
  fw_header_params params{items, 4};
  ASSERT_EQ(fw_build_header(out, "free", 1000, -3, "format2", "KIVO FIRMWARE FILE [x]", 7, &params), 0);
  // Copied into a block so that the text gains the spare NUL behind byte 511 before the string
  // functions read it.
  block b({});
  memcpy(b.bytes, out, 512);
  char* cursor = b.bytes;
  EXPECT_STREQ(b.bytes, "KIVO FIRMWARE FILE [x]");
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "format2");
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "free");
  // The header states where the data ends in the file, not the data's length: 1000 + 512.
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "1512");
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "-3");
  EXPECT_STREQ(fw_parse_next_zt_string(&cursor, b.end()), "hwv:7");
  EXPECT_STREQ(fw_get_header_param_value(cursor, b.end(), "kind"), "full");
  // filler strings reach byte 156 and carry no colon
  size_t pos = 0;
  // Walks from string to string; a length of 0 would mean an empty string, and thus a gap, before
  // byte 156.
  while (pos < 156) {
    size_t len = strlen(b.bytes + pos);
    ASSERT_GT(len, 0u) << "a gap before byte 156 at " << pos;
    pos += len + 1;
  }

  unsigned char again[512];
  fw_build_header(again, "free", 1000, -3, "format2", "KIVO FIRMWARE FILE [x]", 7, &params);
  EXPECT_EQ(memcmp(out, again, 512), 0) << "the filler is seeded by the checksum";
}

// Checks the refusals: a key without a value, a parameter that is too long, and a free text longer
// than the header itself. In the second case the strings come to only 267 bytes, so the limit for
// the text lies well below 512.
TEST(HeaderBuilder, RefusesWhatDoesNotFit) {
  unsigned char out[512];
  const char* odd[] = {"nparts"};
  fw_header_params odd_params{odd, 1};
  EXPECT_EQ(fw_build_header(out, "t", 0, 0, "format2", "S", 1, &odd_params), -1);
  std::string big(240, 'v');
  const char* long_items[] = {"k", big.c_str()};
  fw_header_params long_params{long_items, 2};
  EXPECT_EQ(fw_build_header(out, "t", 0, 0, "format2", "S", 1, &long_params), -1);
  std::string huge(600, 't');
  EXPECT_EQ(fw_build_header(out, huge.c_str(), 0, 0, "format2", "S", 1, nullptr), -1);
  // other formats carry neither signature text nor free text
  ASSERT_EQ(fw_build_header(out, "t", 0, 0, "format1", "S", 1, nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "format1");
}

TEST(Checksum, BytesAreUnsignedAndTheSumWraps) {
  const unsigned char bytes[] = {0xFF, 0x80, 0x01};
  // The bytes add up to 0x180, and 0xFFFFFF00 + 0x180 wraps to 0x80. Read as signed, they would
  // add up to -128 and give another result. The sum is carried in and out through the pointer, so
  // blocks can be added one after another; a length of zero or less leaves it unchanged.
  uint32_t sum = 0xFFFFFF00u;
  fw_checksum_block(bytes, 3, &sum);
  EXPECT_EQ(sum, 0x80u);
  fw_checksum_block(bytes, 0, &sum);
  fw_checksum_block(bytes, -4, &sum);
  EXPECT_EQ(sum, 0x80u);
}

TEST(Checksum, EveryLengthAndAlignmentAddsEachByteOnce) {
  // Bytes of 0xFF fill every partial sum to its limit; the pattern catches
  // bytes added twice or left out.
  std::vector<unsigned char> ones(2 * 131072 + 64, 0xFF);
  std::vector<unsigned char> mixed(ones.size());
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<unsigned char>(i * 167 + (i >> 9));
  for (const auto* bytes : {&ones, &mixed}) {
    for (size_t offset = 0; offset < 17; ++offset) {
      for (size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 1000u, 2048u, 4100u, 131072u, 2u * 131072u}) {
        const unsigned char* data = bytes->data() + offset;
        uint32_t want = std::accumulate(data, data + length, 7u);
        uint32_t sum = 7;
        fw_checksum_block(data, static_cast<int>(length), &sum);
        ASSERT_EQ(sum, want) << "offset " << offset << " length " << length;
      }
    }
  }
}

TEST(StrSetCopy, CopiesReplacesAndClears) {
  char* held = nullptr;
  str_set_copy(&held, "abc");
  ASSERT_STREQ(held, "abc");
  char* same = held;
  // Passing the held string as its own replacement must keep the pointer valid and unchanged.
  str_set_copy(&held, held);
  EXPECT_EQ(held, same);
  // Null clears the holder, which also leaves nothing to free at the end of the test.
  str_set_copy(&held, nullptr);
  EXPECT_EQ(held, nullptr);
}

}  // namespace
