// The clock generator: four PLLs, the clock-tree PLL select, the mux with
// its ratio index, the clock-domain registers and the MAC dividers; the
// free-running 27 MHz counter; the kernel's 64-bit cycle count; and the
// port's clock getters, which compute what these registers give.
#include "chip_models.h"
#include "clkchip.h"

#include <pelmox/port.h>

namespace chipsim {
namespace {

constexpr std::uint32_t kMacDivSize = 0x10;
constexpr std::uint64_t kXtalHz = 27000000;

// The counter is the low word of a 64-bit count of 27 MHz ticks; the
// kernel's count is that count plus what pelmox_set_cycles moved it by, so
// that its low word is the counter's value while the kernel keeps time.
struct Xtal {
  std::uint64_t base = 0;  // the 64-bit count minus ticks since reset
  std::uint64_t kernel_delta = 0;
};

ClockGen g_clk;
Xtal g_xtal;

// 27 MHz ticks since reset, exact for any run length.
std::uint64_t ticks_now() {
  ps_t t = now();
  return t / kUs * 27 + t % kUs * 27 / kUs;
}

std::uint64_t count_now() { return g_xtal.base + ticks_now(); }
std::uint32_t raw_counter() { return std::uint32_t(count_now()); }

std::uint32_t* clock_word(std::uint32_t off) {
  std::uint32_t reg = ClockGen::kBase + off;
  for (int n = 0; n < 4; ++n)
    if (reg == ClockGen::kPll0 + 8u * n) return &g_clk.pll[n];
  if (reg == ClockGen::kPllSelect) return &g_clk.select;
  if (reg == ClockGen::kMux) return &g_clk.mux;
  if (reg >= ClockGen::kDomains && reg < ClockGen::kDomains + 12 * 8 && (reg - ClockGen::kDomains) % 8 == 0)
    return &g_clk.domain[(reg - ClockGen::kDomains) / 8];
  return &g_clk.other[off / 4];
}

bool is_switch_reg(std::uint32_t reg) {
  return reg == ClockGen::kPllSelect || reg == ClockGen::kMux || (reg < ClockGen::kPll0 + 32 && reg % 8 == 0);
}

std::uint32_t clock_read(std::uint32_t off, int width) {
  if (ClockGen::kBase + (off & ~3u) == kXtalCounter) return word_part(raw_counter(), off, width);
  return word_part(*clock_word(off & ~3u), off, width);
}

void clock_write(std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t reg = ClockGen::kBase + (off & ~3u);
  if (reg == kXtalCounter) return;  // read-only
  std::uint32_t* w = clock_word(off & ~3u);
  *w = word_merge(*w, off, v, width);
  if (is_switch_reg(reg)) g_clk.changes.push_back({now(), reg, *w});
}

std::uint32_t macdiv_read(std::uint32_t off, int width) { return word_part(g_clk.macdiv[off / 4], off, width); }
void macdiv_write(std::uint32_t off, std::uint32_t v, int width) {
  g_clk.macdiv[off / 4] = word_merge(g_clk.macdiv[off / 4], off, v, width);
}

}  // namespace

ClockGen& clockgen() { return g_clk; }

void install_clockgen() {
  g_clk = ClockGen{};
  g_xtal = Xtal{};
  map(ClockGen::kBase, ClockGen::kSize, "clockgen", clock_read, clock_write);
  map(ClockGen::kMacDiv, kMacDivSize, "mac-dividers", macdiv_read, macdiv_write);
}

// PLL 0 counts N / M; the others multiply and shift like the system PLL.
unsigned long pll_hz(int n) {
  if (n < 0 || n > 3) return 0;
  std::uint32_t w = g_clk.pll[n];
  if ((w & 0x07000000) != 0x01000000) return 0;
  std::uint64_t f;
  if (n == 0)
    f = kXtalHz / (((w >> 16) & 0x1f) + 2) * ((w & 0x3ff) + 2) >> ((w >> 14) & 3);
  else
    f = kXtalHz / (((w >> 16) & 1) + 1) * ((w & 0x7f) + 1) >> ((w >> 13) & 7);
  return static_cast<unsigned long>(f);
}

unsigned long domain_hz(int domain) {
  if (domain < 0 || domain > 2) return 0;
  std::uint32_t i = (g_clk.mux >> 8) & 0xf;
  if (i >= 12) return 0;
  unsigned long f = (g_clk.mux & 1) ? pll_hz(int(g_clk.select & 3)) : kXtalHz;
  return f / ClockGen::kDividers[domain][i];
}

std::uint32_t xtal() { return raw_counter(); }
void xtal_set(std::uint32_t value) {
  std::uint64_t c = count_now();
  g_xtal.base += ((c & ~0xffffffffull) | value) - c;
}

std::uint64_t kernel_cycles() { return count_now() + g_xtal.kernel_delta; }
void kernel_cycles_set(std::uint64_t count) { g_xtal.kernel_delta = count - count_now(); }

}  // namespace chipsim

extern "C" {

unsigned long pelmox_get_pllclock(int n) { return chipsim::pll_hz(n); }
unsigned long pelmox_get_sysclock(void) { return chipsim::domain_hz(0); }
unsigned long pelmox_get_cpuclock(void) { return chipsim::domain_hz(1); }
unsigned long pelmox_get_dspclock(void) { return chipsim::domain_hz(2); }

void pelmox_get_cycles(u32* lo, u32* hi, u32* last) {
  std::uint64_t c = chipsim::kernel_cycles();
  *lo = u32(c);
  *hi = u32(c >> 32);
  *last = chipsim::xtal();
}

// The count belongs to the counter value last: the kernel goes on from the
// moment the counter read that value.
void pelmox_set_cycles(u32 lo, u32 hi, u32 last) {
  std::uint64_t since = u32(chipsim::xtal() - last);
  chipsim::kernel_cycles_set((std::uint64_t(hi) << 32 | lo) + since);
}

}  // extern "C"
