// The CPU SPI controller. A command runs when its register is written
// with bit 31 set:
//   bits 2..0   chip selects, active low (several may be low at once)
//   bits 8..3   command-phase bits, shifted out of the command word (and
//               the second command word, for up to 40 bits) on IO0, while
//               the bits on IO1 shift into the receive word
//   bits 12..11 1: a buffer phase of the transfer count from the transmit
//               buffer on IO0, IO1 stored in the receive buffer
//   bit 13      write-enable pre-command: the first command byte goes out
//               as a frame of its own; with a buffer phase it is the whole
//               command phase, without one the command phase follows it
//   bits 27..16 half SCLK period minus 1, in system clocks
// The transfer register's bit 10 makes the frame a multi-line read: a
// header of 4 (dual, bit 11) or 6 (quad, bit 12) bytes from the transmit
// buffer, on the data lines when bit 13 is set and not sent otherwise,
// then count minus the header bytes received on those lines into the
// receive buffer from offset 0. IO2 and IO3 are data lines only in line
// mode 3; otherwise the controller holds them high (WP#, HOLD#).
#include "cpuspi.h"

#include <memory>

namespace chipsim {
namespace {

std::unique_ptr<CpuSpi> g_spi;

struct Run {
  CpuSpi& c;
  unsigned sel;  // bit i: chip select i is low
  ps_t t, clk;
  std::uint8_t io23;  // IO2/IO3 held high when not data lines

  std::uint8_t clock(Lines host) {
    if (c.linemode != 3) {
      host.level = std::uint8_t((host.level & 0x3) | 0xc);
      host.drive |= 0xc;
    }
    t += clk;
    std::uint8_t seen = 0x0f;
    bool first = true;
    for (int i = 0; i < 3; ++i)
      if (sel & (1u << i)) {
        std::uint8_t lv = c.cs[i].clock(host, t);
        seen = first ? lv : std::uint8_t(seen & lv);
        first = false;
      }
    if (first) seen = c.cs[0].float_level;
    return seen;
  }
  void select() {
    t += clk;
    for (int i = 0; i < 3; ++i)
      if (sel & (1u << i)) c.cs[i].select(t);
  }
  void deselect() {
    t += clk;
    for (int i = 0; i < 3; ++i)
      if (sel & (1u << i)) c.cs[i].deselect(t);
  }
  // One byte out on `lines` lines (MSB first); returns the byte seen on
  // the lines the host samples (IO1 for one line).
  std::uint8_t byte(std::uint8_t out, int lines, bool drive) {
    std::uint8_t in = 0;
    std::uint8_t mask = std::uint8_t((1u << lines) - 1);
    for (int k = 8 - lines; k >= 0; k -= lines) {
      Lines h;
      if (drive) {
        h.level = std::uint8_t((out >> k) & mask);
        h.drive = mask;
      }
      std::uint8_t lv = clock(h);
      std::uint8_t got = lines == 1 ? std::uint8_t((lv >> 1) & 1) : std::uint8_t(lv & mask);
      in = std::uint8_t(in << lines | got);
    }
    return in;
  }
};

std::uint64_t command_word(const CpuSpi& c) { return std::uint64_t(c.opcode) << 8 | (c.opcode2 >> 24); }

void execute(CpuSpi& c, std::uint32_t v) {
  ++c.commands;
  unsigned sel = ~v & 7;
  if ((sel & (sel - 1)) != 0) ++c.multi_select;
  unsigned cmd_bits = (v >> 3) & 0x3f;
  unsigned buffer = (v >> 11) & 3;
  bool pre = (v >> 13) & 1;
  ps_t clk = 2 * (ps_t((v >> 16) & 0xfff) + 1) * timing().sysclk_period;
  unsigned count = c.xfer & 0x3ff;
  if (count == 0) count = 1024;
  Run r{c, sel, now(), clk, 0x0c};

  std::uint64_t word = command_word(c);  // 40 bits, first bit in bit 39
  unsigned first_bit = 0;
  if (pre) {
    r.select();
    r.byte(std::uint8_t(word >> 32), 1, true);
    r.deselect();
    first_bit = 8;
    cmd_bits = buffer == 1 ? (cmd_bits >= 8 ? cmd_bits - 8 : 0) : cmd_bits;
  }
  r.select();
  std::uint32_t rxw = 0;
  for (unsigned i = 0; i < cmd_bits && first_bit + i < 40; ++i) {
    unsigned b = unsigned(word >> (39 - first_bit - i)) & 1;
    std::uint8_t lv = r.clock(Lines{std::uint8_t(b), 1});
    rxw = rxw << 1 | ((lv >> 1) & 1);
  }
  std::array<std::uint8_t, 1024> rx = c.rx;
  if (buffer == 1) {
    for (unsigned i = 0; i < count; ++i) rx[i] = r.byte(c.tx[i], 1, true);
  } else if (c.xfer & (1u << 10)) {
    int lines = (c.xfer & (1u << 12)) ? 4 : (c.xfer & (1u << 11)) ? 2 : 1;
    unsigned header = lines == 4 ? 6 : 4;
    if (c.xfer & (1u << 13))
      for (unsigned i = 0; i < header; ++i) r.byte(c.tx[i], lines, true);
    for (unsigned i = 0; i + header < count; ++i) rx[i] = r.byte(0, lines, false);
  }
  r.deselect();
  c.busy_until = r.t;
  c.pending = true;
  c.pending_rxword = rxw;
  c.pending_rx = rx;
}

void publish(CpuSpi& c) {
  if (c.pending && now() >= c.busy_until) {
    c.pending = false;
    c.rxword = c.pending_rxword;
    c.rx = c.pending_rx;
  }
}

std::uint32_t read_reg(CpuSpi& c, std::uint32_t off, int width) {
  publish(c);
  std::uint32_t a = CpuSpi::kBase + off;
  auto sub = [&](std::uint32_t w) {
    if (width == 4) return w;
    unsigned sh = (a & 3) * 8;
    return (w >> sh) & (width == 1 ? 0xffu : 0xffffu);
  };
  if (a >= CpuSpi::kRxBuf && a < CpuSpi::kRxBuf + 1024) {
    unsigned i = (a - CpuSpi::kRxBuf) & ~3u;
    return sub(std::uint32_t(c.rx[i]) | c.rx[i + 1] << 8 | c.rx[i + 2] << 16 | std::uint32_t(c.rx[i + 3]) << 24);
  }
  if (a >= CpuSpi::kTxBuf && a < CpuSpi::kTxBuf + 1024) {
    unsigned i = (a - CpuSpi::kTxBuf) & ~3u;
    return sub(std::uint32_t(c.tx[i]) | c.tx[i + 1] << 8 | c.tx[i + 2] << 16 | std::uint32_t(c.tx[i + 3]) << 24);
  }
  switch (a & ~3u) {
    case CpuSpi::kCfg:
      return sub(c.cfg);
    case CpuSpi::kLineMode:
      return sub(c.linemode);
    case CpuSpi::kCmd: {
      bool busy = now() < c.busy_until;
      bool bit = busy == CpuSpi::busy_reads_one();
      return sub((c.cmd & 0x7fffffffu) | (bit ? 0x80000000u : 0));
    }
    case CpuSpi::kXfer:
      return sub(c.xfer);
    case CpuSpi::kOpcode2:
      return sub(c.opcode2);
    case CpuSpi::kOpcode:
      return sub(c.opcode);
    case CpuSpi::kRxWord:
      return sub(c.rxword);
  }
  return 0;
}

void write_reg(CpuSpi& c, std::uint32_t off, std::uint32_t v, int width) {
  publish(c);
  std::uint32_t a = CpuSpi::kBase + off;
  if (a >= CpuSpi::kTxBuf && a < CpuSpi::kTxBuf + 1024) {
    unsigned i = a - CpuSpi::kTxBuf;
    for (int k = 0; k < width; ++k) c.tx[(i + k) & 1023] = std::uint8_t(v >> (8 * k));
    return;
  }
  if (width != 4) return;  // the control registers take word stores only
  switch (a) {
    case CpuSpi::kCfg:
      c.cfg = v;
      break;
    case CpuSpi::kLineMode:
      c.linemode = v;
      break;
    case CpuSpi::kXfer:
      c.xfer = v;
      break;
    case CpuSpi::kOpcode2:
      c.opcode2 = v;
      break;
    case CpuSpi::kOpcode:
      c.opcode = v;
      break;
    case CpuSpi::kCmd:
      c.cmd = v;
      if ((v & 0x80000000u) && now() >= c.busy_until) execute(c, v);
      break;
  }
}

}  // namespace

bool CpuSpi::busy_reads_one() {
  unsigned m = board().model & 0xfffe;
  return m == 0x4274 || m == 0x4272 || m == 0x4910;
}

CpuSpi& cpuspi_install() {
  g_spi = std::make_unique<CpuSpi>();
  CpuSpi* c = g_spi.get();
  map(
      CpuSpi::kBase, CpuSpi::kSize, "cpuspi", [c](std::uint32_t off, int w) { return read_reg(*c, off, w); },
      [c](std::uint32_t off, std::uint32_t v, int w) { write_reg(*c, off, v, w); });
  return *c;
}

CpuSpi& cpuspi() { return *g_spi; }

}  // namespace chipsim
