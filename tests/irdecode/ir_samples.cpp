/*
 * Each maker draws a random code, encodes it, jitters the burst and pairs the record with bytes
 * worked out from the code itself, not by a decoder. The table at the end ties each maker to its
 * parser, and protocols() hands it out. The jitter must stay inside the parser's windows: 563
 * +-140 gives 423 to 703, where NEC takes 410 to 710.
 */
#include "ir_samples.h"

#include "ir_test_util.h"

#include <algorithm>

namespace irenc {
namespace {

using irtest::le32;

sample nec_sample(std::mt19937& rng, uint32_t now) {
  const uint32_t code = uint32_t(rng());
  burst b = nec_frame(code);
  jitter(b, rng, 140);
  return {to_record(b, now), le32(code)};
}

sample rc5_sample(std::mt19937& rng, uint32_t now) {
  const uint16_t bits = rc5_bits(rng() & 1, rng() & 0x1f, rng() & 0x3f);
  burst b = rc5_frame(bits);
  jitter(b, rng, 200);
  // Bit 13, the first start bit, is not in the result; the second one and the toggle bit are.
  return {to_record(b, now), le32(bits & 0x1fff)};
}

sample rc6_sample(std::mt19937& rng, uint32_t now) {
  const unsigned mode = (rng() & 1) ? 6 : 0;
  const unsigned toggle = rng() & 1;
  std::vector<uint8_t> payload(2 + rng() % 17);
  for (uint8_t& v : payload) v = uint8_t(rng());
  burst b = rc6_frame(mode, toggle, payload);
  jitter(b, rng, 140);

  std::vector<uint8_t> out(20, 0);
  // The first payload bit picks the layout, whatever the mode: a 1 gives 0x1c, swaps the first two
  // bytes and leaves no trace of the toggle bit.
  if (payload[0] & 0x80) {
    out[0] = 0x1c;
    out[2] = payload[1];
    out[3] = payload[0];
    std::copy(payload.begin() + 2, payload.end(), out.begin() + 4);
  } else {
    out[0] = uint8_t(0x10 + toggle);
    out[2] = payload[0];
    // A payload of 18 bytes fills out[4] to out[20], so the copy needs 21 places before the result
    // is cut back to 20.
    out.resize(21, 0);
    std::copy(payload.begin() + 1, payload.end(), out.begin() + 4);
    out.resize(20);
  }
  return {to_record(b, now), out};
}

sample sirc_sample(std::mt19937& rng, uint32_t now) {
  const unsigned lengths[] = {12, 15, 20};
  const unsigned nbits = lengths[rng() % 3];
  const uint32_t bits = uint32_t(rng()) & ((1u << nbits) - 1);
  burst b = sirc_frame(bits, nbits);
  jitter(b, rng, 140);
  // The last bit sent loses its mark with the record: of 12 bits, the mask 0x7ff keeps 11.
  return {to_record(b, now), le32(bits & ((1u << (nbits - 1)) - 1))};
}

sample rstep_sample(std::mt19937& rng, uint32_t now) {
  // Bit 0 starts the frame with a mark; bits 8 and 9 never read 1, 0.
  uint32_t header = (uint32_t(rng()) & 0x3ff) | 1;
  // A value of 1 means bit 8 set and bit 9 clear: 0x1cd becomes 0x0cd.
  if (((header >> 8) & 3) == 1) header ^= 1u << 8;
  const uint8_t code = uint8_t(rng());
  burst b = rstep_frame(rstep_word(header, code));
  jitter(b, rng, 110);
  return {to_record(b, now), {code, 0, 0, 0}};
}

const protocol all[] = {
    {"NEC", uir_protocol_NEC_parse_data, nec_sample},    {"RC5", uir_protocol_RC5_parse_data, rc5_sample},
    {"RC6", uir_protocol_RC6_parse_data, rc6_sample},    {"RSTEP", uir_protocol_RSTEP_parse_data, rstep_sample},
    {"SIRC", uir_protocol_SIRC_parse_data, sirc_sample},
};

}  // namespace

std::span<const protocol> protocols() { return all; }

}  // namespace irenc
