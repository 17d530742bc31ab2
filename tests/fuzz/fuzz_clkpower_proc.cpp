// The writers of /proc/pelmoxfreq take whatever a user process writes.
// Each input is a run of writes, separated by 0xff bytes: the first byte of
// a write picks the entry, the rest is what is written. Every user buffer
// is followed by memory that faults, so that a writer copying past its
// count shows as -EFAULT, and every entry is read back after the writes.
// The sanitizers watch the writers' and readers' own buffers and the page.
//
// The module is loaded once: unloading it would unmap the coverage
// counters that the fuzzer keeps reading. Each input starts from the
// settings as loaded and a fresh chip instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "ksim.h"

namespace {

constexpr int kEfault = -14, kEinval = -22;
constexpr std::size_t kPage = 4096;

struct Entry {
  const char* name;
  enum { Setting, Command, Pll, Standby } kind;
};
constexpr Entry kWritable[] = {
    {"profile", Entry::Command},   {"mux", Entry::Command},      {"pll1", Entry::Pll},
    {"pll2", Entry::Pll},          {"standby", Entry::Standby},  {"ir_table", Entry::Setting},
    {"fip_table", Entry::Setting}, {"cec_addr", Entry::Setting}, {"cec_logical_addr", Entry::Setting},
    {"gpio_pins", Entry::Setting}, {"timer", Entry::Setting},    {"reboot", Entry::Setting},
};
constexpr const char* kReadable[] = {
    "profile",          "mux",       "freq",  "pll2",  "pll1", "ir_table", "fip_table", "cec_addr",
    "cec_logical_addr", "gpio_pins", "timer", "reboot"};

[[noreturn]] void fail(const char* what, const std::string& entry, long got) {
  std::fprintf(stderr, "clkpower fuzz: %s: %s gave %ld\n%s", entry.c_str(), what, got, ksim::log().c_str());
  std::abort();
}

// The chip as after power-on: its logs and program runs would grow with
// every input. The module keeps nothing of the chip's but its snapshot.
void boot_chip() {
  chipsim::reset();
  chipsim::program_model() = chipsim::ProgramModel{};
  chipsim::program_model().standby_time = chipsim::kMs;
  // The program's model: the real image in the emulated core would take
  // most of the time, and it is not what is fuzzed.
  chipsim::set_ocm_program(chipsim::program_model_run);
  chipsim::set_watchdog(2000 * chipsim::kMs);
  // Engines that answer at once keep each switch short.
  chipsim::engines().set_all(chipsim::EngineMode::Alive);
  chipsim::engines().ack_latency = 0;
  chipsim::board().ps[2] = 0x01000011;
}

constexpr std::size_t kMaxWrite = 1 << 16;
ksim::uaddr g_buf;

long write_at_end(const std::string& entry, const std::uint8_t* data, std::size_t n) {
  ksim::uaddr at = g_buf + ksim::uaddr(kMaxWrite - n);
  std::memcpy(ksim::user_mem(at, n), data, n);
  return ksim::proc::write("/proc/pelmoxfreq/" + entry, at, n);
}

void write_one(const Entry& e, const std::uint8_t* data, std::size_t n) {
  if (n > kMaxWrite) n = kMaxWrite;
  long r = write_at_end(e.name, data, n);
  long taken = long(n < 15 ? n : 15);
  switch (e.kind) {
    case Entry::Setting:
      if (r != long(n)) fail("a setting write of the count", e.name, r);
      break;
    case Entry::Command:
      if (r != taken) fail("a command write of min(count, 15)", e.name, r);
      break;
    case Entry::Pll:
      if (r != kEinval) fail("-EINVAL", e.name, r);
      break;
    case Entry::Standby:
      if (r != taken) fail("a standby write of min(count, 15)", e.name, r);
      break;
  }
  if (r == kEfault) fail("no -EFAULT from a good buffer", e.name, r);
}

void read_all() {
  ksim::uaddr buf = g_buf;
  for (const char* name : kReadable) {
    std::uint64_t pos = 0;
    long n = ksim::proc::read(std::string("/proc/pelmoxfreq/") + name, &pos, buf, kPage);
    if (n <= 0 || std::size_t(n) >= kPage) fail("a text shorter than a page", name, n);
    if (ksim::user_mem(buf, std::size_t(n))[n - 1] != '\n') fail("a text ending in a newline", name, n);
  }
}

void start_over() {
  static ksim::Loaded mod;
  boot_chip();
  if (!mod.handle) {
    ksim::reset();
    // The writers' buffer ends where faulting memory begins.
    g_buf = ksim::user_alloc(kMaxWrite + kPage);
    ksim::user_fault(g_buf + ksim::uaddr(kMaxWrite), g_buf + ksim::uaddr(kMaxWrite + kPage));
    if (ksim::load(CLKPOWER_MODULE, {}, mod) != 0) fail("loading", "clkpower", -1);
  }
  static const char* const kAsLoaded[][2] = {
      {"ir_table", ""},   {"fip_table", ""}, {"cec_addr", "0"}, {"cec_logical_addr", "15"},
      {"gpio_pins", "0"}, {"timer", "0"},    {"reboot", "1"},   {"profile", "0"},
  };
  for (auto [entry, text] : kAsLoaded)
    write_at_end(entry, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
  ksim::clear_log();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  start_over();
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* p = data; p < end;) {
    const std::uint8_t* stop = static_cast<const std::uint8_t*>(std::memchr(p, 0xff, std::size_t(end - p)));
    if (!stop) stop = end;
    if (stop > p) write_one(kWritable[*p % std::size(kWritable)], p + 1, std::size_t(stop - p - 1));
    p = stop + 1;
  }
  read_all();
  return 0;
}
