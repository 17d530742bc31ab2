// The simulated Pelmo3 chip: its register space with device models hooked
// at bus addresses, the processor's clock, an ordered log of every access
// the kernel side makes, and the board values the port hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace chipsim {

using ps_t = std::uint64_t;  // simulated time in picoseconds
inline constexpr ps_t kNs = 1000;
inline constexpr ps_t kUs = 1000 * kNs;
inline constexpr ps_t kMs = 1000 * kUs;

struct Access {
  enum Kind : std::uint8_t { GbusRead, GbusWrite, DirectRead, DirectWrite, Sync, CacheFlush, Call };
  Kind kind;
  std::uint8_t width;    // bytes
  std::uint32_t handle;  // bus handle (gbus accesses only)
  std::uint32_t addr;    // bus address (KSEG1 bits removed); a Call's entry address
  std::uint32_t value;
  ps_t t;
  bool irqs_off;
  bool is_write() const { return kind == GbusWrite || kind == DirectWrite; }
  bool is_read() const { return kind == GbusRead || kind == DirectRead; }
};

struct Timing {
  ps_t access = 40 * kNs;        // one register access
  ps_t count_read = 8 * kNs;     // one read of CP0 Count
  ps_t count_period = 4 * kNs;   // Count advances once per period
  ps_t sysclk_period = 5 * kNs;  // 200 MHz system clock
};

// Board and port values a test can set. The clocks and the kernel's cycle
// count come from the chip's registers (clkchip.h).
struct Board {
  std::uint16_t model = 0x4274;
  std::uint16_t revision = 0x0001;
  int page_shift = 12;
  int ir = 1, fip = 1, eth[2] = {1, 0};
  std::uint32_t ps[3] = {0, 0, 0};
  bool standby_set = false;
  std::uint32_t standby[5] = {0, 0, 0, 0, 0};
  unsigned long timer_ticks = 0;
};

using Reader = std::function<std::uint32_t(std::uint32_t off, int width)>;
using Writer = std::function<void(std::uint32_t off, std::uint32_t value, int width)>;

// Everything back to power-on: models unmapped, logs and clock cleared,
// timing, board and watchdog at their defaults.
void reset();

// Hooks a model at [base, base + size); accesses inside reach it with the
// offset from base. Unhooked addresses behave as plain register words.
void map(std::uint32_t base, std::uint32_t size, std::string name, Reader r, Writer w);

// Register words for setup and inspection, not logged: a plain word, or
// what a hooked model takes as a store and answers to a load.
void poke(std::uint32_t addr, std::uint32_t value);
std::uint32_t peek(std::uint32_t addr);

Timing& timing();
Board& board();
ps_t now();
void advance(ps_t dt);  // time passes (checks the watchdog)

// The watchdog ends a system call as hung when interrupts stay off for
// longer than this much simulated time: the bound on every endless poll.
void set_watchdog(ps_t limit);
ps_t watchdog();

const std::vector<Access>& log();
void clear_log();
void set_logging(bool on);
std::vector<Access> writes(std::uint32_t lo, std::uint32_t hi);  // logged writes inside [lo, hi)

// GPIO pins 0..31 (bank 0: 0..15, bank 1: 16..31).
struct GpioPinChange {
  int pin;
  int level;
  ps_t t;
};
int gpio_output_level(int pin);  // -1 when the pin is an input
bool gpio_is_output(int pin);
// A source for input levels: returns 0, 1, or -1 to let the pin float.
void gpio_set_input_source(std::function<int(int pin)> src);
void gpio_set_float_level(int level);
// Called after every store that changes an output level or direction.
void gpio_on_change(std::function<void(const GpioPinChange&)> fn);
// One more model that watches the pins (several may, beside the one above).
void gpio_add_listener(std::function<void(const GpioPinChange&)> fn);

}  // namespace chipsim
