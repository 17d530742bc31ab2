// SPI NOR flash chip model. Behaviour follows the common datasheet rules:
// commands other than the status reads are ignored while a write is in
// progress; program and erase need the write-enable latch, which they
// clear when they finish; a page program wraps inside its 256-byte page
// and only clears bits; a write command runs only when chip select rises
// on a byte boundary; in deep power-down only the release is heard; a
// quad read needs the QE bit. Block protection (any BP bit set) is taken
// to cover the whole array.
#include "spinor_chip.h"

namespace chipsim {
namespace {

// A host never sees WIP from sr1 itself: read_sr1 masks that bit out and works it out from the
// busy time.
constexpr std::uint8_t kWip = 0x01, kWel = 0x02, kBp = 0x1c;

// Typical figures of the chips' datasheets (busy and recovery times in ns).
constexpr SpiNorType kTypes[] = {
    {0x010215,
     "S25FL032P",
     22,
     0x15,
     true,
     9,
     true,
     true,
     true,
     true,
     true,
     true,
     ContinuousRule::UpperNibbleA,
     ContinuousRule::UpperNibbleA,
     1'500'000,
     150'000'000,
     500'000'000,
     32'000'000'000,
     50'000'000,
     30'000},
    {0x010216,
     "S25FL064P",
     23,
     0x16,
     true,
     9,
     true,
     true,
     true,
     true,
     true,
     true,
     ContinuousRule::UpperNibbleA,
     ContinuousRule::UpperNibbleA,
     1'500'000,
     150'000'000,
     500'000'000,
     64'000'000'000,
     50'000'000,
     30'000},
    {0x202016,
     "M25PX32",
     22,
     0x15,
     false,
     -1,
     true,
     true,
     true,
     true,
     false,
     false,
     ContinuousRule::None,
     ContinuousRule::None,
     800'000,
     70'000'000,
     600'000'000,
     17'000'000'000,
     5'000'000,
     30'000},
    {0xc22016,
     "MX25L3205D",
     22,
     0x15,
     false,
     -1,
     true,
     true,
     true,
     true,
     false,
     false,
     ContinuousRule::None,
     ContinuousRule::None,
     1'400'000,
     90'000'000,
     1'000'000'000,
     25'000'000'000,
     10'000'000,
     8'800},
    {0xc22415,
     "MX25L1635D",
     21,
     0x24,
     false,
     6,
     true,
     true,
     false,
     true,
     true,
     false,
     ContinuousRule::None,
     ContinuousRule::NibblesDiffer,
     1'400'000,
     40'000'000,
     400'000'000,
     14'000'000'000,
     40'000'000,
     8'800},
    {0xc22615,
     "MX25L1636E",
     21,
     0x24,
     false,
     6,
     true,
     true,
     false,
     true,
     true,
     false,
     ContinuousRule::None,
     ContinuousRule::NibblesDiffer,
     1'400'000,
     40'000'000,
     400'000'000,
     14'000'000'000,
     40'000'000,
     8'800},
    {0xef4015,
     "W25Q16BV",
     21,
     0x14,
     true,
     9,
     true,
     true,
     true,
     true,
     true,
     true,
     ContinuousRule::Bits54Are10,
     ContinuousRule::Bits54Are10,
     700'000,
     30'000'000,
     150'000'000,
     3'000'000'000,
     10'000'000,
     3'000},
    {0x010214,
     "S25FL016A",
     21,
     0x14,
     false,
     -1,
     false,
     true,
     false,
     false,
     false,
     false,
     ContinuousRule::None,
     ContinuousRule::None,
     1'500'000,
     500'000'000,
     500'000'000,
     25'000'000'000,
     50'000'000,
     30'000},
};

bool keeps_continuous(ContinuousRule r, std::uint8_t m) {
  switch (r) {
    case ContinuousRule::None:
      return false;
    case ContinuousRule::UpperNibbleA:
      return (m >> 4) == 0xa;
    case ContinuousRule::Bits54Are10:
      return ((m >> 4) & 3) == 2;
    case ContinuousRule::NibblesDiffer:
      return (m >> 4) != (m & 0xf);
  }
  return false;
}

}  // namespace

std::span<const SpiNorType> spinor_types() { return kTypes; }

const SpiNorType* spinor_type(std::uint32_t jedec) {
  for (const SpiNorType& t : kTypes)
    if (t.jedec == jedec) return &t;
  return nullptr;
}

// The type is held by reference, so it must outlive the chip, as the entries of kTypes do. The
// array starts erased, and its size is a power of two because mask() uses size - 1 as an address
// mask.
SpiNor::SpiNor(const SpiNorType& t) : type(t), mem(std::size_t(1) << t.size_shift, 0xff) {}

std::uint8_t SpiNor::read_sr1(ps_t t) {
  if (!busy(t) && wel_clear_pending_) {
    sr1 &= std::uint8_t(~kWel);
    wel_clear_pending_ = false;
  }
  return std::uint8_t((sr1 & ~kWip) | (busy(t) ? kWip : 0));
}

void SpiNor::select(ps_t t) {
  selected_ = true;
  f_ = SpiFrame{};
  f_.start = t;
  inbits_ = 0;
  shift_ = 0;
  out_ = Lines{};
  out_left_ = 0;
  if (cont_ && !busy(t) && !deep_power_down) {
    // Continuous read mode: the frame starts with the address.
    f_.opcode = cont_op_;
    f_.continuous = true;
    f_.has_addr = true;
    phase_ = Phase::Addr;
    width_ = cont_op_ == 0xeb ? 4 : 2;
    addr_bytes_ = 0;
    return;
  }
  phase_ = Phase::Cmd;
  width_ = 1;
}

void SpiNor::ignore(const char* why) {
  phase_ = Phase::Ignore;
  if (f_.note.empty()) f_.note = why;
}

void SpiNor::rising(std::uint8_t levels, ps_t t) {
  if (!selected_) return;
  // With QE clear IO3 is HOLD#: a low level pauses the chip.
  if (!qe() && !(levels & 0x8) && phase_ != Phase::Idle) return;
  ++f_.clocks;
  switch (phase_) {
    case Phase::Cmd:
    case Phase::Addr:
    case Phase::Mode:
    case Phase::DataIn: {
      std::uint8_t bits = width_ == 1 ? (levels & 1) : width_ == 2 ? (levels & 3) : (levels & 0xf);
      shift_ = std::uint8_t(shift_ << width_ | bits);
      inbits_ += width_;
      if (inbits_ == 8) {
        inbits_ = 0;
        on_byte(shift_, t);
      }
      break;
    }
    case Phase::Dummy:
      if (--dummy_ == 0) start_out(src_, out_width_);
      break;
    case Phase::Ignore:
    case Phase::DataOut:
      inbits_ = (inbits_ + 1) & 7;
      break;
    case Phase::Idle:
      break;
  }
}

void SpiNor::falling(ps_t t) {
  if (!selected_ || phase_ != Phase::DataOut) return;
  if (out_left_ == 0) {
    out_byte_ = next_out(t);
    out_left_ = 8;
    ++f_.out_bytes;
  }
  unsigned w = out_width_;
  std::uint8_t bits = std::uint8_t((out_byte_ >> (out_left_ - w)) & ((1u << w) - 1));
  out_left_ -= w;
  out_ = w == 1 ? Lines{std::uint8_t(bits << 1), 0x2} : Lines{bits, std::uint8_t((1u << w) - 1)};
}

void SpiNor::start_out(Source src, unsigned width) {
  phase_ = Phase::DataOut;
  src_ = src;
  out_width_ = width;
  out_left_ = 0;
  out_index_ = 0;
  f_.width = std::uint8_t(width);
}

std::uint8_t SpiNor::next_out(ps_t t) {
  switch (src_) {
    case Source::Sr1:
      return read_sr1(t);
    case Source::Sr2:
      return sr2;
    case Source::Jedec:
      return std::uint8_t(type.jedec >> (16 - 8 * (out_index_++ % 3)));
    case Source::Res:
      return type.res_id;
    case Source::Array:
      return mem[read_addr_++ & mask()];
  }
  return 0xff;
}

void SpiNor::on_byte(std::uint8_t b, ps_t t) {
  switch (phase_) {
    case Phase::Cmd:
      on_opcode(b, t);
      break;
    case Phase::Addr:
      f_.addr = (f_.addr << 8 | b) & 0xffffff;
      if (++addr_bytes_ == 3) after_addr();
      break;
    case Phase::Mode:
      f_.mode = b;
      cont_ = keeps_continuous(f_.opcode == 0xeb ? type.quad_cont : type.dual_cont, b);
      cont_op_ = f_.opcode;
      if (f_.opcode == 0xeb) {
        phase_ = Phase::Dummy;
        dummy_ = 4;
        src_ = Source::Array;
        out_width_ = 4;
      } else {
        start_out(Source::Array, 2);
      }
      break;
    case Phase::DataIn:
      f_.in.push_back(b);
      if (f_.opcode == 0x02) page_[(f_.addr + f_.in.size() - 1) & 0xff] = b;
      break;
    default:
      break;
  }
}

void SpiNor::on_opcode(std::uint8_t op, ps_t t) {
  f_.opcode = op;
  if (deep_power_down && op != 0xab) return ignore("deep power-down");
  if (t < ready_at_) return ignore("recovering from deep power-down");
  if (busy(t) && op != 0x05 && op != 0x35) return ignore("write in progress");
  auto addr_phase = [&](unsigned w) {
    phase_ = Phase::Addr;
    width_ = w;
    addr_bytes_ = 0;
    f_.has_addr = true;
  };
  switch (op) {
    case 0x05:
      start_out(Source::Sr1, 1);
      break;
    case 0x35:
      if (!type.sr2) return ignore("no second status register");
      start_out(Source::Sr2, 1);
      break;
    case 0x9f:
      start_out(Source::Jedec, 1);
      break;
    case 0xab:
      phase_ = Phase::Dummy;
      dummy_ = 24;
      src_ = Source::Res;
      out_width_ = 1;
      break;
    case 0x01:
      phase_ = Phase::DataIn;
      break;
    case 0x06:
    case 0x04:
    case 0xb9:
    case 0xc7:
    case 0x60:
      phase_ = Phase::Ignore;  // runs when chip select rises after 8 bits
      break;
    case 0xa3:
      if (!type.hpm) return ignore("unknown command");
      phase_ = Phase::Ignore;
      break;
    case 0x02:
    case 0xd8:
    case 0x03:
      addr_phase(1);
      break;
    case 0x20:
      if (!type.erase4k) return ignore("unknown command");
      addr_phase(1);
      break;
    case 0x0b:
      if (!type.fast_read) return ignore("unknown command");
      addr_phase(1);
      break;
    case 0x3b:
      if (!type.dual_output) return ignore("unknown command");
      addr_phase(1);
      break;
    case 0xbb:
      if (!type.dual_io) return ignore("unknown command");
      addr_phase(2);
      break;
    case 0xeb:
      if (!type.quad_io) return ignore("unknown command");
      if (!qe()) return ignore("quad read with QE clear");
      addr_phase(4);
      break;
    default:
      ignore("unknown command");
  }
}

void SpiNor::after_addr() {
  read_addr_ = f_.addr;
  switch (f_.opcode) {
    case 0x03:
      start_out(Source::Array, 1);
      break;
    case 0x0b:
    case 0x3b:
      phase_ = Phase::Dummy;
      dummy_ = 8;
      src_ = Source::Array;
      out_width_ = f_.opcode == 0x3b ? 2 : 1;
      break;
    case 0xbb:
    case 0xeb:
      phase_ = Phase::Mode;
      break;
    case 0x02:
      phase_ = Phase::DataIn;
      page_.fill(-1);
      break;
    default:
      phase_ = Phase::Ignore;
      break;  // erases: nothing more
  }
}

bool SpiNor::may_write(const char* what) {
  if (!(sr1 & kWel)) {
    f_.note = std::string(what) + " without write enable";
    return false;
  }
  if (f_.opcode != 0x01 && (sr1 & kBp)) {
    f_.note = std::string(what) + " on a protected array";
    return false;
  }
  return true;
}

void SpiNor::finish_write(ps_t t, std::uint64_t ns) {
  busy_until_ = t + ps_t(ns / (time_div ? time_div : 1)) * kNs;
  wel_clear_pending_ = true;
}

void SpiNor::execute(ps_t t) {
  std::uint8_t op = f_.opcode;
  bool exact = f_.clocks == 8;
  bool addr_done = f_.has_addr && addr_bytes_ == 3;
  switch (op) {
    case 0x06:
      if (exact) sr1 |= kWel;
      break;
    case 0x04:
      if (exact) sr1 &= std::uint8_t(~kWel);
      break;
    case 0xb9:
      if (exact) deep_power_down = true;
      break;
    case 0xab:
      if (deep_power_down) ready_at_ = t + type.t_res * kNs;
      deep_power_down = false;
      break;
    case 0xa3:
      high_performance = true;
      break;
    case 0x01:
      if (f_.in.empty() || !may_write("status write")) break;
      sr1 = std::uint8_t((sr1 & (kWip | kWel)) | (f_.in[0] & 0xfc));
      if (type.sr2 && f_.in.size() >= 2) sr2 = f_.in[1];
      ++status_writes;
      finish_write(t, type.t_w);
      break;
    case 0x02: {
      if (!addr_done || f_.in.empty() || !may_write("page program")) break;
      std::uint32_t page = f_.addr & ~0xffu & mask();
      for (unsigned j = 0; j < 256; ++j)
        if (page_[j] >= 0) mem[page + j] &= std::uint8_t(page_[j]);
      finish_write(t, type.t_pp);
      break;
    }
    case 0x20:
    case 0xd8: {
      if (!addr_done || !may_write("erase")) break;
      std::uint32_t size = op == 0x20 ? 4096 : 65536;
      std::uint32_t base = f_.addr & ~(size - 1) & mask();
      std::fill(mem.begin() + base, mem.begin() + base + size, 0xff);
      finish_write(t, op == 0x20 ? type.t_se : type.t_be);
      break;
    }
    case 0xc7:
    case 0x60:
      if (!exact || !may_write("chip erase")) break;
      std::fill(mem.begin(), mem.end(), 0xff);
      finish_write(t, type.t_ce);
      break;
    default:
      break;
  }
}

void SpiNor::deselect(ps_t t) {
  if (!selected_) return;
  f_.end = t;
  bool byte_boundary = inbits_ == 0;
  if (f_.note.empty() && phase_ != Phase::Cmd) {
    if (byte_boundary)
      execute(t);
    else
      f_.note = "chip select rose inside a byte";
  }
  if (f_.clocks) frames.push_back(std::move(f_));
  f_ = SpiFrame{};
  selected_ = false;
  phase_ = Phase::Idle;
  out_ = Lines{};
}

}  // namespace chipsim
