// Tables, number parsing, hexadecimal, counted ranges and in-place edits.
#include "common.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pins down the text helpers through tables of inputs and expected results, including what happens
// at the limits. Parsers and lookups receive a fallback value, and the tests choose fallbacks that
// differ from a real result. Range helpers take a pointer with a length and must not rely on a
// terminator; text_of copies such a range for comparison. The editing helpers change the array in
// place, so in those tests each step starts from the text the previous one left.
std::string text_of(str_span s) { return std::string(s.str, static_cast<size_t>(s.len)); }

struct TableCase {
  enum_text_fn fn;
  int value;
  const char* text;
};

TEST(CommonTables, TextsByValue) {
  const TableCase cases[] = {
      {str_from_yes_no, 0, "yes"},
      {str_from_yes_no, 1, "no"},
      {str_from_yes_no, 2, nullptr},
      {str_from_yes_no, -1, nullptr},
      {str_from_bool, 0, "no"},
      {str_from_bool, 1, "yes"},
      {str_from_bool, 2, nullptr},
      {str_from_auto_yes_no, 0, "auto"},
      {str_from_auto_yes_no, 1, "yes"},
      {str_from_auto_yes_no, 2, "no"},
      {str_from_auto_yes_no, 3, nullptr},
      {str_from_enabled_disabled, 0, "enabled"},
      {str_from_enabled_disabled, 1, "disabled"},
      {str_from_enabled_disabled, 2, nullptr},
      {str_from_enabled_disabled, INT_MIN, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = c.fn(c.value);
    if (c.text == nullptr)
      EXPECT_EQ(got, nullptr) << c.value;
    else
      EXPECT_STREQ(got, c.text) << c.value;
  }
}

TEST(CommonTables, CountAndReverseLookup) {
  EXPECT_EQ(enum_text_count(str_from_auto_yes_no), 3);
  EXPECT_EQ(enum_text_count(str_from_yes_no), 2);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, "no", -1), 2);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, "auto", -1), 0);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, "No", -1), -1);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, "no ", -1), -1);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, "", 9), 9);
  EXPECT_EQ(enum_value_from_text(str_from_auto_yes_no, nullptr, 7), 7);
}

TEST(CommonParse, Int) {
  struct {
    const char* text;
    int want;
  } cases[] = {
      {"42", 42},
      {" 42", 42},
      {"\t\n-7", -7},
      {"+5", 5},
      {"42 ", -1},
      {"4x2", -1},
      {"", -1},
      {" ", -1},
      {"-", -1},
      {"0x10", -1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(str_parse_int(c.text, -1), c.want) << '"' << c.text << '"';
  EXPECT_EQ(str_parse_int(nullptr, 3), 3);
}

TEST(CommonParse, IntSaturatesAt32BitsWhateverTheWidthOfLong) {
  errno = 0;
  EXPECT_EQ(str_parse_int("3000000000", 0), INT_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(str_parse_int("-4294967296", 0), INT_MIN);
  EXPECT_EQ(errno, ERANGE);
}

TEST(CommonParse, IntFromCountedCharacters) {
  EXPECT_EQ(str_parse_int_n("123456", 3, -1), 123);
  EXPECT_EQ(str_parse_int_n("123456", 0, -1), -1);
  EXPECT_EQ(str_parse_int_n("123456", -4, -1), -1);
  const char unterminated[2] = {'1', '2'};
  EXPECT_EQ(str_parse_int_n(unterminated, 2, -1), 12);
  // Only 31 characters count: 30 blanks and the 7; the 8 and 9 are cut off.
  std::string long_text = std::string(30, ' ') + "789" + std::string(7, '0');
  ASSERT_EQ(long_text.size(), 40u);
  EXPECT_EQ(str_parse_int_n(long_text.c_str(), 40, -1), 7);
}

TEST(CommonParse, Int64) {
  EXPECT_EQ(str_parse_int64("5000000000", -1), 5000000000LL);
  EXPECT_EQ(str_parse_int64(" -9223372036854775808", -1), INT64_MIN);
  EXPECT_EQ(str_parse_int64("9223372036854775808", -1), INT64_MAX);
  EXPECT_EQ(str_parse_int64("12 ", -1), -1);
  EXPECT_EQ(str_parse_int64("", -1), -1);
  EXPECT_EQ(str_parse_int64(nullptr, -2), -2);
}

TEST(CommonParse, Double) {
  EXPECT_DOUBLE_EQ(str_parse_double("1.5", 0), 1.5);
  EXPECT_DOUBLE_EQ(str_parse_double(" -2e3", 0), -2000.0);
  EXPECT_DOUBLE_EQ(str_parse_double("1.5x", 9), 9);
  EXPECT_DOUBLE_EQ(str_parse_double("1.5\n", 9), 9);
  EXPECT_DOUBLE_EQ(str_parse_double("", 9), 9);
  EXPECT_DOUBLE_EQ(str_parse_double(nullptr, 9), 9);
  EXPECT_EQ(str_parse_double("1e999", 0), HUGE_VAL);
}

TEST(CommonHex, NibbleAgreesWithStrtolForEveryByte) {
  for (int c = CHAR_MIN; c <= CHAR_MAX; c++) {
    const char digit[2] = {static_cast<char>(c), 0};
    int want = std::isxdigit(static_cast<unsigned char>(c)) ? static_cast<int>(std::strtol(digit, nullptr, 16)) : -1;
    EXPECT_EQ(hex_char_to_nibble(static_cast<char>(c)), want) << c;
  }
}

TEST(CommonHex, TextToBytes) {
  unsigned char out[4];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(hex_to_buf("0aFf", out), 0);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xEE);

  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(hex_to_buf("abc", out), -1);
  EXPECT_EQ(out[0], 0xEE) << "an odd length writes nothing";

  EXPECT_EQ(hex_to_buf("0a1z33", out), -1);
  EXPECT_EQ(out[0], 0x0A) << "the pairs before the bad one are written";
  EXPECT_EQ(out[1], 0xEE);

  EXPECT_EQ(hex_to_buf("", out), 0);
}

TEST(CommonHex, BytesToTextMatchesPrintf) {
  unsigned char bytes[256];
  for (int i = 0; i < 256; i++) bytes[i] = static_cast<unsigned char>(i);
  char got[2 * 256 + 1];
  buf_to_hex_upper(bytes, 256, got);
  std::string want;
  for (int i = 0; i < 256; i++) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", i);
    want += pair;
  }
  EXPECT_EQ(got, want);

  const unsigned char two[] = {0x0A, 0xFF};
  char text[5];
  buf_to_hex_upper(two, 2, text);
  EXPECT_STREQ(text, "0AFF");
  buf_to_hex_upper(two, 0, text);
  EXPECT_STREQ(text, "");
}

TEST(CommonRanges, SearchesStayInsideTheRange) {
  const char s[] = "abcabc";
  EXPECT_EQ(buf_find_char({s, 6}, 'c'), s + 2);
  EXPECT_EQ(buf_find_char({s, 2}, 'c'), nullptr);
  EXPECT_EQ(buf_find_char({s, 0}, 'a'), nullptr);
  EXPECT_EQ(buf_find_last_char({s, 6}, 'a'), s + 3);
  EXPECT_EQ(buf_find_last_char({s, 3}, 'a'), s);
  EXPECT_EQ(buf_find_last_char({s, 3}, 'x'), nullptr);
  EXPECT_EQ(buf_find_any_of({s, 6}, "xc"), s + 2);
  EXPECT_EQ(buf_find_any_of({s, 2}, "xc"), nullptr);
  EXPECT_EQ(buf_find_any_of({s, 6}, ""), nullptr);
}

TEST(CommonRanges, ZeroBytesMatchEverySet) {
  const char s[] = {'x', 'y', '\0', 'w'};
  EXPECT_EQ(buf_find_any_of({s, 4}, "w"), s + 2);
  EXPECT_EQ(buf_all_of({s, 4}, "xyw"), 1);
  EXPECT_EQ(buf_all_of({s, 4}, "xy"), 0);
  EXPECT_EQ(buf_all_of({s, 0}, ""), 1);
  EXPECT_EQ(buf_all_of({"aab", 3}, "ab"), 1);
}

TEST(CommonRanges, Blank) {
  EXPECT_EQ(buf_is_blank({"", 0}), 1);
  EXPECT_EQ(buf_is_blank({" \t\r\n\v\f", 6}), 1);
  EXPECT_EQ(buf_is_blank({" a ", 3}), 0);
  EXPECT_EQ(buf_is_blank({"  x", 2}), 1);
}

TEST(CommonRanges, Trim) {
  const char s[] = "  ab  cd";
  str_span t = str_span_trim({s, 6});
  EXPECT_EQ(t.str, s + 2);
  EXPECT_EQ(text_of(t), "ab");

  const char blanks[] = "   ";
  t = str_span_trim({blanks, 3});
  EXPECT_EQ(t.str, blanks + 3);
  EXPECT_EQ(t.len, 0);

  t = str_span_trim({s, 0});
  EXPECT_EQ(t.str, s);
  EXPECT_EQ(t.len, 0);

  t = str_span_trim_right({" a  ", 4});
  EXPECT_EQ(text_of(t), " a");
  t = str_span_trim_right({blanks, 3});
  EXPECT_EQ(t.str, blanks);
  EXPECT_EQ(t.len, 0);
}

TEST(CommonEdits, Trims) {
  char s[] = "  ab  ";
  EXPECT_EQ(str_trim(s), s);
  EXPECT_STREQ(s, "ab");

  char blanks[] = " \t ";
  EXPECT_STREQ(str_trim(blanks), "");

  const char* left = "  x ";
  EXPECT_EQ(str_trim_left(left), left + 2);
  EXPECT_EQ(*str_trim_left("   "), '\0');

  char right[] = "a b \n";
  str_trim_right(right);
  EXPECT_STREQ(right, "a b");
  EXPECT_EQ(std::memcmp(right, "a b\0\0", 6), 0) << "every trailing blank becomes a NUL";
}

TEST(CommonEdits, Case) {
  char s[] = "MiXed 42-z";
  str_to_upper(s);
  EXPECT_STREQ(s, "MIXED 42-Z");
  str_to_lower(s);
  EXPECT_STREQ(s, "mixed 42-z");
}

TEST(CommonEdits, Cuts) {
  char s[] = "hello";
  EXPECT_EQ(str_cut_left(s, 2), 1);
  EXPECT_STREQ(s, "llo");
  EXPECT_EQ(str_cut_left(s, 4), 0);
  EXPECT_STREQ(s, "llo");
  EXPECT_EQ(str_cut_left(s, 3), 1);
  EXPECT_STREQ(s, "");
  char t[] = "abc";
  EXPECT_EQ(str_cut_left(t, -1), 0);
  EXPECT_STREQ(t, "abc");

  char p[] = "fw-image";
  EXPECT_EQ(str_cut_prefix(p, "fw-"), 1);
  EXPECT_STREQ(p, "image");
  EXPECT_EQ(str_cut_prefix(p, "images"), 0);
  EXPECT_STREQ(p, "image");
  EXPECT_EQ(str_cut_prefix(p, ""), 1);
  EXPECT_STREQ(p, "image");
}

TEST(CommonEdits, CharacterEdits) {
  char s[8] = "abd";
  MY_insert_char(s, 3, 2, 'c');
  EXPECT_STREQ(s, "abcd");
  MY_insert_char(s, 4, 4, 'e');
  EXPECT_STREQ(s, "abcde");
  MY_insert_char(s, 5, 0, '>');
  EXPECT_STREQ(s, ">abcde");
  MY_replace_char(s, 0, '<');
  EXPECT_STREQ(s, "<abcde");
  MY_remove_prev_char(s, 1);
  EXPECT_STREQ(s, "abcde");
  MY_remove_prev_char(s, 5);
  EXPECT_STREQ(s, "abcd");
}

TEST(CommonEditsDeathTest, BrokenInvariantsEndTheProgramNamingTheGuard) {
  char s[8] = "abc";
  EXPECT_DEATH(MY_replace_char(s, 3, 'x'), "common\\.cpp.*MY_replace_char.*0 <= pos && text\\[pos\\] != 0");
  EXPECT_DEATH(MY_replace_char(s, -1, 'x'), "0 <= pos && text\\[pos\\] != 0");
  EXPECT_DEATH(MY_insert_char(s, 2, 0, 'x'), "MY_insert_char.*!text\\[text_len\\]");
  EXPECT_DEATH(MY_insert_char(s, 3, 4, 'x'), "0 <= pos && pos <= text_len");
  EXPECT_DEATH(MY_remove_prev_char(s, 0), "MY_remove_prev_char.*pos > 0");
}

}  // namespace
