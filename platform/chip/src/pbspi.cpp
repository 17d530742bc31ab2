// The peripheral-bus SPI host. A byte written to a window goes out at the
// width the group's busy/mode register gives (0x10000 two lines, 0x20000
// four, otherwise one); a load clocks one byte in at that width. IO2 and
// IO3 are held high (WP#, HOLD#) unless the width is four. Each byte keeps
// the host busy for its clocks at the chip select's Timing A half period.
#include "pbspi.h"

#include <memory>

namespace chipsim {
namespace {

std::unique_ptr<PbSpi> g_pb;

int group_of(unsigned cs) { return cs < 4 ? 0 : 1; }

int width_of(const PbSpi& p, unsigned cs) {
  std::uint32_t m = p.busy_mode[group_of(cs)];
  return (m & 0x20000) ? 4 : (m & 0x10000) ? 2 : 1;
}

ps_t clock_period(const PbSpi& p, unsigned cs) {
  unsigned c = cs < 4 ? cs : cs - 4;
  std::uint32_t h = (p.timing_a[group_of(cs) * 4 + c] >> 16) & 0xff;
  return 2 * (ps_t(h) + 1) * timing().sysclk_period;
}

// One byte through chip select cs; returns the byte clocked in.
std::uint8_t transfer(PbSpi& p, unsigned cs, std::uint8_t out, bool drive, bool end) {
  SpiLink& l = p.cs[cs];
  ps_t t = now() > p.busy_until ? now() : p.busy_until;
  ps_t clk = clock_period(p, cs);
  if (!p.open[cs]) {
    l.select(t += clk);
    p.open[cs] = true;
  }
  int w = width_of(p, cs);
  std::uint8_t mask = std::uint8_t((1u << w) - 1), in = 0;
  for (int k = 8 - w; k >= 0; k -= w) {
    Lines h;
    if (drive) {
      h.level = std::uint8_t((out >> k) & mask);
      h.drive = mask;
    }
    if (w < 4) {
      h.level |= 0xc;
      h.drive |= 0xc;
    }
    std::uint8_t lv = l.clock(h, t += clk);
    in = std::uint8_t(in << w | (w == 1 ? (lv >> 1) & 1 : lv & mask));
  }
  if (end) {
    l.deselect(t += clk);
    p.open[cs] = false;
  }
  p.busy_until = t;
  ++p.bytes;
  return in;
}

std::uint32_t* reg(PbSpi& p, std::uint32_t a) {
  for (int g = 0; g < 2; ++g) {
    std::uint32_t base = g * PbSpi::kGroup2;
    if (a == PbSpi::kBusyMode + base) return &p.busy_mode[g];
    for (int c = 0; c < 4; ++c) {
      if (a == PbSpi::kTimingA + base + 4u * c) return &p.timing_a[g * 4 + c];
      if (a == PbSpi::kTimingB + base + 4u * c) return &p.timing_b[g * 4 + c];
    }
    if (a == PbSpi::kCsConfig + base) return &p.cs_config[g * 2];
    if (a == PbSpi::kCsConfig + 4 + base) return &p.cs_config[g * 2 + 1];
  }
  if (a == PbSpi::kPbConfig) return &p.pb_config;
  return nullptr;
}

// The window a bus address falls in: chip select, and whether +4.
bool window(const PbSpi& p, std::uint32_t a, unsigned* cs, bool* end) {
  std::uint32_t off = a - PbSpi::kBase, size = p.window_size();
  unsigned n = off / size;
  std::uint32_t in = off % size;
  if (n >= 5 || (in != 0 && in != 4)) return false;
  *cs = n;
  *end = in == 4;
  return true;
}

std::uint32_t read_reg(PbSpi& p, std::uint32_t off, int) {
  std::uint32_t a = PbSpi::kBase + off;
  if (std::uint32_t* r = reg(p, a)) {
    if (a == PbSpi::kBusyMode || a == PbSpi::kBusyMode + PbSpi::kGroup2)
      return (*r & 0x7fffffff) | (now() < p.busy_until ? 0x80000000u : 0);
    return *r;
  }
  unsigned cs;
  bool end;
  if (window(p, a, &cs, &end)) return transfer(p, cs, 0, false, end);
  return 0;
}

void write_reg(PbSpi& p, std::uint32_t off, std::uint32_t v, int) {
  std::uint32_t a = PbSpi::kBase + off;
  if (std::uint32_t* r = reg(p, a)) {
    if (a != PbSpi::kPbConfig) *r = v;
    return;
  }
  unsigned cs;
  bool end;
  if (window(p, a, &cs, &end)) transfer(p, cs, std::uint8_t(v), true, end);
}

}  // namespace

PbSpi& pbspi_install() {
  g_pb = std::make_unique<PbSpi>();
  PbSpi* p = g_pb.get();
  map(
      PbSpi::kBase, PbSpi::kSize, "pbspi", [p](std::uint32_t off, int w) { return read_reg(*p, off, w); },
      [p](std::uint32_t off, std::uint32_t v, int w) { write_reg(*p, off, v, w); });
  return *p;
}

PbSpi& pbspi() { return *g_pb; }

}  // namespace chipsim
