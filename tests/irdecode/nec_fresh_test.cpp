// Needs a process in which the NEC parser has not seen a frame yet.
#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

TEST(NecFreshState, RepeatBeforeAnyFrameSendsZeros) {
  // The parser's last time starts at 0, so a repeat stamped 110 ms is in the window.
  const irtest::decoded d = irtest::run(uir_protocol_NEC_parse_data, irenc::to_record(irenc::nec_repeat(), 110));
  EXPECT_EQ(d.count, 4);
  EXPECT_EQ(irtest::bytes(d, 4), irtest::le32(0));
}
