// IR transmitters for the tests, written from the protocols' published
// timings: each encoder yields the burst as sent (mark first, ending with
// the final mark); to_record() turns it into what the receiver hands over.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace irenc {

using burst = std::vector<uint32_t>;

// NEC: 562.5 us units; 16-unit header mark, 8-unit space, 1-unit bit
// marks, 1-unit (0) or 3-unit (1) spaces; repeat burst 16 + 4 units.
struct nec_timing {
  uint32_t header_mark = 9000, header_space = 4500, bit_mark = 563;
  uint32_t one_space = 1688, zero_space = 563, repeat_space = 2250;
};
burst nec_frame(uint32_t code, const nec_timing& t = {});  // byte 0 first, LSB first
burst nec_repeat(const nec_timing& t = {});
uint32_t nec_code(uint8_t address, uint8_t command);  // with complement bytes

// RC5: 14 bits of 2 x 889 us, a 1 sent as space then mark.
struct rc5_timing {
  uint32_t half = 889, full = 1778;
};
uint16_t rc5_bits(unsigned toggle, unsigned address, unsigned command);
burst rc5_frame(uint16_t bits14, const rc5_timing& t = {});

// RC6: T = 444 us; 6T leader mark, 2T space, start bit 1, three mode bits,
// trailer bit of 2T halves, payload; a 1 sent as mark then space.
struct rc6_timing {
  uint32_t leader_mark = 2664, leader_space = 888, t = 444, t2 = 888, t3 = 1332;
};
burst rc6_frame(unsigned mode, unsigned toggle, std::span<const uint8_t> payload, const rc6_timing& t = {});
// The first nbits of the payload, most significant bit of byte 0 first.
burst rc6_frame_bits(unsigned mode, unsigned toggle, std::span<const uint8_t> payload, unsigned nbits,
                     const rc6_timing& t = {});

// SIRC: 2.4 ms header mark, 0.6 ms spaces, 1.2 ms (1) or 0.6 ms (0) marks,
// least significant bit first; 12, 15 or 20 bits.
struct sirc_timing {
  uint32_t header_mark = 2400, one_mark = 1200, zero_mark = 600, space = 600;
};
burst sirc_frame(uint32_t bits, unsigned nbits, const sirc_timing& t = {});

// RSTEP: 18 Manchester bits of 315 us halves, a 1 sent as mark then space,
// bit 0 first; bits 10 to 17 hold the key code, bit 10 most significant.
struct rstep_timing {
  uint32_t short_mark = 315, short_space = 315, long_mark = 630, long_space = 630;
};
constexpr unsigned rstep_bits = 18;
uint32_t rstep_word(uint32_t header10, uint8_t code);  // header bits 0..9 and the code
burst rstep_frame(uint32_t bits18, const rstep_timing& t = {});

// The receiver's view: header words, then the burst without its final mark
// (or with it, for records that a receiver should never produce).
std::vector<uint32_t> to_record(const burst& b, uint32_t time_ms, uint32_t xtal = 0);
std::vector<uint32_t> to_record_with_final_mark(const burst& b, uint32_t time_ms);

// Every duration moved by up to +-max_us.
void jitter(burst& b, std::mt19937& rng, uint32_t max_us);

}  // namespace irenc
