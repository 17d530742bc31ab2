// The standby program's native build on a fresh simulated chip, and the
// pulse trains its universal IR decoder takes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "chipsim.h"
#include "ir_encode.h"
#include "ksim.h"
#include "standby_native.hpp"

namespace standby_test {

struct UirRecord {
  uint32_t protocol;
  uint8_t key[20];
  uint32_t length;
  uint32_t word(int i) const {
    return uint32_t(key[4 * i]) | uint32_t(key[4 * i + 1]) << 8 | uint32_t(key[4 * i + 2]) << 16 |
           uint32_t(key[4 * i + 3]) << 24;
  }
};

using DecodeFn = int(const uint32_t*, uint32_t, uint32_t, UirRecord*);
using PollFn = uint32_t(uint32_t, uint32_t);
using CecPollFn = uint32_t(uint32_t, uint32_t, uint32_t);
using LoopFn = uint32_t(uint32_t);

// The pulse buffer as the receiver hands it over: the burst without its
// final mark, in counts of half the system clock, zero past the count.
struct Pulses {
  std::array<uint32_t, 512> words{};
  uint32_t count = 0;
};
Pulses to_pulses(const irenc::burst& b, uint32_t sysclk, bool keep_final_mark = false);
uint32_t us_to_counts(uint32_t us, uint32_t sysclk);

class Standby : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    program = std::make_unique<standby::Program>();
  }
  void TearDown() override { program.reset(); }

  std::unique_ptr<standby::Program> program;
};

}  // namespace standby_test
