// Functions that every build of the library carries.
#include <cstring>

#include "guarded.h"
#include "primops.h"

using primops_test::Arena;

TEST(Swapbits, ReversesAllThirtyTwoBits) {
  struct {
    uint32_t in, out;
  } const cases[] = {
      {0x10111213u, 0xC8488808u}, {0x00000001u, 0x80000000u}, {0x80000000u, 0x00000001u},
      {0xFFFF0000u, 0x0000FFFFu}, {0x12345678u, 0x1E6A2C48u}, {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(swapbits(c.in), c.out) << std::hex << c.in;
  for (uint32_t x = 1; x != 0; x <<= 1) EXPECT_EQ(swapbits(swapbits(x * 0x9E3779B9u)), x * 0x9E3779B9u);
}

namespace {

int reference_index(const uint8_t* s, uint8_t c, int len) {
  for (int i = 0; i < len; ++i)
    if (s[i] == c) return i;
  return len;
}

}  // namespace

TEST(StrnlenC, FindsTheByteInHeadBlocksAndTail) {
  Arena a(1200);
  for (int sa : {0, 1, 5, 31})
    for (int len : {1, 7, 31, 32, 33, 64, 95, 96, 200, 1000})
      for (int pos = 0; pos <= len; pos += (len > 100 ? 29 : 1))
        for (int c : {0x00, 0x80, 0x7F, 0x180}) {
          // No byte equal to c before pos; bytes equal to c's neighbours
          // around it catch a lane test that is off by one.
          uint8_t* s = a.at(32 + sa);
          for (int i = 0; i < len + 40; ++i)
            s[i] = static_cast<uint8_t>((c & 0xFF) ^ (1 + (i % 5 == 0 ? 0x80 : i % 3)));
          if (pos < len) s[pos] = static_cast<uint8_t>(c);
          ASSERT_EQ(strnlen_c(s, c, len), reference_index(s, static_cast<uint8_t>(c), len))
              << sa << " " << len << " " << pos << " " << c;
        }
}

TEST(StrnlenC, NonPositiveLengthComesBack) {
  const char s[] = "abc";
  EXPECT_EQ(strnlen_c(s, 'a', 0), 0);
  EXPECT_EQ(strnlen_c(s, 'a', -7), -7);
  EXPECT_EQ(strnlen_c(s, 'c' + 0x100, 3), 2);
}
