// The engine's platform hook: the kernel's call of the clock-switch and
// standby program runs the real image in the emulated core where the
// build machine has the emulator (binout_emu.cpp), else a model of what
// the program leaves behind: DRAM self-refresh around the switch,
// the clock request (here the new words go straight into the registers,
// where the chip's other processor would put them), the DRAM timing
// reload of an ordinary switch, and for a standby a sleep until the wake
// key or the timer with the block's cycle count running on. Its accesses
// go through the bus like the program's.
#include <cstdio>

#include "chip_models.h"
#include "clkchip.h"
#include "ksim.h"
#include "standby_chip.h"

#include <pelmox/port.h>

extern "C" {
u32 __mmio_read32(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
}

namespace chipsim {
namespace {

constexpr std::uint32_t kEntryCached = 0x84000440, kEntryUncached = 0xa4000440;
constexpr std::uint32_t kBlock = 0x60600;
constexpr std::uint32_t kSysPll = 0x10008, kMux = 0x1003c, kMuxBits = 0xf01;
constexpr ps_t kSrPollLimit = 1 * kMs;
constexpr ps_t kWrapSafe = 100000 * kMs;  // a loop pass sees every counter wrap

std::uint32_t rd(std::uint32_t reg) { return __mmio_read32(0xa0000000ul | reg); }
void wr(std::uint32_t reg, std::uint32_t v) { __mmio_write32(0xa0000000ul | reg, v); }
std::uint32_t blk(std::uint32_t off) { return rd(kBlock + off); }
void blk_set(std::uint32_t off, std::uint32_t v) { wr(kBlock + off, v); }

bool in_use(int k) { return rd(DramCtl::kBase[k] + DramCtl::kConfig) & 0xf; }

void wait_self_refresh(int k, bool in) {
  ps_t until = now() + kSrPollLimit;
  while (bool(rd(DramCtl::kBase[k] + DramCtl::kStatus) & DramCtl::kInSelfRefresh) != in) {
    if (now() > until) {
      char why[96];
      std::snprintf(why, sizeof why, "DRAM controller %d never %s self-refresh", k, in ? "entered" : "left");
      ksim_hang(why);
    }
    advance(kUs);
  }
}

void switch_clock(std::uint32_t pll, std::uint32_t mux) {
  advance(program_model().switch_time);
  wr(kSysPll, pll);
  wr(kMux, (rd(kMux) & ~kMuxBits) | (mux & kMuxBits));
}

void dram_setup() {
  for (int k = 0; k < 2; ++k) {
    std::uint32_t base = DramCtl::kBase[k];
    std::uint32_t w0 = blk(0x14 + 12 * k), w1 = blk(0x18 + 12 * k), w2 = blk(0x1c + 12 * k);
    if (!in_use(k) || (!w0 && !w1 && !w2)) continue;
    wr(base, (rd(base) & 0xf0000000u) | (w0 & 0x0fffffffu));
    wr(base + 4, w1);
    wr(base + 8, w2);
    for (std::uint32_t i = 0; i < 8; ++i) wr(base + 0x40 + 4 * i, blk(0x2c + 32 * k + 4 * i));
    for (std::uint32_t i = 0; i < 5; ++i) wr(base + 0x60 + 4 * i, blk(0x6c + 20 * k + 4 * i));
  }
}

// Sleeps until the wake key comes after standby_time, or the timer fires
// first, keeping the block's count as the loop does: (wraps, raw counter).
std::uint32_t standby_sleep() {
  std::uint32_t mask = blk(0x1a8);
  std::uint64_t expiry = std::uint64_t(blk(0x1cc)) << 32 | blk(0x1c8);
  bool timer = (mask & 0x40) && expiry;
  std::uint32_t lo = blk(0x1ac), hi = blk(0x1b0), last = blk(0x1b4);
  ps_t wake_at = now() + program_model().standby_time;
  for (;;) {
    ps_t step = std::min(wake_at - std::min(wake_at, now()), kWrapSafe);
    if (timer) {
      std::uint64_t count = std::uint64_t(hi) << 32 | lo;
      std::uint64_t due = expiry > count ? expiry - count : 0;
      step = std::min(step, ps_t(due) * kUs / 27 + kUs);
    }
    advance(step);
    std::uint32_t raw = xtal();
    if (raw < last) ++hi;
    lo = last = raw;
    if (timer && (std::uint64_t(hi) << 32 | lo) >= expiry) break;
    if (now() >= wake_at) break;
  }
  blk_set(0x1ac, lo);
  blk_set(0x1b0, hi);
  blk_set(0x1b4, last);
  return timer && (std::uint64_t(hi) << 32 | lo) >= expiry ? 0x40 : program_model().wake_key;
}

}  // namespace

ProgramModel& program_model() {
  static ProgramModel m;
  return m;
}

static void check_entry(std::uint32_t entry) {
  if (entry != kEntryCached && entry != kEntryUncached) {
    char why[96];
    std::snprintf(why, sizeof why, "call into on-chip memory at 0x%08x, not the program's entry", entry);
    ksim_hang(why);
  }
}

// The program's end where it does not return: a watchdog reset, a fault
// or one of its endless waits, bounded here, end the kernel's call.
void binout_model(std::uint32_t entry) {
  if (!binout_emulated()) return program_model_run(entry);
  check_entry(entry);
  binout_emu_run(entry);
  const BinoutRun& r = binout_emu().runs.back();
  if (r.outcome != BinoutRun::Returned) {
    static char why[192];  // the hang's jump leaves this frame behind
    std::snprintf(why, sizeof why, "standby program: %s", r.error.c_str());
    ksim_hang(why);
  }
}

void ocm_default_program(std::uint32_t entry) { binout_model(entry); }

void program_model_run(std::uint32_t entry) {
  check_entry(entry);
  std::uint32_t dram_sr = blk(0x1c0), actions = blk(0x1d0), marks = 0;
  if (dram_sr) {
    for (int k = 0; k < 2; ++k) {
      if (!in_use(k)) continue;
      if (actions) {
        wr(DramCtl::kBase[k] + DramCtl::kSelfRefresh, DramCtl::kAuto);
        continue;
      }
      wr(DramCtl::kBase[k] + DramCtl::kSelfRefresh, DramCtl::kEnter);
      wait_self_refresh(k, true);
      marks |= 1u << k;
    }
    blk_set(0x1fc, marks);
  }
  blk_set(0x1f0, rd(kSysPll));
  blk_set(0x1f4, rd(kMux) & kMuxBits);
  switch_clock(blk(0x08), blk(0x0c));
  if (blk(0x94)) {
    blk_set(0x1a4, standby_sleep());
    switch_clock(blk(0x1f0), blk(0x1f4));
  } else {
    blk_set(0x1a4, 0);
    if (!dram_sr) return;
    for (int k = 0; k < 2; ++k)
      if (marks & (1u << k)) wr(DramCtl::kBase[k] + DramCtl::kSelfRefresh, DramCtl::kReload);
    dram_setup();
  }
  for (int k = 0; k < 2; ++k)
    if (marks & (1u << k)) wr(DramCtl::kBase[k] + DramCtl::kSelfRefresh, DramCtl::kRun);
  for (int k = 0; k < 2; ++k)
    if (marks & (1u << k)) wait_self_refresh(k, false);
}

}  // namespace chipsim
