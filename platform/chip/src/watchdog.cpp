// The watchdog: while bit 0 of its control word is set, its counter
// counts down at 27 MHz from any value of 2 or more, and the chip resets
// when it runs out (the emulated program's run ends there). With bit 0
// clear the counter holds what was written.
#include "chip_models.h"
#include "standby_chip.h"

namespace chipsim {
namespace {

Watchdog g_wdt;

std::uint64_t ticks_since(ps_t t) { return (now() - t) * 27 / kUs; }

std::uint32_t wdt_read(std::uint32_t off, int width) {
  std::uint32_t w = (off & ~3u) == 0 ? g_wdt.counter() : g_wdt.control;
  return word_part(w, off, width);
}

void wdt_write(std::uint32_t off, std::uint32_t v, int width) {
  if ((off & ~3u) == 0) {
    g_wdt.loaded = word_merge(g_wdt.counter(), off, v, width);
    g_wdt.loaded_at = now();
  } else {
    g_wdt.loaded = g_wdt.counter();
    g_wdt.loaded_at = now();
    g_wdt.control = word_merge(g_wdt.control, off, v, width);
  }
}

}  // namespace

std::uint32_t Watchdog::counter() const {
  if (loaded < 2 || !(control & 1)) return loaded;
  std::uint64_t t = ticks_since(loaded_at);
  return t >= loaded ? 0 : std::uint32_t(loaded - t);
}

ps_t Watchdog::fires_at() const {
  if (loaded < 2 || !(control & 1)) return ~ps_t(0);
  return loaded_at + (ps_t(loaded) * kUs + 26) / 27;
}

Watchdog& watchdog_block() { return g_wdt; }

void install_watchdog() {
  g_wdt = Watchdog{};
  map(Watchdog::kCounter, 8, "watchdog", wdt_read, wdt_write);
}

}  // namespace chipsim
