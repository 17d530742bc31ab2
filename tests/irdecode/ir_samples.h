// Random scan codes per protocol, as jittered receiver records with the
// bytes the decoder must give for them.
#pragma once

#include "ir_encode.h"

#include <irdecode/uir.h>

#include <functional>
#include <span>

namespace irenc {

struct sample {
  std::vector<uint32_t> record;
  std::vector<uint8_t> expected;
};

struct protocol {
  const char* name;
  uir_decode_fn parse;
  std::function<sample(std::mt19937&, uint32_t now)> make;
};

// In the decoder core's order.
std::span<const protocol> protocols();

}  // namespace irenc
