// The chip's clock, memory and power blocks, as the clock and standby
// module and the standby program meet them: the clock generator and the
// free-running 27 MHz counter, the two DRAM controllers, the wake sources'
// register blocks, on-chip memory with the processor's data cache over it,
// the media engines' pause handshake, and what the processor runs when the
// kernel calls into on-chip memory. All are installed by chipsim::reset()
// and keep their state until the next reset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chipsim.h"

namespace chipsim {

// ---- clock generator (registers hold their reset values after reset())
struct ClockGen {
  static constexpr std::uint32_t kBase = 0x10000, kSize = 0x100;
  static constexpr std::uint32_t kPll0 = 0x10000;  // PLL n at kPll0 + 8 * n
  static constexpr std::uint32_t kSysPll = 0x10008, kPll2 = 0x10010;
  static constexpr std::uint32_t kPllSelect = 0x10034;  // bits 0..1: PLL feeding the clock tree
  static constexpr std::uint32_t kMux = 0x1003c;        // bit 0 from the PLL, bits 8..11 ratio
  static constexpr std::uint32_t kDomains = 0x10084;    // 12 registers, 8 bytes apart
  static constexpr std::uint32_t kMacDiv = 0x10218;     // MAC i: + 8 * i and + 8 * i + 4
  static constexpr std::uint8_t kDividers[3][12] = {
      {2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
      {2, 2, 2, 3, 3, 2, 3, 2, 4, 2, 4, 2},
      {2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
  };

  std::uint32_t pll[4] = {0x01000056, 0x01000015, 0x01000013, 0};  // 1188, 594, 540 MHz, off
  std::uint32_t select = 1;                                        // PLL 1
  std::uint32_t mux = 0x201;                                       // SYS/CPU/DSP = PLL / 3, 2, 3: 198, 297, 198 MHz
  std::uint32_t domain[12] = {};
  std::uint32_t macdiv[4] = {0x00001515, 0x00001515, 0x00001515, 0x00001515};
  std::uint32_t other[ClockGen::kSize / 4] = {};  // the block's remaining words

  struct Change {
    ps_t t;
    std::uint32_t reg, value;
  };
  std::vector<Change> changes;  // every store to a PLL, the select or the mux
};
ClockGen& clockgen();

// Frequencies in Hz that the registers give now.
unsigned long pll_hz(int n);
unsigned long domain_hz(int domain);  // 0 system, 1 CPU, 2 DSP

// ---- the free-running 27 MHz counter at 0x10048 and the kernel's clock
inline constexpr std::uint32_t kXtalCounter = 0x10048;
std::uint32_t xtal();
void xtal_set(std::uint32_t value);  // the counter reads value now and counts on from it
// The kernel's 64-bit count of 27 MHz cycles (pelmox_get_cycles): it follows
// the counter while the kernel runs and continues from what
// pelmox_set_cycles hands back.
std::uint64_t kernel_cycles();
void kernel_cycles_set(std::uint64_t count);

// ---- DRAM controllers at 0x30000 and 0x40000
struct DramCtl {
  static constexpr std::uint32_t kBase[2] = {0x30000, 0x40000};
  static constexpr std::uint32_t kSize = 0x10000;
  static constexpr std::uint32_t kStatus = 0x04;  // bit 31: in self-refresh (read-only)
  static constexpr std::uint32_t kConfig = 0xffe8, kSelfRefresh = 0xfffc;
  static constexpr std::uint32_t kInSelfRefresh = 0x80000000;
  // Self-refresh control: 0 run, 1 enter, 2 hold while the timing is
  // reloaded, 3 enter and leave by itself on the next DRAM access.
  enum : std::uint32_t { kRun = 0, kEnter = 1, kReload = 2, kAuto = 3 };

  std::uint32_t config = 0;                      // bits 0..3 not all 0: in use (after reset controller 0 only)
  std::array<std::uint32_t, 0x74 / 4> timing{};  // words at 0x00 .. 0x70
  std::uint32_t control = kRun;
  ps_t latency = 2 * kUs;  // to enter or leave self-refresh
  bool in_sr = false;      // state before the pending change
  bool target_sr = false;  // state after it
  ps_t change_at = 0;      // the pending change takes effect then

  struct Event {
    ps_t t;
    std::uint32_t off, value;
  };
  std::vector<Event> writes;  // every store, with its offset

  bool in_self_refresh() const;
  void touch();  // a DRAM access: ends an automatic self-refresh
};
DramCtl& dram(int k);

// ---- wake sources' register blocks
struct Fip {  // front-panel display and keypad controller
  static constexpr std::uint32_t kCmd = 0x10540, kData = 0x10544, kKey = 0x1054c;
  static constexpr std::uint32_t kConfig = 0x10558, kControl = 0x1055c;
  static constexpr std::uint32_t kBusy = 0x200;

  std::uint32_t config = 0x0000001b, control = 0, data = 0, key_latch = 0;
  std::array<std::uint8_t, 32> display{};  // display memory by address
  std::uint32_t held = 0;                  // key held down: read on every key command (a store to kKey sets it)
  ps_t held_until = ~ps_t(0);              // until it is released
  std::vector<std::uint32_t> pressed;      // keys pressed and released, read once each
  ps_t busy_time = 4 * kUs;                // after every store but to the data register
  ps_t busy_until = 0;
  bool stuck = false;                  // busy for ever
  std::vector<std::uint8_t> commands;  // command bytes in order (address commands too)
  int stores_while_busy = 0;           // stores the controller was not ready for

  // The two display bytes of position 1..7 (addresses 24 - 3p, 25 - 3p).
  std::array<std::uint8_t, 2> segments(int position) const;
  // Positions 1..7 as a person reads them: each pattern by the panel's
  // font (letters before the digits they look like, '?' for a pattern no
  // character has; the indicator bits 6 and 7 of a first byte aside).
  std::string text() const;
};
Fip& fip();

// Ethernet MAC i (base 0x26000 + 0x800 * i), its first 0x100 bytes: byte
// 0x04 bit 0 wake-up enabled, byte 0x7e arms it, byte 0x7f records a wake
// frame.
struct EthMac {
  static constexpr std::uint32_t kBase[2] = {0x26000, 0x26800};
  static constexpr std::uint32_t kWakeCfg = 0x04, kArm = 0x7e, kEvent = 0x7f;
  std::array<std::uint8_t, 0x100> reg{};
};
EthMac& eth(int mac);
// A wake frame reaches MAC i: recorded only while its wake-up is armed.
void eth_wake_frame(int mac);

// The IR, universal IR and HDMI-CEC blocks are plain register words; reset()
// gives them the values the kernel's own drivers leave in them.
struct WakeResetValue {
  std::uint32_t reg, value;
};
std::span<const WakeResetValue> wake_reset_values();

// ---- on-chip memory 0x04000000..0x04003fff, cached at 0x84000000 and
// uncached at 0xa4000000, with the processor's data cache over the cached
// alias (32-byte lines, write-back).
struct Ocm {
  static constexpr std::uint32_t kBase = 0x04000000, kSize = 0x4000;
  static constexpr std::uint32_t kCached = 0x84000000, kUncached = 0xa4000000;
  static constexpr std::uint32_t kLine = 32;
};
std::span<std::uint8_t> ocm_memory();  // the memory itself, without the cache
// A processor load or store at a virtual address in either alias.
std::uint32_t cpu_load(std::uint32_t vaddr, int width);
void cpu_store(std::uint32_t vaddr, std::uint32_t value, int width);
std::size_t dirty_lines();
void cache_flush_all();  // write back and invalidate (pelmox_flush_cache_all)

// ---- media engines: heartbeat and acknowledge words in local RAM, the
// pause word 0x619b4 and the resume register 0xfe310.
enum class EngineMode {
  Stopped,      // no heartbeat, no answer (the default)
  Alive,        // beats; acknowledges the pause and the resume
  NoPauseAck,   // beats, never acknowledges the pause
  NoResumeAck,  // acknowledges the pause, never leaves it
};
struct MediaEngines {
  static constexpr std::uint32_t kPause = 0x619b4, kResume = 0xfe310;
  static constexpr std::uint32_t kWindow = 0x61960, kWindowSize = 0x90;
  struct Engine {
    const char* name;
    std::uint32_t heartbeat, ack;
    EngineMode mode = EngineMode::Stopped;
  };
  std::array<Engine, 8> engine = {{
      {"MPEG0", 0x619dc, 0x619b8},
      {"MPEG1", 0x619e0, 0x619bc},
      {"AUDIO0", 0x619e4, 0x619c0},
      {"AUDIO1", 0x619e8, 0x619c4},
      {"AUDIO2", 0x61964, 0x61968},
      {"DEMUX0", 0x619ec, 0x619c8},
      {"DEMUX1", 0x6196c, 0x61970},
      {"IPU", 0x619d0, 0x619cc},
  }};
  ps_t beat = 1 * kMs;           // heartbeat period of a running engine
  ps_t ack_latency = 200 * kUs;  // from the request to the answer

  struct Pause {
    ps_t requested, resumed;  // resumed 0 while still paused
  };
  std::vector<Pause> pauses;
  void set_all(EngineMode m);
};
MediaEngines& engines();

// ---- the processor in on-chip memory. The kernel calls code it placed
// there (pelmox_ocm_call); the call runs the installed program, by default
// a model of what the clock-switch and standby program leaves behind.
struct ProgramRun {
  std::uint32_t entry;
  ps_t start, end;
  bool irqs_off;
  std::vector<std::uint8_t> image;  // 0x04000410.. as the processor fetches it, 0x2c90 bytes
};
using OcmProgram = std::function<void(std::uint32_t entry)>;
void set_ocm_program(OcmProgram program);  // an empty function: the model again
// What runs when no program is installed: the real image in the emulated
// core where the build machine has the emulator, else the model; for a
// program that watches the call and then runs it as usual.
void ocm_default_program(std::uint32_t entry);
const std::vector<ProgramRun>& program_runs();

// The model: an ordinary switch puts the DRAM controllers in use into
// self-refresh when block word 0x1c0 asks for it, applies the block's
// system PLL and mux words, reloads the DRAM timing and stores result 0; a
// standby switches to the standby clocks, sleeps standby_time while the
// block's cycle count runs on, stores wake_key and switches back.
struct ProgramModel {
  ps_t switch_time = 100 * kUs;  // the other processor's clock switch
  ps_t standby_time = 1000 * kMs;
  std::uint32_t wake_key = 0x40;
};
ProgramModel& program_model();
void program_model_run(std::uint32_t entry);  // what the default program does

}  // namespace chipsim
