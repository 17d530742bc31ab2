// The chip's register space, the processor clock and the chip port.
#include <cstdio>
#include <map>
#include <unordered_map>

#include "chip_models.h"
#include "clkchip.h"
#include "chipsim.h"
#include "ksim.h"

#include <pelmox/port.h>

// The processor side of the kernel headers (asm/io.h, asm/barrier.h,
// asm/mipsregs.h, linux/delay.h), which this C++ unit cannot include.
extern "C" {
u32 __mmio_read32(unsigned long addr);
u16 __mmio_read16(unsigned long addr);
u8 __mmio_read8(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
void __mmio_write16(unsigned long addr, u16 v);
void __mmio_write8(unsigned long addr, u8 v);
void __mips_sync(void);
unsigned int __read_c0_count(void);
void __write_c0_count(unsigned int v);
void udelay(unsigned long usecs);
void ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);
}

namespace chipsim {
namespace {

// These addresses are offsets in the chip's register space, as kseg1() returns them, not processor
// addresses.
constexpr std::uint32_t kChipIdReg = 0x2fee8;
constexpr std::uint32_t kGpio0Dir = 0x10500, kGpio0Data = 0x10504;
constexpr std::uint32_t kGpio1Dir = 0x2710c, kGpio1Data = 0x27110;
constexpr std::size_t kLogCap = 8u << 20;

// The callbacks get the offset from base, not the bus address, and the access width in bytes;
// picking the right byte lanes is up to the model.
struct Region {
  std::uint32_t base, size;
  std::string name;
  Reader read;
  Writer write;
};

// All simulator state sits in this one object, so that reset() can restore it by assigning a fresh
// one.
struct Sim {
  ps_t t = 0;
  ps_t irq_off_since = 0;
  bool irq_off_seen = false;
  ps_t watchdog = 5000 * kMs;
  bool outside_kernel = false;  // the processor runs code of its own
  Timing timing;
  Board board;
  std::vector<Region> regions;
  std::unordered_map<std::uint32_t, std::uint32_t> words;
  std::vector<Access> log;
  bool logging = true;
  std::uint32_t count_base = 0;  // Count written by software at time count_set
  ps_t count_set = 0;
  // GPIO: one bit per pin
  std::uint32_t gpio_dir = 0, gpio_out = 0;
  int float_level = 1;
  std::function<int(int)> gpio_src;
  std::function<void(const GpioPinChange&)> gpio_cb;
  std::vector<std::function<void(const GpioPinChange&)>> gpio_listeners;
};

// Built on first use, so a call from another unit's static initializer also finds it constructed.
Sim& S() {
  static Sim s;
  return s;
}

// Interrupts off for longer than the watchdog means a poll that would
// never end on the box: end the system call.
void check_watchdog() {
  Sim& s = S();
  if (s.outside_kernel) return;
  if (!ksim_irqs_disabled()) {
    s.irq_off_seen = false;
    return;
  }
  // The first check that sees interrupts off only notes the time. The limit therefore runs from
  // that check, not from the moment the kernel disabled them.
  if (!s.irq_off_seen) {
    s.irq_off_seen = true;
    s.irq_off_since = s.t;
    return;
  }
  if (s.t - s.irq_off_since > s.watchdog) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "interrupts disabled for more than %llu us of simulated time (endless hardware poll)",
                  (unsigned long long)(s.watchdog / kUs));
    // Cleared first because ksim_hang() does not return; otherwise the next system call would
    // inherit this one's start time.
    s.irq_off_seen = false;
    ksim_hang(why);
  }
}

// Once the log holds kLogCap entries, later ones are dropped and the earliest stay.
void record(Access::Kind k, int width, std::uint32_t handle, std::uint32_t addr, std::uint32_t v) {
  Sim& s = S();
  if (s.logging && s.log.size() < kLogCap)
    s.log.push_back(Access{k, std::uint8_t(width), handle, addr, v, s.t, ksim_irqs_disabled() != 0});
}

// The unsigned subtraction covers both ends with one comparison: for base 0x10800, address 0x107fc
// gives 0xfffffffc, which is beyond the size. Where regions overlap, the one mapped first wins.
// The pointer goes into the vector, so a later map() can invalidate it.
Region* find(std::uint32_t addr) {
  for (Region& r : S().regions)
    if (addr - r.base < r.size) return &r;
  return nullptr;
}

// A negative answer from the source means that nothing drives the pin, which then reads the float
// level.
int gpio_pin_input(int pin) {
  Sim& s = S();
  int v = s.gpio_src ? s.gpio_src(pin) : -1;
  return v < 0 ? s.float_level : v;
}

std::uint32_t gpio_data_read(int bank) {
  Sim& s = S();
  std::uint32_t v = 0;
  for (int i = 0; i < 16; ++i) {
    int pin = bank * 16 + i;
    // An output pin reads back its own latch; the input source is asked only about input pins. The
    // level has to be 0 or 1, as a larger one would spill into the bits of higher pins.
    int lv = (s.gpio_dir >> pin) & 1 ? int((s.gpio_out >> pin) & 1) : gpio_pin_input(pin);
    v |= std::uint32_t(lv) << i;
  }
  return v;
}

// Masked store: bits 31..16 select pins, bits 15..0 give their values.
void gpio_masked(std::uint32_t& reg, int bank, std::uint32_t v) {
  Sim& s = S();
  std::uint32_t mask = (v >> 16) << (bank * 16);
  std::uint32_t val = (v & 0xffff) << (bank * 16);
  // Copied before the store, because reg refers to one of these two words.
  std::uint32_t before_dir = s.gpio_dir, before_out = s.gpio_out;
  reg = (reg & ~mask) | (val & mask);
  if (!s.gpio_cb && s.gpio_listeners.empty()) return;
  for (int pin = bank * 16; pin < bank * 16 + 16; ++pin) {
    std::uint32_t b = 1u << pin;
    bool was_out = before_dir & b, is_out = s.gpio_dir & b;
    // -1 stands for a pin that is not driven. A data store to an input pin thus reports no change,
    // while turning the pin into an output reports the level latched earlier.
    int was = was_out ? int((before_out >> pin) & 1) : -1;
    int now = is_out ? int((s.gpio_out >> pin) & 1) : -1;
    if (was == now) continue;
    GpioPinChange c{pin, now, s.t};
    if (s.gpio_cb) s.gpio_cb(c);
    for (auto& fn : s.gpio_listeners) fn(c);
  }
}

// When hit comes back false the result means nothing and the caller falls back to the plain words.
std::uint32_t builtin_read(std::uint32_t addr, bool* hit) {
  Sim& s = S();
  *hit = true;
  switch (addr & ~3u) {
    case kChipIdReg:
      return std::uint32_t(s.board.revision) << 16 | s.board.model;
    case kGpio0Dir:
      return s.gpio_dir & 0xffff;
    case kGpio0Data:
      return gpio_data_read(0);
    case kGpio1Dir:
      return s.gpio_dir >> 16;
    case kGpio1Data:
      return gpio_data_read(1);
  }
  *hit = false;
  return 0;
}

bool builtin_write(std::uint32_t addr, std::uint32_t v) {
  Sim& s = S();
  switch (addr) {
    case kGpio0Dir:
      gpio_masked(s.gpio_dir, 0, v);
      return true;
    case kGpio0Data:
      gpio_masked(s.gpio_out, 0, v);
      return true;
    case kGpio1Dir:
      gpio_masked(s.gpio_dir, 1, v);
      return true;
    case kGpio1Data:
      gpio_masked(s.gpio_out, 1, v);
      return true;
    case kChipIdReg:
      // Claims the store, so that it does not end up in the plain words.
      return true;  // read-only
  }
  return false;
}

std::uint32_t bus_read(std::uint32_t addr, int width) {
  // Mapped regions come first, so a model mapped over a built-in register takes its place.
  if (Region* r = find(addr)) return r->read(addr - r->base, width);
  bool hit;
  std::uint32_t w = builtin_read(addr, &hit);
  if (!hit) {
    auto it = S().words.find(addr & ~3u);
    // A word never stored reads as 0, and looking it up with find() does not create an entry.
    w = it == S().words.end() ? 0 : it->second;
  }
  if (width == 4) return w;
  // Byte lanes are little-endian: with 0x11223344 in the word, a byte read at offset 2 shifts by
  // 16 and gives 0x22.
  unsigned shift = (addr & 3) * 8;
  return (w >> shift) & (width == 1 ? 0xffu : 0xffffu);
}

void bus_write(std::uint32_t addr, std::uint32_t v, int width) {
  if (Region* r = find(addr)) return r->write(addr - r->base, v, width);
  if (width == 4 && builtin_write(addr, v)) return;
  // A word not stored before starts as 0, so a narrow store leaves its other lanes 0.
  std::uint32_t& w = S().words[addr & ~3u];
  if (width == 4) {
    w = v;
    return;
  }
  unsigned shift = (addr & 3) * 8;
  std::uint32_t m = (width == 1 ? 0xffu : 0xffffu) << shift;
  w = (w & ~m) | ((v << shift) & m);
}

// The processor raises an address error on a halfword or word access that
// is not aligned to its width; the bus never sees it.
void check_aligned(std::uint32_t addr, int width) {
  if (addr % std::uint32_t(width) == 0) return;
  char why[96];
  std::snprintf(why, sizeof why, "address error: %d-byte access at unaligned 0x%08x", width, addr);
  ksim_hang(why);
}

// The order matters. A misaligned access ends the call before it costs time or reaches a model,
// and time moves before the bus access, so a model's now() already includes it. The log entry
// comes last because a read's value is known only then. The handle is only logged and plays no
// part in the decoding.
std::uint32_t access(Access::Kind k, int width, std::uint32_t handle, std::uint32_t addr, std::uint32_t v) {
  check_watchdog();
  check_aligned(addr, width);
  S().t += S().timing.access;
  bool write = k == Access::GbusWrite || k == Access::DirectWrite;
  if (write)
    bus_write(addr, v, width);
  else
    v = bus_read(addr, width);
  record(k, width, handle, addr, v);
  return v;
}

std::uint32_t kseg1(unsigned long a) {
  // The top three bits select the window 0xa0000000 to 0xbfffffff. The second test is for hosts
  // with a 64-bit long, where the mask would ignore the higher bits. Address 0xa002fee8 becomes
  // 0x2fee8.
  if ((a & 0xe0000000UL) != 0xa0000000UL || a > 0xffffffffUL) {
    char why[96];
    std::snprintf(why, sizeof why, "bus error: uncached access at 0x%08lx outside KSEG1", a);
    ksim_hang(why);
  }
  return std::uint32_t(a & 0x1fffffff);
}

}  // namespace

void reset() {
  Sim& s = S();
  // Drops the regions, callbacks and log too, so the models must be installed after this line.
  // References from timing() and board() stay valid, as the object itself is kept.
  s = Sim{};
  install_chip_models();
}

void log_call(std::uint32_t entry) {
  check_watchdog();
  record(Access::Call, 0, 0, entry, entry);
}

void run_outside_kernel(const std::function<void()>& fn) {
  Sim& s = S();
  // Suspends check_watchdog() while fn runs. Calls must not nest, since the inner one would clear
  // the flag for the outer.
  s.outside_kernel = true;
  fn();
  s.outside_kernel = false;
  s.irq_off_since = s.t;  // the kernel's own time with interrupts off starts again
}

void map(std::uint32_t base, std::uint32_t size, std::string name, Reader r, Writer w) {
  S().regions.push_back(Region{base, size, std::move(name), std::move(r), std::move(w)});
}

// A model's registers are set and read through the model, so that a word
// poked there is what the model holds.
void poke(std::uint32_t addr, std::uint32_t value) {
  if (Region* r = find(addr & ~3u)) return r->write((addr & ~3u) - r->base, value, 4);
  S().words[addr & ~3u] = value;
}
std::uint32_t peek(std::uint32_t addr) {
  if (Region* r = find(addr & ~3u)) return r->read((addr & ~3u) - r->base, 4);
  auto it = S().words.find(addr & ~3u);
  return it == S().words.end() ? 0 : it->second;
}

// Returned by reference, so that callers can change the settings in place.
Timing& timing() { return S().timing; }
Board& board() { return S().board; }
ps_t now() { return S().t; }

void advance(ps_t dt) {
  Sim& s = S();
  // In slices, so that a long busy wait with interrupts off trips the watchdog.
  while (dt) {
    check_watchdog();
    // Slices are at most 1 ms: a delay of 2.5 ms takes steps of 1, 1 and 0.5 ms, each followed by
    // a timer tick.
    ps_t step = dt < kMs ? dt : kMs;
    s.t += step;
    dt -= step;
    ksim_clock_tick();  // the kernel's timer interrupt
  }
  // Covers the time added by the last step.
  check_watchdog();
}

void set_watchdog(ps_t limit) { S().watchdog = limit; }
ps_t watchdog() { return S().watchdog; }
const std::vector<Access>& log() { return S().log; }
void clear_log() { S().log.clear(); }
void set_logging(bool on) { S().logging = on; }

// Copies the logged stores with lo <= addr < hi, in the order they were made.
std::vector<Access> writes(std::uint32_t lo, std::uint32_t hi) {
  std::vector<Access> out;
  for (const Access& a : S().log)
    if (a.is_write() && a.addr >= lo && a.addr < hi) out.push_back(a);
  return out;
}

int gpio_output_level(int pin) { return gpio_is_output(pin) ? int((S().gpio_out >> pin) & 1) : -1; }
bool gpio_is_output(int pin) { return (S().gpio_dir >> pin) & 1; }
void gpio_set_input_source(std::function<int(int)> src) { S().gpio_src = std::move(src); }
void gpio_set_float_level(int level) { S().float_level = level; }
// Replaces the previous callback, whereas gpio_add_listener() accumulates; both last until
// reset(). The callback runs before the listeners.
void gpio_on_change(std::function<void(const GpioPinChange&)> fn) { S().gpio_cb = std::move(fn); }
void gpio_add_listener(std::function<void(const GpioPinChange&)> fn) { S().gpio_listeners.push_back(std::move(fn)); }

}  // namespace chipsim

using chipsim::Access;
using chipsim::S;

extern "C" {

u32 __mmio_read32(unsigned long a) { return chipsim::access(Access::DirectRead, 4, 0, chipsim::kseg1(a), 0); }
u16 __mmio_read16(unsigned long a) { return u16(chipsim::access(Access::DirectRead, 2, 0, chipsim::kseg1(a), 0)); }
u8 __mmio_read8(unsigned long a) { return u8(chipsim::access(Access::DirectRead, 1, 0, chipsim::kseg1(a), 0)); }
void __mmio_write32(unsigned long a, u32 v) { chipsim::access(Access::DirectWrite, 4, 0, chipsim::kseg1(a), v); }
void __mmio_write16(unsigned long a, u16 v) { chipsim::access(Access::DirectWrite, 2, 0, chipsim::kseg1(a), v); }
void __mmio_write8(unsigned long a, u8 v) { chipsim::access(Access::DirectWrite, 1, 0, chipsim::kseg1(a), v); }

// Logged so that its place among the register accesses can be checked; it takes no simulated time.
void __mips_sync(void) {
  chipsim::check_watchdog();
  chipsim::record(Access::Sync, 0, 0, 0, 0);
}

unsigned int __read_c0_count(void) {
  chipsim::check_watchdog();
  // Reading Count takes time, or a wait on it would never end.
  S().t += S().timing.count_read ? S().timing.count_read : 1;
  // Count is derived from the clock, not stored. With a period of 5000 ps, it reads 104 when 20000
  // ps have passed since software stored 100. The conversion makes it wrap at 32 bits.
  return unsigned(S().count_base + (S().t - S().count_set) / S().timing.count_period);
}

void __write_c0_count(unsigned int v) {
  S().count_base = v;
  S().count_set = S().t;
}

// The conversion to ps_t comes before the multiplication, so the product is not computed in the
// argument's type.
void udelay(unsigned long usecs) { chipsim::advance(chipsim::ps_t(usecs) * chipsim::kUs); }
void ndelay(unsigned long nsecs) { chipsim::advance(chipsim::ps_t(nsecs) * chipsim::kNs); }
void mdelay(unsigned long msecs) { chipsim::advance(chipsim::ps_t(msecs) * chipsim::kMs); }

// The address is already a bus address, so it skips kseg1().
u32 gbus_read_uint32(u32 bus, u32 addr) { return chipsim::access(Access::GbusRead, 4, bus, addr, 0); }
void gbus_write_uint32(u32 bus, u32 addr, u32 v) { chipsim::access(Access::GbusWrite, 4, bus, addr, v); }
u8 gbus_read_uint8(u32 bus, u32 addr) { return u8(chipsim::access(Access::GbusRead, 1, bus, addr, 0)); }
void gbus_write_uint8(u32 bus, u32 addr, u8 v) { chipsim::access(Access::GbusWrite, 1, bus, addr, v); }

void qd42xx_gpio_write(u32 pin, u32 level) {
  if (pin > 31) return;
  int bank = int(pin / 16);
  u32 bit = 1u << (pin % 16);
  u32 data = bank ? 0x27110 : 0x10504, dir = bank ? 0x2710c : 0x10500;
  // The level is latched before the pin becomes an output, so the pin never drives a stale level.
  // For pin 18 high, both stores carry 0x00040004, first to 0x27110, then to 0x2710c.
  gbus_write_uint32(0, data, bit << 16 | (level ? bit : 0));
  gbus_write_uint32(0, dir, bit << 16 | bit);
}

// The smallest order whose block of pages holds size bytes; size must be at least 1. With a page
// shift of 12, size 8192 gives 8191 >> 11 = 3, two rounds and order 1, while 8193 gives order 2.
int pelmox_get_order(unsigned long size) {
  int shift = S().board.page_shift, order = 0;
  size = (size - 1) >> (shift - 1);
  do {
    size >>= 1;
    ++order;
  } while (size);
  return order - 1;
}

void pelmox_udelay(unsigned long usecs) { udelay(usecs); }
void pelmox_flush_cache_all(void) {
  chipsim::record(Access::CacheFlush, 0, 0, 0, 0);
  chipsim::cache_flush_all();
}

// The model is in the top half here, but in the bottom half of the chip id register.
u32 pelmox_chip_id(void) { return u32(S().board.model) << 16 | S().board.revision; }
int pelmox_ir_enabled(void) { return S().board.ir; }
int pelmox_fip_enabled(void) { return S().board.fip; }
// A number other than 0 or 1 reads as a MAC that is not there.
int pelmox_ethernet_enabled(int n) { return n == 0 || n == 1 ? S().board.eth[n] : 0; }

void pelmox_get_ps_config(u32* w0, u32* w4, u32* w8) {
  *w0 = S().board.ps[0];
  *w4 = S().board.ps[1];
  *w8 = S().board.ps[2];
}

void pelmox_get_standby_config(u32* w0, u32* w4, u32* w8, u32* gpio_mask, u32* gpio_values) {
  const chipsim::Board& b = S().board;
  if (!b.standby_set) return;  // the caller's defaults stay
  *w0 = b.standby[0];
  *w4 = b.standby[1];
  *w8 = b.standby[2];
  *gpio_mask = b.standby[3];
  *gpio_values = b.standby[4];
}

void pelmox_do_timer(unsigned long ticks) { S().board.timer_ticks += ticks; }

}  // extern "C"
