// What the clock-switch and standby program meets on the chip beyond the
// clock and memory blocks of clkchip.h: the chip's other processor, which
// switches the system clock on a request posted into its message queue,
// the watchdog, and the real program image executed in the emulated core
// when the kernel calls into on-chip memory. Installed by chipsim::reset().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chipsim.h"

namespace chipsim {

// ---- the other processor. It lays the request and reply queue
// descriptors at reset (the program is the request queue's producer and
// the reply queue's consumer), takes a request when its doorbell rings and
// answers after switch_time, having put the request's system PLL and mux
// words into the clock generator.
struct OtherCpu {
  static constexpr std::uint32_t kRequestQueue = 0x60900, kReplyQueue = 0x60a00;
  static constexpr std::uint32_t kDoorbell[3] = {0x6e010, 0xee010, 0xfe010};
  // Descriptor words (offsets): ring base, size, read and write offsets,
  // posted, slot size and the consumer that the doorbell selects.
  static constexpr std::uint32_t kBase = 0x00, kSize = 0x04, kRead = 0x08, kWrite = 0x0c, kPosted = 0x14, kSlot = 0x18,
                                 kConsumer = 0x1c;
  static constexpr std::uint32_t kClockRequest = 0x20, kClockDone = 0x21;

  // How reset() lays the queues; change and call lay_queues() again.
  std::uint32_t request_ring = 0x60b00, reply_ring = 0x60c00;
  std::uint32_t ring_size = 0x100, slot = 16, consumer = 2;
  ps_t switch_time = 100 * kUs;
  bool answers = true;               // false: takes requests, never answers
  std::uint32_t reply = kClockDone;  // the reply word it sends

  struct Request {
    ps_t t;  // when its doorbell rang
    std::uint32_t code, pll, mux;
  };
  std::vector<Request> requests;  // every request taken, in order
  std::vector<int> doorbells;     // which doorbell each ring came to
  ps_t due = 0;                   // a rung doorbell is served then
  bool rung = false;

  void lay_queues();
};
OtherCpu& other_cpu();

// ---- the watchdog: a counter at 0x1fd00 and a control word at 0x1fd04.
// While control bit 0 is set the counter counts down at 27 MHz from any
// value of 2 or more and resets the chip when it runs out; with bit 0
// clear it holds what was written.
struct Watchdog {
  static constexpr std::uint32_t kCounter = 0x1fd00, kControl = 0x1fd04;
  std::uint32_t loaded = 0;  // the value last written
  ps_t loaded_at = 0;
  std::uint32_t control = 0;
  std::vector<ps_t> resets;  // when it reset the chip

  std::uint32_t counter() const;  // what 0x1fd00 reads now
  ps_t fires_at() const;          // when it resets the chip; ~0 never
};
Watchdog& watchdog_block();

// ---- the universal IR receivers (blocks 0 and 1 at 0x10800 and 0x10880,
// pulse memories at 0x11000 and 0x11400). Each block records a frame's
// pulse durations, in counts of half the system clock, into bank 0, bank 1
// or both; bit 7 of the status word (base + 0x04) selects the bank the
// pulse memory shows, base + 0x14 holds the counts (bank 0 in bits 0 to 7,
// bank 1 in bits 16 to 23). The status word's top byte holds event flags
// that a store of 1 clears: bits 29 to 31 a waiting frame (29 and 30 one
// to throw away), bits 24 and 25 a bank's readiness.
struct UirBlock {
  static constexpr std::uint32_t kBase[2] = {0x10800, 0x10880}, kSize = 0x80;
  static constexpr std::uint32_t kMemory[2] = {0x11000, 0x11400}, kMemorySize = 0x400;
  static constexpr std::uint32_t kStatus = 0x04, kCounts = 0x14, kFill0 = 0x1c, kFill1 = 0x20;
  std::array<std::uint32_t, kSize / 4> reg{};
  std::array<std::vector<std::uint32_t>, 2> bank;
  std::vector<std::uint32_t> status_writes;  // every store to the status word, as stored
};
UirBlock& uir_block(int b);
// Block b records a frame: bank 0 and bank 1 pulses (either may be empty;
// with both, bank1_first gives their order), their counts, the banks'
// full bits 22 and 23, the order bit 20 (bank 1 first) or 21, and bit 31.
void uir_record(int b, std::span<const std::uint32_t> bank0, std::span<const std::uint32_t> bank1 = {},
                bool bank1_first = false);

// ---- the program image executed in the emulated core. With the emulator
// on the build machine, the call into on-chip memory runs the 0x2c90
// bytes at 0x04000410 as the processor fetches them: registers and local
// RAM through the bus (the same models and log as the kernel's
// accesses), on-chip memory through the data cache, the caller's stack in
// DRAM. Time runs at one instruction per CPU clock cycle, Count at half
// of it. Monitors: no DRAM access while a controller is in or entering
// self-refresh, no fetch outside the image, the callee-saved registers,
// gp and sp as the caller left them, 0 in v0.
struct BinoutRun {
  enum Outcome { Returned, Reset, Faulted, Bounded };
  Outcome outcome = Returned;
  std::vector<std::string> violations;  // broken invariants, in order; empty when all held
  std::string error;                    // what ended a run that did not return
  std::uint64_t instructions = 0;
  ps_t start = 0, end = 0;
  std::uint32_t v0 = 0;
  std::array<std::uint32_t, 0x80> block{};  // the parameter block as the program returned it
  std::uint32_t stack_depth = 0;            // bytes below 0x60600 the program wrote
  int locked_lines[2] = {0, 0};             // fetch-and-lock cache ops: instruction, data
};

struct BinoutEmu {
  // Bound on the program's endless waits, in simulated time from its start.
  ps_t limit = 60000 * kMs;
  // Events at a time after the program's start (a key pressed, a frame
  // received, a pin changed), fired as the emulated time passes them.
  std::vector<std::pair<ps_t, std::function<void()>>> events;
  // Changes the image as the processor will fetch it (a fault on purpose).
  std::function<void(std::span<std::uint8_t> image)> patch;
  std::vector<BinoutRun> runs;
};
BinoutEmu& binout_emu();
// True when the build machine has the emulator, so that the kernel's call
// runs the real image; false: it runs the model (program_model_run).
bool binout_emulated();
// Runs the image in on-chip memory from entry in the emulated core.
void binout_emu_run(std::uint32_t entry);

}  // namespace chipsim
