// RC6 modes 0 and 6: a 6T leader mark and 2T space (T = 444 us), a start
// bit, three mode bits and a double-length trailer (toggle) bit, then a
// payload of 2 to 18 bytes in Manchester bits, a 1 sent as mark then space.
#include "uir_pulse.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace uir::rc6 {
namespace {

// Turns one record into a 20-byte scan code and keeps no state between calls. The fixed-position
// durations are checked first, up to the trailer, which also settles the first payload bit. The
// remaining durations become half-bit lengths of 1 or 2; their sum gives the payload size, the
// halves missing at the end are put back, and only then are the bits walked and laid out.
constexpr window leader_mark{2414, 2914};
constexpr window leader_space{738, 1038};
constexpr window t1{294, 594};
constexpr window t2{738, 1038};
constexpr window t3{1182, 1482};
constexpr size_t max_payload_durations = 320;
constexpr unsigned min_bytes = 2, max_bytes = 18;
constexpr size_t scan_code_bytes = 20;

struct trailer {
  unsigned toggle;
  unsigned first_bit;
  size_t payload_start;  // index of the first payload duration
  unsigned consumed;     // first half of the first payload bit already seen
};

// The 0 given past the end lies below the windows' lower bounds, so a short record fails the
// checks without separate length tests.
uint32_t at(std::span<const uint32_t> d, size_t i) { return i < d.size() ? d[i] : 0; }

// Leader, start bit and mode bits; the windows admit mode 0 and mode 6 only.
bool header_ok(std::span<const uint32_t> d) {
  return leader_mark.holds(at(d, 0)) && leader_space.holds(at(d, 1)) && t1.holds(at(d, 2)) &&
         (t1.holds(at(d, 3)) || t2.holds(at(d, 3))) && t1.holds(at(d, 4)) && t1.holds(at(d, 5)) && t1.holds(at(d, 6)) &&
         (t1.holds(at(d, 7)) || t2.holds(at(d, 7)));
}

bool read_trailer(std::span<const uint32_t> d, trailer& t) {
  const uint32_t d8 = at(d, 8), d9 = at(d, 9), d10 = at(d, 10);
  if (t3.holds(d8)) {
    t.toggle = 1;
    t.payload_start = 10;
    if (t2.holds(d9)) {
      t.first_bit = 1;
      t.consumed = 0;
      return true;
    }
    if (t3.holds(d9)) {
      t.first_bit = 0;
      t.consumed = 1;
      return true;
    }
    return false;
  }
  if (t1.holds(d8) && t2.holds(d9)) {
    t.toggle = 0;
    t.payload_start = 11;
    if (t2.holds(d10)) {
      t.first_bit = 0;
      t.consumed = 0;
      return true;
    }
    if (t3.holds(d10)) {
      t.first_bit = 1;
      t.consumed = 1;
      return true;
    }
  }
  return false;
}

// Payload durations as half-bit lengths, with room for the two halves the
// completion may add.
struct halves {
  std::array<uint8_t, max_payload_durations + 2> len{};
  size_t count = 0;
  unsigned total = 0;
  void add(uint8_t l) {
    len[count++] = l;
    total += l;
  }
};

bool classify(std::span<const uint32_t> payload, halves& h) {
  if (payload.size() > max_payload_durations) return false;
  for (uint32_t v : payload) {
    if (t1.holds(v))
      h.add(1);
    else if (t2.holds(v))
      h.add(2);
    else
      return false;
  }
  return true;
}

unsigned payload_bytes(unsigned t_count) {
  for (unsigned l = min_bytes; l <= max_bytes; l++)
    if (t_count >= 16 * l - 3 && t_count <= 16 * l - 1) return l;
  return 0;
}

void complete(halves& h, unsigned t_count, unsigned bytes) {
  switch (16 * bytes - t_count) {
    case 3:
      h.add(2);
      h.add(1);
      break;
    case 2:
      h.add(1);
      h.add(1);
      break;
    default:
      h.add(1);
      break;
  }
}

bool walk(const halves& h, const trailer& t, unsigned bytes, uint8_t* payload) {
  const unsigned nbits = 8 * bytes;
  unsigned level = t.first_bit, bits = 0;
  bool in_second_half = t.consumed != 0;
  size_t i = 0;
  while (bits < nbits) {
    if (!in_second_half) {
      if (i >= h.count || h.len[i] != 1) return false;
      i++;
    }
    if (level) set_bit_msb_first({payload, bytes}, bits);
    bits++;
    if (i >= h.count) break;
    if (h.len[i] == 2) {
      level ^= 1;
      in_second_half = true;
    } else if (i + 1 == h.count) {
      break;
    } else {
      in_second_half = false;
    }
    i++;
  }
  return bits == nbits;
}

void write_scan_code(const trailer& t, const uint8_t* payload, unsigned bytes, uint8_t* out) {
  std::memset(out, 0, scan_code_bytes);
  if (t.first_bit == 0) {
    out[0] = uint8_t(0x10 + t.toggle);
    out[2] = payload[0];
    // 18 payload bytes reach out[20], one past the counted bytes.
    std::memcpy(out + 4, payload + 1, bytes - 1);
  } else {
    out[0] = 0x1c;
    out[2] = payload[1];
    out[3] = payload[0];
    std::memcpy(out + 4, payload + 2, bytes - 2);
  }
}

}  // namespace
}  // namespace uir::rc6

extern "C" int uir_protocol_RC6_parse_data(const uint32_t* record, uint8_t* out) {
  using namespace uir::rc6;
  const auto d = uir::durations(record);
  trailer t{};
  if (!header_ok(d) || !read_trailer(d, t)) return 0;

  halves h;
  if (!classify(d.subspan(std::min(t.payload_start, d.size())), h)) return 0;
  const unsigned t_count = t.consumed + h.total;
  const unsigned scc = t.first_bit == 0;
  const unsigned bytes = payload_bytes(t_count);
  if (bytes == 0) {
    std::printf("invalid t_count count = %d, scc = %d\n", int(t_count), int(scc));
    return 0;
  }
  complete(h, t_count, bytes);

  uint8_t payload[max_bytes] = {};
  if (!walk(h, t, bytes, payload)) return 0;
  write_scan_code(t, payload, bytes, out);
  return int(scan_code_bytes);
}
