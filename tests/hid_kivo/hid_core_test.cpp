// The HID core stand-in's report descriptor parser on its own: item sizes
// and signs, reports and field layout, the global stack, usage ranges and
// extended usages, and descriptors the core must refuse, each with why.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ksim.h"
#include "ksim_hid.h"
#include "remote_descriptors.h"

using kivo_test::Bytes;

namespace {

class Parser : public ::testing::Test {
 protected:
  void SetUp() override { ksim::reset(); }

  std::vector<ksim::hid::Field> parse_ok(const Bytes& rdesc) {
    int id = -1;
    EXPECT_EQ(ksim::hid::parse(rdesc, &id), 0) << ksim::log();
    return ksim::hid::fields(id);
  }
};

// One 8-bit button field around the items under test.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes button_field(const Bytes& globals) {
  const Bytes usages = {0x05, 0x09, 0x19, 0x01, 0x29, 0x08};  // Usage Page (Button), Usage 1 to 8
  const Bytes input = {0x75, 0x01, 0x95, 0x08, 0x81, 0x02};   // 8 x 1 bit, Input (Data,Var,Abs)
  return usages + globals + input;
}

struct RangeCase {
  const char* what;
  Bytes items;
  std::int32_t min, max;
};

TEST_F(Parser, LogicalRangeTakesEveryItemSizeAndItsSign) {
  const RangeCase cases[] = {
      {"no data means 0", {0x14, 0x24}, 0, 0},
      {"one byte", {0x15, 0x01, 0x25, 0x7f}, 1, 127},
      {"one byte, maximum unsigned", {0x15, 0x00, 0x25, 0xff}, 0, 255},
      {"one byte, negative", {0x15, 0x81, 0x25, 0x7f}, -127, 127},
      {"negative minimum makes the maximum signed", {0x15, 0x80, 0x25, 0xff}, -128, -1},
      {"two bytes", {0x16, 0x00, 0x80, 0x26, 0xff, 0x7f}, -32768, 32767},
      {"four bytes", {0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xff, 0xff, 0xff, 0x7f}, INT_MIN, INT_MAX},
  };
  for (const RangeCase& c : cases) {
    auto fields = parse_ok(button_field(c.items));
    ASSERT_EQ(fields.size(), 1u) << c.what;
    EXPECT_EQ(fields[0].logical_min, c.min) << c.what;
    EXPECT_EQ(fields[0].logical_max, c.max) << c.what;
  }
}

TEST_F(Parser, ReportsSplitByIdAndTypeWithFieldsAtTheirBitOffsets) {
  const Bytes rdesc = {
      0x05, 0x01,  // Usage Page (Generic Desktop)
      0x09, 0x02,  // Usage (Mouse)
      0xa1, 0x01,  // Collection (Application)
      0x85, 0x05,  //   Report ID (5)
      0x05, 0x09,  //   Usage Page (Button)
      0x19, 0x01,  //   Usage Minimum (1)
      0x29, 0x03,  //   Usage Maximum (3)
      0x15, 0x00,  //   Logical Minimum (0)
      0x25, 0x01,  //   Logical Maximum (1)
      0x75, 0x01,  //   Report Size (1)
      0x95, 0x03,  //   Report Count (3)
      0x81, 0x02,  //   Input (Data,Var,Abs)
      0x95, 0x05,  //   Report Count (5)
      0x81, 0x01,  //   Input (Const): padding, no field
      0x05, 0x01,  //   Usage Page (Generic Desktop)
      0x09, 0x30,  //   Usage (X)
      0x15, 0x81,  //   Logical Minimum (-127)
      0x25, 0x7f,  //   Logical Maximum (127)
      0x75, 0x08,  //   Report Size (8)
      0x95, 0x02,  //   Report Count (2): X stands for both values
      0x81, 0x06,  //   Input (Data,Var,Rel)
      0x05, 0x08,  //   Usage Page (LED)
      0x09, 0x01,  //   Usage (Num Lock)
      0x75, 0x01,  //   Report Size (1)
      0x95, 0x01,  //   Report Count (1)
      0x91, 0x02,  //   Output (Data,Var,Abs)
      0x85, 0x06,  //   Report ID (6)
      0x09, 0x02,  //   Usage (Caps Lock)
      0xb1, 0x02,  //   Feature (Data,Var,Abs)
      0xc0,        // End Collection
  };
  auto f = parse_ok(rdesc);
  ASSERT_EQ(f.size(), 4u);
  // input report 5: buttons at bit 0, X after the padding at bit 8
  EXPECT_EQ(f[0].report_type, 0u);
  EXPECT_EQ(f[0].report_id, 5u);
  EXPECT_EQ(f[0].offset, 0u);
  EXPECT_EQ(f[0].usages, (std::vector<std::uint32_t>{0x00090001, 0x00090002, 0x00090003}));
  EXPECT_EQ(f[1].offset, 8u);
  EXPECT_EQ(f[1].size, 8u);
  EXPECT_EQ(f[1].count, 2u);
  EXPECT_EQ(f[1].flags, 0x06u);
  EXPECT_EQ(f[1].usages, (std::vector<std::uint32_t>{0x00010030, 0x00010030}));
  EXPECT_EQ(f[1].application, 0x00010002u);
  EXPECT_EQ(f[1].index, 1u);
  // output report 5 starts its own bit count; feature report 6 likewise
  EXPECT_EQ(f[2].report_type, 1u);
  EXPECT_EQ(f[2].report_id, 5u);
  EXPECT_EQ(f[2].offset, 0u);
  EXPECT_EQ(f[2].usages, std::vector<std::uint32_t>{0x00080001});
  EXPECT_EQ(f[3].report_type, 2u);
  EXPECT_EQ(f[3].report_id, 6u);
  EXPECT_EQ(f[3].usages, std::vector<std::uint32_t>{0x00080002});
}

TEST_F(Parser, PushAndPopRestoreTheGlobals) {
  const Bytes rdesc = {
      0x05, 0x09,  // Usage Page (Button)
      0x15, 0x00,  // Logical Minimum (0)
      0x25, 0x01,  // Logical Maximum (1)
      0x75, 0x01,  // Report Size (1)
      0x95, 0x01,  // Report Count (1)
      0xa4,        // Push
      0x05, 0x0c,  //   Usage Page (Consumer)
      0x25, 0x7f,  //   Logical Maximum (127)
      0x75, 0x07,  //   Report Size (7)
      0x09, 0xcd,  //   Usage (Play/Pause)
      0x81, 0x00,  //   Input (Data,Array,Abs)
      0xb4,        // Pop
      0x09, 0x01,  // Usage (Button 1)
      0x81, 0x02,  // Input (Data,Var,Abs)
  };
  auto f = parse_ok(rdesc);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].usages, std::vector<std::uint32_t>{0x000c00cd});
  EXPECT_EQ(f[0].size, 7u);
  EXPECT_EQ(f[0].logical_max, 127);
  EXPECT_EQ(f[1].usages, std::vector<std::uint32_t>{0x00090001});
  EXPECT_EQ(f[1].size, 1u);
  EXPECT_EQ(f[1].logical_max, 1);
  EXPECT_EQ(f[1].offset, 7u);
}

TEST_F(Parser, ExtendedUsagesKeepTheirOwnPage) {
  const Bytes rdesc = {
      0x05, 0x01,                    // Usage Page (Generic Desktop)
      0x0b, 0xcd, 0x00, 0x0c, 0x00,  // Usage (Consumer Play/Pause), four bytes
      0x1b, 0x01, 0x00, 0x09, 0x00,  // Usage Minimum (Button 1), four bytes
      0x2b, 0x02, 0x00, 0x09, 0x00,  // Usage Maximum (Button 2), four bytes
      0x09, 0x30,                    // Usage (X): on the current page
      0x75, 0x01,                    // Report Size (1)
      0x95, 0x04,                    // Report Count (4)
      0x81, 0x02,                    // Input (Data,Var,Abs)
  };
  auto f = parse_ok(rdesc);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].usages, (std::vector<std::uint32_t>{0x000c00cd, 0x00090001, 0x00090002, 0x00010030}));
}

TEST_F(Parser, TheRemotesDescriptorsParseAsTheyCome) {
  for (const Bytes* d : {&kivo_test::kLayoutA, &kivo_test::kLayoutB, &kivo_test::kFixedA, &kivo_test::kFixedB}) {
    auto f = parse_ok(*d);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1].usages.size(), 256u);  // the key array: usages 0 to 255
    EXPECT_EQ(f[1].offset, 16u);          // after modifiers and the reserved byte
    EXPECT_EQ(f[2].report_id, 2u);
    EXPECT_EQ(f[3].report_id, 3u);
    EXPECT_EQ(f[3].size, 16u);
  }
}

struct Broken {
  const char* what;
  Bytes rdesc;
  const char* why;  // the core's log line
};

TEST_F(Parser, BrokenDescriptorsAreRefusedWithTheReason) {
  const Broken cases[] = {
      {"empty", {}, "item fetching failed at offset 0/0"},
      {"short item cut off", {0x05, 0x09, 0x26, 0xff}, "item fetching failed at offset 2/4"},
      {"four-byte item cut off", {0x27, 0x00, 0x00, 0x00}, "item fetching failed at offset 0/4"},
      {"long item", {0x05, 0x09, 0xfe, 0x02, 0x10, 0xaa, 0xbb, 0x09, 0x01}, "unexpected long item at offset 2"},
      {"long item cut off", {0xfe, 0x04, 0x10, 0xaa, 0xbb}, "item fetching failed at offset 0/5"},
      {"long item header cut off", {0xfe, 0x04}, "item fetching failed at offset 0/2"},
      {"collection left open", {0x05, 0x01, 0xa1, 0x01}, "unbalanced collection at end of report description"},
      {"end without collection", {0xc0}, "collection stack underflow"},
      {"collections too deep",
       {0xa1, 0x00, 0xa1, 0x00, 0xa1, 0x00, 0xa1, 0x00, 0xa1, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0},
       "collection stack overflow"},
      {"pop without push", {0xb4}, "global environment stack underflow"},
      {"push too deep", {0xa4, 0xa4, 0xa4, 0xa4, 0xa4}, "global environment stack overflow"},
      {"report id 0", {0x85, 0x00}, "report_id 0 is invalid"},
      {"report id past the table", {0x86, 0x00, 0x01}, "report_id 256 is invalid"},
      {"report size over 32 bits", {0x75, 0x21}, "invalid report_size 33"},
      {"report count over the usage limit", {0x96, 0x01, 0x30}, "invalid report_count 12289"},
      {"reserved global tag", {0xc4}, "unknown global tag 0xc"},
      {"logical range upside down", button_field({0x15, 0x02, 0x25, 0x01}), "logical range invalid 2 1"},
      {"nested delimiters", {0xa9, 0x01, 0xa9, 0x01}, "nested delimiters"},
      {"delimiter closed unopened", {0xa9, 0x00}, "bogus close delimiter"},
      {"delimiter left open", {0xa9, 0x01}, "unbalanced delimiter at end of report description"},
      {"usage range over the limit", {0x19, 0x00, 0x2b, 0xff, 0xff, 0xff, 0xff}, "usage index exceeded"},
  };
  for (const Broken& c : cases) {
    ksim::reset();
    int id = -1;
    EXPECT_EQ(ksim::hid::parse(c.rdesc, &id), -1) << c.what;
    EXPECT_NE(ksim::log().find(std::string(c.why) + "\n"), std::string::npos) << c.what << ": " << ksim::log();
  }
}

TEST_F(Parser, OnlyTheFirstOfDelimitedAlternativeUsagesCounts) {
  const Bytes rdesc = {
      0x05, 0x0c,  // Usage Page (Consumer)
      0xa9, 0x01,  // Delimiter (open)
      0x09, 0xe9,  //   Usage (Volume Increment)
      0x19, 0x40,  //   Usage Minimum (0x40)
      0x29, 0x41,  //   Usage Maximum (0x41)
      0xa9, 0x00,  // Delimiter (close)
      0xa9, 0x01,  // Delimiter (open): an alternative, ignored
      0x09, 0x30,  //   Usage (Power)
      0x19, 0x50,  //   Usage Minimum (0x50)
      0x29, 0x51,  //   Usage Maximum (0x51)
      0xa9, 0x00,  // Delimiter (close)
      0x15, 0x00,  // Logical Minimum (0)
      0x25, 0x01,  // Logical Maximum (1)
      0x75, 0x01,  // Report Size (1)
      0x95, 0x03,  // Report Count (3)
      0x81, 0x02,  // Input (Data,Var,Abs)
  };
  auto f = parse_ok(rdesc);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].usages, (std::vector<std::uint32_t>{0x000c00e9, 0x000c0040, 0x000c0041}));
}

TEST_F(Parser, ReportSizeTakesUpTo32Bits) {
  const Bytes wide = {
      0x05, 0x01,                    // Usage Page (Generic Desktop)
      0x09, 0x30,                    // Usage (X)
      0x27, 0xff, 0xff, 0xff, 0x7f,  // Logical Maximum (2^31 - 1)
      0x75, 0x20,                    // Report Size (32)
      0x95, 0x01,                    // Report Count (1)
      0x81, 0x02,                    // Input (Data,Var,Abs)
  };
  auto f = parse_ok(button_field({0x15, 0x00, 0x25, 0x01}) + wide);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].size, 32u);
  EXPECT_EQ(f[1].offset, 8u);
  EXPECT_EQ(f[1].logical_max, INT32_MAX);
}

TEST_F(Parser, FieldsKeepTheirApplicationWhenTheCollectionTableGrows) {
  // An application collection, then more physical ones than the table's
  // first size (16), then a field of the application.
  Bytes rdesc = {0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01};  // Usage Page (Consumer), Usage (Consumer Control), Collection
  for (int n = 0; n < 20; ++n) rdesc = rdesc + Bytes{0xa1, 0x00, 0xc0};  // Collection (Physical), End Collection
  rdesc = rdesc + button_field({0x15, 0x00, 0x25, 0x01}) + Bytes{0xc0};
  auto f = parse_ok(rdesc);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].application, 0x000c0001u);
}

TEST_F(Parser, UnknownLocalAndMainItemsAndReservedTypesAreSkipped) {
  const Bytes rdesc = {
      0x39, 0x05,  // Designator Index (local, not for the input layer)
      0x79, 0x01,  // String Index
      0xd8,        // reserved local tag 13
      0x0c,        // reserved item type, tag 0
      0xd1, 0x00,  // reserved main tag 13: clears the locals
  };
  auto f = parse_ok(rdesc + button_field({0x15, 0x00, 0x25, 0x01}));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].usages.size(), 8u);
  EXPECT_EQ(f[0].usages[0], 0x00090001u);
}

}  // namespace
