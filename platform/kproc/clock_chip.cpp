// Lines of BOX/chip for the clock and standby module (see chip.cpp):
//
//   model <number>                     the chip model (0x4255, ...)
//   board ir|fip|eth0|eth1 <0|1>       whether the board has the IR
//                                      receiver, the panel, MAC 0 or 1
//   wake <ms> ir <code>                during a standby, ms after the
//   wake <ms> panel <key>              program starts: an NEC code reaches
//   wake <ms> poke <address> <value>   the IR receiver, a panel key is held
//                                      down, a register takes a value
//
// The panel's text, as a person reads it, goes into BOX/log/panel.log
// whenever it has changed around a call of the switching program.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "box_files.hpp"
#include "chipsim.h"
#include "clkchip.h"
#include "kproc.hpp"
#include "standby_chip.h"

namespace kproc {
namespace {

constexpr std::uint32_t kNecCode = 0x1051c, kNecStatus = 0x1052c, kNecReady = 0x2;

unsigned long long number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

std::string g_panel = "       ";

void note_panel(const std::string& box) {
  std::string now = chipsim::fip().text();
  if (now == g_panel) return;
  g_panel = now;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", double(chipsim::now()) / double(chipsim::kMs * 1000));
  box::append_file(box + "/log/panel.log", stamp + now + "\n");
}

// A wake event: on the emulated core at its time into the run; the
// program's model (no emulator) sleeps until then and returns the key.
void at(std::uint32_t ms, std::uint32_t key, std::function<void()> fn) {
  chipsim::binout_emu().events.push_back({ms * chipsim::kMs, std::move(fn)});
  chipsim::program_model().standby_time = ms * chipsim::kMs;
  chipsim::program_model().wake_key = key;
}

}  // namespace

void watch_panel(const std::string& box) {
  chipsim::set_ocm_program([box](std::uint32_t entry) {
    note_panel(box);
    chipsim::ocm_default_program(entry);
    note_panel(box);
  });
}

int clock_chip_line(const std::string& key, const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, std::string& why) {
  if (key == "model") {
    if (a.empty()) return why = "model <number>", -1;
    chipsim::board().model = std::uint16_t(number(a));
    return 1;
  }
  if (key == "board") {
    chipsim::Board& bd = chipsim::board();
    int* flag = a == "ir"     ? &bd.ir
                : a == "fip"  ? &bd.fip
                : a == "eth0" ? &bd.eth[0]
                : a == "eth1" ? &bd.eth[1]
                              : nullptr;
    if (!flag || b.empty()) return why = "board ir|fip|eth0|eth1 <0|1>", -1;
    *flag = int(number(b));
    return 1;
  }
  if (key != "wake") return 0;
  std::uint32_t ms = std::uint32_t(number(a)), v = std::uint32_t(number(c));
  if (b == "ir" && !c.empty()) {
    at(ms, v, [v] {
      chipsim::poke(kNecCode, v);
      chipsim::poke(kNecStatus, kNecReady);
    });
  } else if (b == "panel" && !c.empty()) {
    at(ms, v, [v] { chipsim::fip().held = v; });
  } else if (b == "poke" && !d.empty()) {
    std::uint32_t value = std::uint32_t(number(d));
    at(ms, 0, [v, value] { chipsim::poke(v, value); });
  } else {
    return why = "wake <ms> ir <code> | panel <key> | poke <address> <value>", -1;
  }
  return 1;
}

}  // namespace kproc
