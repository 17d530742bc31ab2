#include "ir_encode.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace irenc {
namespace {

// A waveform as half-bit levels (1 = mark), each lasting some units.
struct level {
  bool mark;
  unsigned units;
};

// Merges equal neighbours and drops the idle spaces at both ends.
std::vector<level> runs(const std::vector<level>& w) {
  std::vector<level> out;
  for (const level& l : w) {
    if (!out.empty() && out.back().mark == l.mark)
      out.back().units += l.units;
    else
      out.push_back(l);
  }
  while (!out.empty() && !out.front().mark) out.erase(out.begin());
  while (!out.empty() && !out.back().mark) out.pop_back();
  return out;
}

void manchester(std::vector<level>& w, unsigned bit, bool one_is_mark_first, unsigned units = 1) {
  const bool first = one_is_mark_first ? bit != 0 : bit == 0;
  w.push_back({first, units});
  w.push_back({!first, units});
}

[[noreturn]] void bad_run(unsigned units) { throw std::logic_error("no duration for run of " + std::to_string(units)); }

}  // namespace

burst nec_frame(uint32_t code, const nec_timing& t) {
  burst b{t.header_mark, t.header_space};
  for (unsigned i = 0; i < 32; i++) {
    b.push_back(t.bit_mark);
    b.push_back((code >> i) & 1 ? t.one_space : t.zero_space);
  }
  b.push_back(t.bit_mark);
  return b;
}

burst nec_repeat(const nec_timing& t) { return {t.header_mark, t.repeat_space, t.bit_mark}; }

uint32_t nec_code(uint8_t address, uint8_t command) {
  return uint32_t(address) | uint32_t(uint8_t(~address)) << 8 | uint32_t(command) << 16 |
         uint32_t(uint8_t(~command)) << 24;
}

uint16_t rc5_bits(unsigned toggle, unsigned address, unsigned command) {
  return uint16_t(1u << 13 | 1u << 12 | (toggle & 1) << 11 | (address & 0x1f) << 6 | (command & 0x3f));
}

burst rc5_frame(uint16_t bits14, const rc5_timing& t) {
  std::vector<level> w;
  for (int i = 13; i >= 0; i--) manchester(w, (bits14 >> i) & 1, false);
  burst b;
  for (const level& l : runs(w)) {
    if (l.units == 1)
      b.push_back(t.half);
    else if (l.units == 2)
      b.push_back(t.full);
    else
      bad_run(l.units);
  }
  return b;
}

burst rc6_frame(unsigned mode, unsigned toggle, std::span<const uint8_t> payload, const rc6_timing& t) {
  return rc6_frame_bits(mode, toggle, payload, unsigned(payload.size() * 8), t);
}

burst rc6_frame_bits(unsigned mode, unsigned toggle, std::span<const uint8_t> payload, unsigned nbits,
                     const rc6_timing& t) {
  std::vector<level> w{{true, 6}, {false, 2}};
  manchester(w, 1, true);
  for (int i = 2; i >= 0; i--) manchester(w, (mode >> i) & 1, true);
  manchester(w, toggle & 1, true, 2);
  for (unsigned i = 0; i < nbits; i++) manchester(w, (payload[i / 8] >> (7 - i % 8)) & 1, true);
  const std::vector<level> r = runs(w);
  burst b;
  for (size_t i = 0; i < r.size(); i++) {
    const unsigned u = r[i].units;
    if (i == 0 && u == 6)
      b.push_back(t.leader_mark);
    else if (i == 1 && u == 2)
      b.push_back(t.leader_space);
    else if (u >= 1 && u <= 3)
      b.push_back(u == 1 ? t.t : u == 2 ? t.t2 : t.t3);
    else
      bad_run(u);
  }
  return b;
}

burst sirc_frame(uint32_t bits, unsigned nbits, const sirc_timing& t) {
  burst b{t.header_mark};
  for (unsigned i = 0; i < nbits; i++) {
    b.push_back(t.space);
    b.push_back((bits >> i) & 1 ? t.one_mark : t.zero_mark);
  }
  return b;
}

uint32_t rstep_word(uint32_t header10, uint8_t code) {
  uint32_t w = header10 & 0x3ff;
  for (unsigned j = 0; j < 8; j++) w |= uint32_t((code >> (7 - j)) & 1) << (10 + j);
  return w;
}

burst rstep_frame(uint32_t bits18, const rstep_timing& t) {
  std::vector<level> w;
  for (unsigned k = 0; k < rstep_bits; k++) manchester(w, (bits18 >> k) & 1, true);
  burst b;
  for (const level& l : runs(w)) {
    if (l.units == 1)
      b.push_back(l.mark ? t.short_mark : t.short_space);
    else if (l.units == 2)
      b.push_back(l.mark ? t.long_mark : t.long_space);
    else
      bad_run(l.units);
  }
  return b;
}

std::vector<uint32_t> to_record(const burst& b, uint32_t time_ms, uint32_t xtal) {
  const size_t n = b.empty() ? 0 : b.size() - 1;
  std::vector<uint32_t> rec{uint32_t(n + 4), time_ms, xtal, 0};
  rec.insert(rec.end(), b.begin(), b.begin() + ptrdiff_t(n));
  return rec;
}

std::vector<uint32_t> to_record_with_final_mark(const burst& b, uint32_t time_ms) {
  std::vector<uint32_t> rec{uint32_t(b.size() + 4), time_ms, 0, 0};
  rec.insert(rec.end(), b.begin(), b.end());
  return rec;
}

void jitter(burst& b, std::mt19937& rng, uint32_t max_us) {
  std::uniform_int_distribution<int> d(-int(max_us), int(max_us));
  for (uint32_t& v : b) v = uint32_t(int(v) + d(rng));
}

}  // namespace irenc
