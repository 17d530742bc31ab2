// What each kind of clock switch costs the box, measured on the simulated
// chip with every media engine running: how long interrupts stay off (and
// how much of that the program itself takes), how long the media engines
// stay paused, and how many bytes the engine moves to borrow and give back
// local RAM and on-chip memory. Beside them, measured in the same run: a
// plain uncached copy loop moving the same bytes, the floor for the
// borrowing part of the interrupts-off time. Each kind runs once with
// the model of what the program leaves behind, and once more with the
// real image in the emulated core where the build machine has it.
#include <cstdio>
#include <string>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "clkpower_units.h"
#include "ksim.h"
#include "standby_chip.h"

#include <pelmox/port.h>

extern "C" {
u32 __mmio_read32(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
}

namespace {

using chipsim::Access;
using chipsim::kMs;
using chipsim::ps_t;

constexpr std::uint32_t kLocalRam = 0x60000, kLocalRamSize = 0x900;
constexpr std::uint32_t kImage = 0x04000410, kImageSize = 0x2c90;

struct Kind {
  const char* name;
  bool standby;
  std::uint32_t from_pll, from_mux;  // the clocks before the switch
  std::uint32_t pll, mux;            // the record's
  std::uint32_t wake;                // wake sources of a standby
};

constexpr Kind kKinds[] = {
    {"switch down, 198 -> 18 MHz", false, 0x01000015, 0x201, 0x0100801f, 0x301, 0},
    {"switch up, 18 -> 198 MHz", false, 0x0100801f, 0x301, 0x01000015, 0x201, 0},
    {"standby, timer only", true, 0x01000015, 0x201, 0x0100801f, 0x301, WAKE_TIMER},
    {"standby, IR, panel, Ethernet, CEC", true, 0x01000015, 0x201, 0x0100801f, 0x301,
     WAKE_IR | WAKE_FIP | WAKE_ETH0 | WAKE_CEC | WAKE_TIMER},
};

struct Figures {
  ps_t irq_off = 0, in_program = 0, paused = 0, copy_floor = 0;
  std::size_t saved = 0, image = 0, restored = 0;
};

bool in_range(std::uint32_t a, std::uint32_t base, std::uint32_t size) { return a >= base && a < base + size; }
bool borrowed(std::uint32_t a) { return in_range(a, kLocalRam, kLocalRamSize) || in_range(a, kImage, kImageSize); }

constexpr std::uint32_t kStandbyTicks = 2700000;  // 100 ms of the 27 MHz count

Figures measure(const Kind& k, bool image) {
  ksim::reset();
  chipsim::reset();
  chipsim::engines().set_all(chipsim::EngineMode::Alive);
  // The model sleeps a fixed 100 ms; the image wakes on the timer, due
  // 100 ms after the command as the standby writer sets it (the 50 ms
  // heartbeat sample comes first).
  chipsim::set_ocm_program(image ? chipsim::OcmProgram{} : chipsim::OcmProgram(chipsim::program_model_run));
  chipsim::program_model().standby_time = 100 * kMs;
  chipsim::eth(0).reg[4] = 1;
  chipsim::clockgen().pll[1] = k.from_pll;
  chipsim::clockgen().mux = k.from_mux;

  freq_profile p{};
  p.pll0_word = chipsim::clockgen().pll[0];
  p.pll2_word = chipsim::clockgen().pll[2];
  p.sys_pll = k.pll;
  p.mux = k.mux;
  p.standby = k.standby;
  std::uint32_t key = 0, ir_keys[32] = {0xf708fb04}, fip_keys[32] = {0x21}, cec = 0x1000, logical = 4, gpio = 0;
  std::uint32_t lo, hi, last, exp_lo = 0, exp_hi = 0, actions = 0;
  pelmox_get_cycles(&lo, &hi, &last);
  std::uint64_t expiry = (std::uint64_t(hi) << 32 | lo) + kStandbyTicks;
  exp_lo = std::uint32_t(expiry);
  exp_hi = std::uint32_t(expiry >> 32);
  if (k.standby) {
    set_freq_profile(&p, &key, ir_keys, fip_keys, &cec, &logical, &gpio, k.wake, &lo, &hi, &last, &exp_lo, &exp_hi,
                     &actions);
  } else {
    set_freq_profile(&p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  }

  Figures f;
  const chipsim::ProgramRun& run = chipsim::program_runs().at(0);
  f.in_program = run.end - run.start;
  const auto& log = chipsim::log();
  ps_t off_from = 0, off_to = 0;
  bool off = false;
  for (const Access& a : log) {
    if (a.irqs_off && !off) off_from = a.t;
    if (a.irqs_off) off_to = a.t;
    off |= a.irqs_off;
    bool kernel = a.t < run.start || a.t > run.end;
    if (!kernel || !borrowed(a.addr)) continue;
    if (a.t < run.start && a.is_read()) f.saved += a.width;
    if (a.t < run.start && a.is_write() && in_range(a.addr, kImage, kImageSize)) f.image += a.width;
    if (a.t > run.end && a.is_write()) f.restored += a.width;
  }
  f.irq_off = off_to - off_from;
  const chipsim::MediaEngines& e = chipsim::engines();
  f.paused = e.pauses.at(0).resumed - e.pauses.at(0).requested;

  // The floor: the same bytes through a plain loop of uncached loads and
  // stores, as the engine's save, copy and restore are.
  chipsim::set_logging(false);
  ps_t t0 = chipsim::now();
  for (std::size_t n = 0; n < f.saved + f.restored + f.image; n += 4)
    if (n < f.saved)
      (void)__mmio_read32(0xa0000000ul | (kImage + n % kImageSize));
    else
      __mmio_write32(0xa0000000ul | (kImage + n % kImageSize), 0);
  f.copy_floor = chipsim::now() - t0;
  return f;
}

double ms(ps_t t) { return double(t) / double(kMs); }

}  // namespace

int main() {
  std::printf("Clock switches on the simulated chip (8 media engines alive, %u ns a register access)\n",
              unsigned(chipsim::timing().access / chipsim::kNs));
  std::printf("%-36s %-6s %12s %12s %12s %14s %12s %12s\n", "switch kind", "run", "irqs off ms", "program ms",
              "kernel ms", "engines ms", "bytes moved", "floor ms");
  for (const Kind& k : kKinds) {
    for (bool image : {false, true}) {
      if (image && !chipsim::binout_emulated()) continue;
      Figures f = measure(k, image);
      std::printf("%-36s %-6s %12.3f %12.3f %12.3f %14.3f %12zu %12.3f\n", image ? "" : k.name,
                  image ? "image" : "model", ms(f.irq_off), ms(f.in_program), ms(f.irq_off - f.in_program),
                  ms(f.paused), f.saved + f.image + f.restored, ms(f.copy_floor));
    }
    Figures f = measure(k, false);
    std::printf("%-36s   saved %zu, program %zu, given back %zu bytes\n", "", f.saved, f.image, f.restored);
  }
  std::printf(
      "model: what the program leaves behind, a standby of 100 ms; image: the program itself in the\n"
      "emulated core, its standby ending on the timer due 100 ms after the command\n");
  std::printf("kernel ms: interrupts off outside the program; floor ms: the same bytes by a plain uncached loop\n");
  return 0;
}
