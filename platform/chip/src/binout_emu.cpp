// The clock-switch and standby program's real image on the emulated core.
// Physical memory as the program sees it: the register space and local RAM
// (bus models, logged like the kernel's accesses), the bus window in the
// first 64 KiB, on-chip memory with the image (through the data cache),
// and the DRAM page that holds the caller's stack and return site.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <unordered_map>

#include "chip_models.h"
#include "clkchip.h"
#include "mipsemu.h"
#include "standby_chip.h"

extern "C" {
std::uint32_t __mmio_read32(unsigned long addr);
std::uint16_t __mmio_read16(unsigned long addr);
std::uint8_t __mmio_read8(unsigned long addr);
void __mmio_write32(unsigned long addr, std::uint32_t v);
void __mmio_write16(unsigned long addr, std::uint16_t v);
void __mmio_write8(unsigned long addr, std::uint8_t v);
unsigned int __read_c0_count(void);
void __write_c0_count(unsigned int v);
}

namespace chipsim {
namespace {

constexpr std::uint32_t kImage = 0x04000410, kImageSize = 0x2c90;
constexpr std::uint32_t kCode = kImage + 0x30, kMips32End = kImage + 0x470;
constexpr std::uint32_t kRegisters = 0x00000000, kRegistersSize = Ocm::kBase;
constexpr std::uint32_t kWindowSpan = 0x10000, kWindowReg = 0x6f004;
constexpr std::uint32_t kStackTop = 0x60600, kLocalRam = 0x60000;
// DRAM of controller 0 from kDram0 on; the call touches only its last
// megabyte (the kernel's stack and the return site). Bus addresses of
// 0x20000000 and above, reached through the window, are controller 1's.
constexpr std::uint32_t kDram0 = 0x08000000, kDram0End = 0x10000000, kKernelPage = 0x0ff00000,
                        kKernelPageSize = 0x100000;
constexpr std::uint32_t kDram1 = 0x20000000, kDram1End = 0x30000000;
constexpr std::uint32_t kCallerSp = 0x8fffe000, kReturn = 0x8ffff000;
constexpr std::uint32_t kMfc0Count = 0x40004800, kMfc0Mask = 0xffe0ffff;  // mfc0 rt, $9, 0
constexpr std::uint32_t kOpCache = 0x2f, kLockI = 0x1c, kLockD = 0x1d;

struct Saved {
  int reg;
  const char* name;
  std::uint32_t value;
};

BinoutEmu g_emu;

std::uint32_t phys(std::uint32_t vaddr) { return vaddr & 0x1fffffffu; }

class Run {
 public:
  explicit Run(std::uint32_t entry) : entry_(entry) {}

  BinoutRun go() {
    r_.start = now();
    count0_ = __read_c0_count();
    load();
    wire();
    for (const Saved& s : saved_) m_.set_reg(s.reg, s.value);
    m_.set_reg(UC_MIPS_REG_RA, kReturn);
    int err = m_.start(entry_, kReturn, ~std::uint64_t(0) >> 1);
    tick();
    r_.instructions = m_.executed();
    if (!stopped_ && err == UC_ERR_OK) returned_ = true;
    if (err != UC_ERR_OK && r_.outcome == BinoutRun::Returned) {
      r_.outcome = BinoutRun::Faulted;
      r_.error = std::string("the core stopped: ") + uc_strerror(uc_err(err));
    }
    if (r_.outcome == BinoutRun::Returned && !returned_) r_.outcome = BinoutRun::Faulted;
    if (r_.outcome == BinoutRun::Returned) check_registers();
    for (std::uint32_t i = 0; i < r_.block.size(); ++i) r_.block[i] = peek(kStackTop + 4 * i);
    r_.stack_depth = kStackTop - lowest_stack_;
    write_back();
    __write_c0_count(std::uint32_t(count0_ + cycles_ / 2));
    r_.end = now();
    return r_;
  }

 private:
  // On-chip memory as the processor fetches it, the image patched if asked.
  void load() {
    m_.map_ram(Ocm::kBase, Ocm::kSize);
    before_.resize(Ocm::kSize);
    for (std::uint32_t i = 0; i < Ocm::kSize; ++i) before_[i] = std::uint8_t(cpu_load(Ocm::kCached + i, 1));
    if (g_emu.patch) g_emu.patch(std::span<std::uint8_t>(&before_[kImage - Ocm::kBase], kImageSize));
    m_.write(Ocm::kBase, before_.data(), before_.size());
    for (std::uint32_t a = kCode; a < kMips32End; a += 4) {
      std::uint32_t w;
      std::memcpy(&w, &before_[a - Ocm::kBase], 4);
      if ((w & kMfc0Mask) == kMfc0Count) count_reads_.push_back(a);
    }
    m_.map_ram(kKernelPage, kKernelPageSize);
  }

  // The program's data stores into on-chip memory sit in its locked lines
  // until the kernel flushes the caches.
  void write_back() {
    std::vector<std::uint8_t> after = m_.read(Ocm::kBase, Ocm::kSize);
    for (std::uint32_t i = 0; i < Ocm::kSize; ++i)
      if (after[i] != before_[i]) cpu_store(Ocm::kCached + i, after[i], 1);
  }

  void wire() {
    m_.map_mmio(
        kRegisters, kRegistersSize, [this](std::uint32_t off, int size) { return reg_read(off, size); },
        [this](std::uint32_t off, std::uint32_t v, int size) { reg_write(off, v, size); });
    m_.on_instruction([this](std::uint32_t addr, std::uint32_t size) { instruction(addr, size); });
    m_.on_access([this](std::uint32_t addr, int, bool) {
      std::uint32_t p = phys(addr);
      if (p >= kDram0 && p < kDram0End) dram_access(0, addr);
    });
  }

  void violation(const char* fmt, std::uint32_t a, int k = 0) {
    char why[160];
    std::snprintf(why, sizeof why, fmt, a, k);
    if (r_.violations.size() < 16) r_.violations.push_back(why);
  }

  // A controller left in automatic self-refresh (control 3) wakes on the
  // access by itself; one put into self-refresh by hand must be taken out
  // first.
  void dram_access(int k, std::uint32_t addr) {
    DramCtl& c = dram(k);
    if (c.control == DramCtl::kAuto) return c.touch();
    if (c.in_self_refresh() || c.control != DramCtl::kRun)
      violation("DRAM access at 0x%08x while controller %d is in self-refresh", addr, k);
  }

  std::uint32_t reg_read(std::uint32_t off, int size) {
    tick();
    if (off < kWindowSpan) return window_read(window(off), size);
    return bus_read(off, size);
  }

  void reg_write(std::uint32_t off, std::uint32_t v, int size) {
    tick();
    if (off >= kLocalRam && off < kStackTop) lowest_stack_ = std::min(lowest_stack_, off);
    if (off < kWindowSpan) return window_write(window(off), v, size);
    bus_write(off, v, size);
  }

  static std::uint32_t window(std::uint32_t off) { return (peek(kWindowReg) & 0xffff0000u) | off; }

  std::uint32_t window_read(std::uint32_t bus, int size) {
    if (bus >= kWindowSpan && bus < kDram1) return bus_read(bus, size);
    window_other(bus);
    auto it = far_.find(bus & ~3u);
    return it == far_.end() ? 0 : word_part(it->second, bus, size);
  }

  void window_write(std::uint32_t bus, std::uint32_t v, int size) {
    if (bus >= kWindowSpan && bus < kDram1) return bus_write(bus, v, size);
    window_other(bus);
    std::uint32_t& w = far_[bus & ~3u];
    w = word_merge(w, bus, v, size);
  }

  void window_other(std::uint32_t bus) {
    if (bus >= kDram1 && bus < kDram1End) dram_access(1, bus);
  }

  static std::uint32_t bus_read(std::uint32_t bus, int size) {
    unsigned long a = 0xa0000000ul | bus;
    return size == 4 ? __mmio_read32(a) : size == 2 ? __mmio_read16(a) : __mmio_read8(a);
  }

  static void bus_write(std::uint32_t bus, std::uint32_t v, int size) {
    unsigned long a = 0xa0000000ul | bus;
    if (size == 4)
      __mmio_write32(a, v);
    else if (size == 2)
      __mmio_write16(a, std::uint16_t(v));
    else
      __mmio_write8(a, std::uint8_t(v));
  }

  void instruction(std::uint32_t addr, std::uint32_t size) {
    if (stopped_) return;
    if (addr == kReturn) {
      returned_ = true;
      return stop();
    }
    std::uint32_t p = phys(addr);
    bool segment = (addr & 0xc0000000u) == 0x80000000u;
    if (!segment || p < kCode || p + size > kImage + kImageSize) {
      violation("fetch at 0x%08x outside the image", addr);
      r_.outcome = BinoutRun::Faulted;
      r_.error = r_.violations.back();
      return stop();
    }
    ++cycles_;
    pending_ += period_;
    if (pending_ >= kUs) tick();
    if (p < kMips32End) mips32(addr, p);
  }

  // Count reads are answered from the core's own cycle count (Count runs at
  // half the CPU clock); cache lock operations are counted.
  void mips32(std::uint32_t addr, std::uint32_t p) {
    std::uint32_t w;
    std::memcpy(&w, &before_[p - Ocm::kBase], 4);
    if ((w >> 26) == kOpCache) {
      std::uint32_t op = (w >> 16) & 31;
      if (op == kLockI) ++r_.locked_lines[0];
      if (op == kLockD) ++r_.locked_lines[1];
    }
    if (std::find(count_reads_.begin(), count_reads_.end(), p) == count_reads_.end()) return;
    m_.set_reg(UC_MIPS_REG_0 + int((w >> 16) & 31), std::uint32_t(count0_ + cycles_ / 2));
    m_.jump(addr + 4);
  }

  // Brings the chip's time up to the core's; fires the events that are due
  // and ends the run at a watchdog reset or the bound.
  void tick() {
    if (pending_) advance(pending_);
    pending_ = 0;
    unsigned long hz = domain_hz(1);
    period_ = hz ? ps_t(1000000000000ull / hz) : kUs;
    ps_t since = now() - r_.start;
    while (next_event_ < events_.size() && events_[next_event_].first <= since) events_[next_event_++].second();
    if (stopped_) return;
    if (now() >= watchdog_block().fires_at()) {
      watchdog_block().resets.push_back(now());
      r_.outcome = BinoutRun::Reset;
      r_.error = "the watchdog reset the chip";
      return stop();
    }
    if (since > g_emu.limit) {
      char why[96];
      std::snprintf(why, sizeof why, "no return within %llu ms of simulated time (an endless wait)",
                    (unsigned long long)(g_emu.limit / kMs));
      r_.outcome = BinoutRun::Bounded;
      r_.error = why;
      stop();
    }
  }

  void stop() {
    stopped_ = true;
    m_.stop();
  }

  void check_registers() {
    for (const Saved& s : saved_)
      if (m_.reg(s.reg) != s.value) {
        char why[96];
        std::snprintf(why, sizeof why, "%s is 0x%08x after the call, not the caller's 0x%08x", s.name, m_.reg(s.reg),
                      s.value);
        r_.violations.push_back(why);
      }
    r_.v0 = m_.reg(UC_MIPS_REG_V0);
    if (r_.v0 != 0) violation("the entry returned 0x%08x, not 0", r_.v0);
  }

  std::uint32_t entry_;
  mipsemu::Machine m_{mipsemu::Cpu::k74Kf, false, mipsemu::Layout::Bare};
  BinoutRun r_;
  std::vector<std::uint8_t> before_;
  std::vector<std::uint32_t> count_reads_;
  std::unordered_map<std::uint32_t, std::uint32_t> far_;  // bus memory past the register space
  std::vector<std::pair<ps_t, std::function<void()>>> events_ = sorted_events();
  std::size_t next_event_ = 0;
  std::uint64_t count0_ = 0, cycles_ = 0;
  ps_t pending_ = 0, period_ = kNs;
  std::uint32_t lowest_stack_ = kStackTop;
  bool stopped_ = false, returned_ = false;
  const std::vector<Saved> saved_ = {
      {UC_MIPS_REG_S0, "s0", 0x5e000010}, {UC_MIPS_REG_S1, "s1", 0x5e000011}, {UC_MIPS_REG_S2, "s2", 0x5e000012},
      {UC_MIPS_REG_S3, "s3", 0x5e000013}, {UC_MIPS_REG_S4, "s4", 0x5e000014}, {UC_MIPS_REG_S5, "s5", 0x5e000015},
      {UC_MIPS_REG_S6, "s6", 0x5e000016}, {UC_MIPS_REG_S7, "s7", 0x5e000017}, {UC_MIPS_REG_GP, "gp", 0x5e00001c},
      {UC_MIPS_REG_FP, "fp", 0x5e00001e}, {UC_MIPS_REG_SP, "sp", kCallerSp}};

  static std::vector<std::pair<ps_t, std::function<void()>>> sorted_events() {
    auto ev = g_emu.events;
    std::stable_sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ev;
  }
};

}  // namespace

BinoutEmu& binout_emu() { return g_emu; }
bool binout_emulated() { return true; }

void binout_emu_run(std::uint32_t entry) {
  Run run(entry);
  g_emu.runs.push_back(run.go());
}

void install_binout_emu() { g_emu = BinoutEmu{}; }

}  // namespace chipsim
