// The standby program's figures: the image's size against the 11,408
// bytes the module reserves, its deepest stack use (the build's static
// measure and the deepest the emulated runs reached, against the 1,536
// bytes below the parameter block), and per wake source the simulated
// time from the event to the program's return, beside the wake loop's
// own period measured in the same run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "clkpower_units.h"
#include "ir_encode.h"
#include "ksim.h"
#include "ksim_syscall.h"
#include "standby_chip.h"

#include <pelmox/port.h>

extern "C" {
struct mutex;
extern struct mutex freq_mutex;
void mutex_init(struct mutex* lock);
}

namespace {

using chipsim::kMs;
using chipsim::kUs;
using chipsim::ps_t;

constexpr std::uint32_t kImageBytes = 0x2c90, kStackBudget = 0x600;
constexpr ps_t kEventAt = 20 * kMs;

struct Source {
  const char* name;
  std::uint32_t mask;
  std::function<void()> event;  // null: the timer, due kEventAt into the program
  std::uint32_t actions = 0;
};

struct Figures {
  double event_to_return_us = 0, loop_period_us = 0;
  std::uint32_t stack = 0;
  bool ok = false;
  std::string why;
};

void boot() {
  ksim::reset();
  chipsim::reset();
  mutex_init(&freq_mutex);
  for (int i = 0; i < 2; ++i) chipsim::eth(i).reg[chipsim::EthMac::kWakeCfg] = 1;
  chipsim::board().eth[1] = 1;
}

// The median time between the loop's reads of the 27 MHz counter, one per
// pass (the last pass, which found the event, has no wait).
double loop_period_us(const chipsim::BinoutRun& r) {
  std::vector<ps_t> t, gaps;
  for (const chipsim::Access& a : chipsim::log())
    if (a.kind == chipsim::Access::DirectRead && a.addr == chipsim::kXtalCounter && a.t >= r.start && a.t <= r.end)
      t.push_back(a.t);
  for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back(t[i] - t[i - 1]);
  if (gaps.empty()) return 0;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return double(gaps[gaps.size() / 2]) / kUs;
}

Figures measure(const Source& s) {
  boot();
  freq_profile p{};
  p.sys_pll = 0x0100801f;
  p.mux = 0x301;
  p.pll_select = 0x401;
  p.standby = 1;
  std::uint32_t key = 0, ir_keys[32] = {}, fip_keys[32] = {}, cec = 0x1, la = 4, gpio = 1u << 5, actions = s.actions;
  std::uint32_t lo, hi, last, exp_lo = 0, exp_hi = 0;
  pelmox_get_cycles(&lo, &hi, &last);
  // The engine's pause handshake (about 52 ms) comes before the program;
  // the timer falls due 80 ms after the call.
  if (s.event) {
    chipsim::binout_emu().events.push_back({kEventAt, s.event});
  } else {
    std::uint64_t expiry = (std::uint64_t(hi) << 32 | lo) + (60 * kMs + kEventAt) * 27 / kUs;
    exp_lo = std::uint32_t(expiry);
    exp_hi = std::uint32_t(expiry >> 32);
  }
  ps_t t0 = chipsim::now();
  long rc = ksim::detail::in_syscall([&] {
    return long(set_freq_profile(&p, &key, ir_keys, fip_keys, &cec, &la, &gpio, s.mask, &lo, &hi, &last, &exp_lo,
                                 &exp_hi, &actions));
  });
  Figures f;
  const auto& runs = chipsim::binout_emu().runs;
  if (runs.empty()) {
    f.why = "the program did not run";
    return f;
  }
  const chipsim::BinoutRun& r = runs.back();
  ps_t event_t = s.event ? r.start + kEventAt : t0 + 60 * kMs + kEventAt;
  f.event_to_return_us = double(r.end - event_t) / kUs;
  f.loop_period_us = loop_period_us(r);
  f.stack = r.stack_depth;
  bool want_reset = s.actions != 0;
  f.ok = (want_reset ? r.outcome == chipsim::BinoutRun::Reset && rc == ksim::kHung
                     : r.outcome == chipsim::BinoutRun::Returned && rc == 0) &&
         r.violations.empty();
  if (!f.ok) f.why = r.violations.empty() ? r.error : r.violations.front();
  return f;
}

std::uint64_t file_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? std::uint64_t(in.tellg()) : 0;
}

}  // namespace

int main() {
  if (!chipsim::binout_emulated()) {
    std::puts("standby_bench: no CPU emulator on this build machine");
    return 0;
  }
  const std::string dir = BINOUT_IMAGE_DIR;
  std::uint32_t static_stack = 0;
  std::ifstream(dir + "/binout.stack") >> static_stack;
  std::printf("image            %6llu bytes   reference %u (0x%x)\n",
              (unsigned long long)file_size(dir + "/binout.bin"), kImageBytes, kImageBytes);

  const std::vector<Source> sources = {
      {"IR key", WAKE_IR,
       [] {
         chipsim::poke(0x1051c, 0xf708fb04);
         chipsim::poke(0x1052c, 0x2);
       }},
      {"universal IR key", WAKE_IR,
       [] {
         irenc::burst b = irenc::nec_frame(irenc::nec_code(0x04, 0x08));
         std::vector<std::uint32_t> counts;
         for (std::size_t i = 0; i + 1 < b.size(); ++i) counts.push_back(b[i] * 9);  // 18 MHz / 2
         chipsim::uir_record(1, counts);
       }},
      {"panel key", WAKE_FIP, [] { chipsim::fip().held = 0x21; }},
      {"MAC 0", WAKE_ETH0, [] { chipsim::eth_wake_frame(0); }},
      {"MAC 1", WAKE_ETH0 | WAKE_ETH1, [] { chipsim::eth_wake_frame(1); }},
      {"CEC frame", WAKE_CEC,
       [] {
         chipsim::poke(0x11860, 0x04);
         chipsim::poke(0x11864, 0x01400044);
         chipsim::poke(0x11804, 0x10000000);
       }},
      {"GPIO pin", WAKE_GPIO, [] { chipsim::gpio_set_input_source([](int pin) { return pin == 5 ? 0 : -1; }); }},
      {"timer due", WAKE_TIMER, nullptr},
      {"reboot (reset)", WAKE_FIP, [] { chipsim::fip().held = 0x21; }, ACTION_REBOOT},
      {"all sources", 0x7f, [] { chipsim::fip().held = 0x21; }},
  };
  std::uint32_t deepest = 0;
  int failed = 0;
  std::printf("%-16s %16s %16s\n", "wake source", "event to return", "loop period");
  for (const Source& s : sources) {
    Figures f = measure(s);
    deepest = std::max(deepest, f.stack);
    if (!f.ok) {
      std::printf("%-16s FAILED: %s\n", s.name, f.why.c_str());
      ++failed;
      continue;
    }
    std::printf("%-16s %13.1f us %13.1f us\n", s.name, f.event_to_return_us, f.loop_period_us);
  }
  std::printf("stack            %6u bytes deepest in the runs, %u by the build's measure, budget %u\n", deepest,
              static_stack, kStackBudget);
  return failed ? 1 : 0;
}
