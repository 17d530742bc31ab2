// The switching engine end to end against the simulated chip: the media
// engines' handshake, the borrowed memories, the parameter block as the
// program reads it, the wake sources of a standby, the interrupt windows
// and what every kind of switch leaves in the registers.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "clkpower_chip.h"

using namespace clkpower_test;
using chipsim::Access;
using chipsim::EngineMode;
using chipsim::kMs;
using chipsim::kUs;
using chipsim::now;
using chipsim::peek;
using chipsim::poke;
using Ops = std::vector<std::string>;

namespace {

// The parameter block lies inside the borrowed local RAM, at offset 0x600, and local RAM ends at
// 0x60900.
constexpr std::uint32_t kLocalRam = 0x60000, kLocalRamSize = 0x900;
constexpr std::uint32_t kBlock = 0x60600;
// The program's area covers on-chip offsets 0x410 to 0x309f. The entry point 0xa4000440 is the
// uncached address 0x30 bytes into it.
constexpr std::uint32_t kImage = 0x04000410, kImageSize = 0x2c90;
constexpr std::uint32_t kStandbyPll = 0x0100801f, kStandbyMux = 0x301;  // 18 MHz
// The pause word lies above the borrowed local RAM, so clearing and restoring that memory does not
// disturb a pause request.
constexpr std::uint32_t kPause = 0x619b4, kResume = 0xfe310;

// Call this after the chip is reset and its PLL registers are set up, since it copies the PLL 0
// and 2 words as they are at that moment. Other fields stay zero, which means no standby, no
// forced GPIO pins and no DRAM words.
freq_profile profile(std::uint32_t pll, std::uint32_t mux) {
  freq_profile p{};
  p.sys_pll = pll;
  p.mux = mux;
  // The PLL 0 and 2 words as the registers hold them: no PLL write.
  p.pll0_word = chipsim::clockgen().pll[0];
  p.pll2_word = chipsim::clockgen().pll[2];
  return p;
}

freq_profile standby_profile() {
  freq_profile p = profile(kStandbyPll, kStandbyMux);
  p.pll_select = 0x401;
  p.standby = 1;
  return p;
}

// Every argument of the standby writer, with values a test can change.
struct StandbyArgs {
  // The key starts at 1 so that a key cleared to 0 can be told from one left alone.
  std::uint32_t key = 1;
  std::uint32_t ir_keys[32] = {0xf708fb04, 0xf708fa05};
  std::uint32_t fip_keys[32] = {0x21, 0x22, 0x23};
  std::uint32_t cec = 0x1000, logical = 4, gpio = 0x00210001;
  std::uint32_t mask = WAKE_TIMER;
  // The count is 0x789abcdef with its low word equal to the last counter value, as
  // pelmox_get_cycles delivers it. The expiry 0x812345678 is 0x88888889 ticks later and needs a
  // carry into the high word.
  std::uint32_t lo = 0x89abcdef, hi = 7, last = 0x89abcdef;
  std::uint32_t exp_lo = 0x12345678, exp_hi = 8, actions = 0;
};

// Local RAM and the interrupt and lock state as the program found them.
struct Seen {
  // These values have to be taken while the program is being called: the engine gives local RAM
  // back and drops its lock before it returns. The -1 stays if the program was not called.
  std::vector<std::uint32_t> local;  // 0x60000 .. 0x608ff
  int mutexes = -1;
  std::uint32_t sysclk_before = 0;
  std::vector<std::uint32_t> acks;  // the engines' acknowledge words
};

// Each call into on-chip memory goes through a hook that first records what the program would find
// and then runs the program model. Tests compare that record, the access log and the chip's state
// after the call.
class Engine : public Chip {
 protected:
  void SetUp() override {
    // The base must come first, because it installs an empty program and would otherwise remove
    // the hook.
    Chip::SetUp();
    watch_the_program();
  }

  // A fresh chip and kernel for the next case of a table.
  void fresh() {
    // The program model keeps its settings here; the base fixture assigns a fresh one once per
    // test. Anything set on the chip or the board before this call is lost, so table tests call it
    // first.
    ksim::reset();
    chipsim::reset();
    watch_the_program();
  }

  void watch_the_program() {
    chipsim::set_watchdog(1000 * kMs);
    seen = Seen{};
    // The hook holds a pointer to this fixture. The next test's SetUp replaces it before anything
    // can call the program again.
    chipsim::set_ocm_program([this](std::uint32_t entry) {
      seen.local.clear();
      for (std::uint32_t off = 0; off < kLocalRamSize; off += 4) seen.local.push_back(peek(kLocalRam + off));
      seen.mutexes = ksim::mutexes_held();
      seen.sysclk_before = std::uint32_t(pelmox_get_sysclock());
      seen.acks.clear();
      for (const auto& e : chipsim::engines().engine) seen.acks.push_back(peek(e.ack));
      // This must come last: the model changes the clocks and stores the key into the block, and
      // the record is to show the state before that.
      chipsim::program_model_run(entry);
    });
  }

  int ordinary(const freq_profile& p) {
    // Every optional pointer is null and the wake mask is 0, so this also checks that an ordinary
    // switch needs none of them.
    return set_freq_profile(&p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  }

  int standby(const freq_profile& p, StandbyArgs& a) {
    return set_freq_profile(&p, &a.key, a.ir_keys, a.fip_keys, &a.cec, &a.logical, &a.gpio, a.mask, &a.lo, &a.hi,
                            &a.last, &a.exp_lo, &a.exp_hi, &a.actions);
  }

  // Takes an offset into the parameter block and finds it in the local RAM record: the wake mask
  // at 0x1a8 is byte 0x7a8 of local RAM, word 490. at() throws if the program has not run, since
  // the record is then empty.
  std::uint32_t word(std::uint32_t off) const { return seen.local.at((BINOUT_PARAMS_PHYS - kLocalRam + off) / 4); }

  Seen seen;
};

// Index of the first logged access that satisfies pred, from from on.
template <class Pred>
std::size_t find_access(Pred pred, std::size_t from = 0) {
  const auto& log = chipsim::log();
  for (std::size_t i = from; i < log.size(); ++i)
    if (pred(log[i])) return i;
  // A miss gives the size of the log, which is past the last valid index. Callers compare it with
  // ASSERT_LT before they use it to index.
  return log.size();
}

std::size_t call_index() {
  // With no call in the log this is the log's size, and ops_at then puts everything into its first
  // half.
  return find_access([](const Access& a) { return a.kind == Access::Call; });
}

std::size_t write_index(std::uint32_t addr, std::uint32_t value, std::size_t from = 0) {
  // Address and value must both match, so a store of another value to the same register counts as
  // not found.
  return find_access([&](const Access& a) { return a.is_write() && a.addr == addr && a.value == value; }, from);
}

// The accesses to the given registers, in the compact form, split at the
// call into the program: before it, and after it.
std::pair<Ops, Ops> ops_at(const std::set<std::uint32_t>& regs) {
  std::pair<Ops, Ops> out;
  std::size_t call = call_index();
  const auto& log = chipsim::log();
  for (std::size_t i = 0; i < log.size(); ++i)
    if ((log[i].is_read() || log[i].is_write()) && regs.count(log[i].addr))
      (i < call ? out.first : out.second).push_back(op(log[i]));
  return out;
}

// Time from the logged access i to the next one that is not a counter read.
chipsim::ps_t gap_after(std::size_t i) {
  const auto& log = chipsim::log();
  std::size_t j = find_access(
      [](const Access& a) { return (a.is_read() || a.is_write()) && a.addr != chipsim::kXtalCounter; }, i + 1);
  // The gap runs over syncs and counter reads, so a polled wait appears as one interval. If no
  // access follows, the result is 0: a lower bound then fails and an upper bound passes.
  return j < log.size() ? log[j].t - log[i].t : 0;
}

TEST_F(Engine, OrdinarySwitchAppliesTheProfileAndGivesEverythingBack) {
  // Each word carries its own offset, so a restore that shifts or swaps words is noticed as well
  // as one that loses them.
  for (std::uint32_t i = 0; i < 0x900; i += 4) poke(0x60000 + i, 0x5a000000 | i);
  // The pattern covers exactly the bytes the program's copy overwrites, 0x410 to 0x309f. The
  // comparison after the switch takes in the whole on-chip memory, so a store outside that area
  // would show too.
  for (std::uint32_t i = 0x410; i < 0x30a0; ++i) chipsim::ocm_memory()[i] = std::uint8_t(i * 7);
  std::vector<std::uint8_t> ocm_before(chipsim::ocm_memory().begin(), chipsim::ocm_memory().end());

  freq_profile p = profile(kStandbyPll, kStandbyMux);
  EXPECT_EQ(ordinary(p), 0);

  EXPECT_EQ(pelmox_get_sysclock(), 18000000ul) << "the switch shows in the clocks";
  ASSERT_EQ(chipsim::program_runs().size(), 1u);
  const chipsim::ProgramRun& run = chipsim::program_runs()[0];
  // The entry is given as an uncached address, 0x30 bytes after the start of the copied image.
  EXPECT_EQ(run.entry, 0xa4000440u);
  EXPECT_TRUE(run.irqs_off);
  EXPECT_TRUE(std::equal(run.image.begin(), run.image.end(), binout)) << "the program ran from a fresh copy";
  EXPECT_EQ(seen.mutexes, 1) << "one switch at a time";
  EXPECT_EQ(ksim::mutexes_held(), 0);
  EXPECT_FALSE(ksim::irqs_disabled());

  for (std::uint32_t i = 0; i < 0x900; i += 4) ASSERT_EQ(peek(0x60000 + i), 0x5a000000u | i) << std::hex << i;
  EXPECT_TRUE(std::equal(ocm_before.begin(), ocm_before.end(), chipsim::ocm_memory().begin()));
  // Any time-out of the pause handshake would leave a message in the kernel log.
  EXPECT_EQ(ksim::log(), "");
}

TEST_F(Engine, StandbyArmsTheSourcesAndReturnsTheKey) {
  chipsim::program_model().wake_key = 0xf708fb04;
  freq_profile p = standby_profile();
  StandbyArgs a;
  a.mask = WAKE_IR | WAKE_FIP | WAKE_CEC;
  a.gpio = 0;
  a.exp_lo = a.exp_hi = 0;
  // The count is taken from the kernel here, not from the defaults, so that the value returned
  // after the standby can be read as seconds since the reset.
  pelmox_get_cycles(&a.lo, &a.hi, &a.last);
  EXPECT_EQ(standby(p, a), 0);
  EXPECT_EQ(a.key, 0xf708fb04u);
  // An ordinary switch and a standby both reach the program at the old 198 MHz. Changing the
  // system clock is the program's work, done from on-chip memory.
  EXPECT_EQ(seen.sysclk_before, 198000000u) << "the program switches, not the engine";
  EXPECT_EQ(pelmox_get_sysclock(), 198000000ul) << "the old clocks are back";
  EXPECT_EQ(word(0xa4), 0xf708fb04u);
  // The 32 remote control keys take 0x80 bytes from 0xa4, so the panel keys start at 0x124.
  EXPECT_EQ(word(0x124), 0x21u);
  EXPECT_EQ(word(0x1a8), a.mask);
  EXPECT_NEAR(double(std::uint64_t(a.hi) << 32 | a.lo) / 27e6, 1.1, 0.2) << "the count ran on through the standby";
}

TEST_F(Engine, UndefinedRecordClearsTheKeyAndTouchesNothing) {
  freq_profile p = standby_profile();
  // A system PLL word of 0 marks a record as undefined. The engine must notice that before it
  // takes the lock, samples a heartbeat or reads a register, which is why even the access log has
  // to be empty.
  p.sys_pll = 0;
  StandbyArgs a;
  a.key = 0x1234;
  EXPECT_EQ(standby(p, a), -EINVAL);
  EXPECT_EQ(a.key, 0u);
  EXPECT_TRUE(chipsim::log().empty());
  EXPECT_TRUE(chipsim::program_runs().empty());
  EXPECT_TRUE(chipsim::engines().pauses.empty());
  EXPECT_EQ(ksim::mutexes_held(), 0);
  EXPECT_EQ(a.lo, 0x89abcdefu) << "the cycle words are not touched";
}

TEST_F(Engine, KeyPointerIsOptionalAndAnOrdinarySwitchReturnsKeyZero) {
  freq_profile p = profile(kStandbyPll, kStandbyMux);
  // The value 5 must be overwritten with the program's key word. That word is 0 for an ordinary
  // switch, as there is no wake source to report.
  std::uint32_t key = 5;
  EXPECT_EQ(set_freq_profile(&p, &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(key, 0u) << "what the program stored";

  StandbyArgs a;
  freq_profile sb = standby_profile();
  EXPECT_EQ(set_freq_profile(&sb, nullptr, a.ir_keys, a.fip_keys, &a.cec, &a.logical, &a.gpio, a.mask, &a.lo, &a.hi,
                             &a.last, &a.exp_lo, &a.exp_hi, &a.actions),
            0);
  EXPECT_EQ(chipsim::program_runs().size(), 2u);
  // Local RAM was all zero after the reset. If the block were left behind, the key the standby
  // ended with would still be here.
  EXPECT_EQ(peek(kBlock + 0x1a4), 0u) << "local RAM given back";
}

// ---- the media engines' pause handshake

struct HandshakeCase {
  const char* what;
  // The table order of the engines, from MPEG0 at index 0 to IPU at index 7.
  std::array<EngineMode, 8> modes;
  // The exact kernel log expected, one line per engine that timed out, in the order in which they
  // were asked.
  const char* messages;
};

constexpr auto kStop = EngineMode::Stopped, kAlive = EngineMode::Alive;
constexpr auto kNoPause = EngineMode::NoPauseAck, kNoResume = EngineMode::NoResumeAck;

TEST_F(Engine, PauseHandshakeAsksOnlyTheAliveEnginesWithinOneSharedBudget) {
  const HandshakeCase kCases[] = {
      {"all stopped", {kStop, kStop, kStop, kStop, kStop, kStop, kStop, kStop}, ""},
      {"all alive", {kAlive, kAlive, kAlive, kAlive, kAlive, kAlive, kAlive, kAlive}, ""},
      {"two alive", {kStop, kAlive, kStop, kStop, kStop, kStop, kAlive, kStop}, ""},
      {"two never pause",
       {kNoPause, kAlive, kStop, kAlive, kStop, kStop, kStop, kNoPause},
       "Wait for MPEG0 timeout (suspend).\nWait for IPU timeout (suspend).\n"},
      {"two never resume",
       {kAlive, kStop, kAlive, kNoResume, kAlive, kNoResume, kStop, kAlive},
       "Wait for DEMUX0 timeout (resume).\nWait for AUDIO1 timeout (resume).\n"},
  };
  for (const HandshakeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    auto& eng = chipsim::engines();
    // Modes are set after fresh(), as the chip reset puts the engines back to their defaults.
    for (int i = 0; i < 8; ++i) eng.engine[i].mode = c.modes[i];
    chipsim::ps_t t0 = now();
    EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);
    EXPECT_EQ(ksim::log(), c.messages);

    // Heartbeats sampled twice, 50 ms apart, before the pause request.
    std::size_t first = find_access([&](const Access& a) { return a.addr == eng.engine[0].heartbeat; });
    std::size_t second = find_access([&](const Access& a) { return a.addr == eng.engine[0].heartbeat; }, first + 1);
    std::size_t pause = write_index(kPause, 1), resume = write_index(kPause, 0);
    std::size_t kick = write_index(kResume, 0xf), call = call_index();
    ASSERT_LT(second, pause);
    ASSERT_LT(pause, call);
    ASSERT_LT(call, resume);
    ASSERT_EQ(kick, resume + 3) << "pause word 0, two syncs, then the resume register";
    const auto& log = chipsim::log();
    // The first heartbeat read comes one access time after the call, so the engine touches no
    // register and waits for nothing before it.
    EXPECT_EQ(log[first].t, t0 + chipsim::timing().access);
    EXPECT_GE(log[second].t - log[first].t, 50 * kMs);
    EXPECT_LT(log[second].t - log[first].t, 50 * kMs + 10 * kUs);
    EXPECT_EQ(log[pause + 1].kind, Access::Sync);
    EXPECT_EQ(log[pause + 2].kind, Access::Sync) << "two syncs after the pause request";
    EXPECT_EQ(log[kick + 1].kind, Access::Sync);
    EXPECT_EQ(log[kick + 2].kind, Access::Sync) << "two syncs after the resume request";

    // Which acknowledge words were asked, in which order, and for how long.
    auto asked = [&](std::size_t from, std::size_t to) {
      // Polling reads the same acknowledge word many times. Repeats in a row are folded into one
      // name, which leaves the order in which the engines were waited for.
      std::vector<std::string> names;
      for (std::size_t i = from; i < to; ++i)
        for (const auto& e : eng.engine)
          if (log[i].is_read() && log[i].addr == e.ack && (names.empty() || names.back() != e.name))
            names.push_back(e.name);
      return names;
    };
    std::vector<std::string> alive, reversed;
    // Engines that refuse one half of the handshake have a moving heartbeat, so they belong to the
    // list. An engine that ignored the pause is still asked after the resume.
    for (int i = 0; i < 8; ++i)
      if (c.modes[i] != kStop) alive.push_back(eng.engine[i].name);
    reversed.assign(alive.rbegin(), alive.rend());
    EXPECT_EQ(asked(pause, call), alive) << "table order";
    EXPECT_EQ(asked(kick, log.size()), reversed) << "IPU first";

    // The first access to local RAM marks the end of the suspend phase, since the engine borrows
    // that memory once the waiting is over.
    std::size_t borrow = find_access([](const Access& a) { return a.addr == kLocalRam; });
    chipsim::ps_t suspend_wait = log[borrow].t - log[pause].t;
    chipsim::ps_t resume_wait = now() - log[kick].t;
    bool never_pause = std::string(c.messages).find("suspend") != std::string::npos;
    bool never_resume = std::string(c.messages).find("resume") != std::string::npos;
    // Two engines stay silent in each of the time-out cases. With 50 ms for each the wait would
    // take about 100 ms; less than 51 ms shows that they share one budget.
    if (never_pause) {
      EXPECT_GE(suspend_wait, 50 * kMs);
      EXPECT_LT(suspend_wait, 51 * kMs) << "one budget for all engines";
    } else {
      EXPECT_LT(suspend_wait, 1 * kMs);
    }
    if (never_resume) {
      EXPECT_GE(resume_wait, 50 * kMs);
      EXPECT_LT(resume_wait, 51 * kMs);
    } else {
      EXPECT_LT(resume_wait, 1 * kMs);
    }

    // Paused from the request until after the program returned.
    for (int i = 0; i < 8; ++i)
      if (c.modes[i] == kAlive || c.modes[i] == kNoResume) {
        EXPECT_EQ(seen.acks[i], 1u) << eng.engine[i].name;
      }
    ASSERT_EQ(eng.pauses.size(), 1u);
    // The pause has to enclose the whole run: an engine working while the program changes clocks
    // and DRAM state would lose its memory underneath it.
    EXPECT_LT(eng.pauses[0].requested, chipsim::program_runs().at(0).start);
    EXPECT_GT(eng.pauses[0].resumed, chipsim::program_runs().at(0).end);
  }
}

// ---- the parameter block and local RAM as the program finds them

struct BlockCase {
  const char* what;
  bool standby, null_args, ir_board, fip_board, expiry_hi_null;
};

TEST_F(Engine, ParameterBlockHoldsExactlyWhatTheProgramReads) {
  constexpr BlockCase kCases[] = {
      {"standby, every argument", true, false, true, true, false},
      {"ordinary switch", false, true, true, true, false},
      {"board without IR or panel", true, false, false, false, false},
      {"expiry without its high word", true, false, true, true, true},
  };
  for (const BlockCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    chipsim::board().ir = c.ir_board;
    chipsim::board().fip = c.fip_board;
    // Local RAM is filled with a pattern first. The program must find zeros outside the block, so
    // memory that was saved but not cleared would be caught, and the same pattern must be back at
    // the end.
    for (std::uint32_t off = 0; off < kLocalRamSize; off += 4) poke(kLocalRam + off, 0xa5a50000 | off);

    freq_profile p = c.standby ? standby_profile() : profile(kStandbyPll, kStandbyMux);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i) p.dram_cfg[k][i] = 0x100u * k + i + 1;
    for (int i = 0; i < 8; ++i) p.dram_t1[1][i] = 0x200u + i;
    p.dram_t2[0][4] = 0x300;
    p.gpio_mask = 0;
    p.name = 0x12345678;  // copied as it stands
    StandbyArgs a;
    a.actions = ACTION_DDR3;
    a.mask = WAKE_TIMER | WAKE_GPIO;
    int ret;
    if (c.null_args) {
      ret = ordinary(p);
    } else {
      ret = set_freq_profile(&p, &a.key, a.ir_keys, a.fip_keys, &a.cec, &a.logical, &a.gpio, a.mask, &a.lo, &a.hi,
                             &a.last, &a.exp_lo, c.expiry_hi_null ? nullptr : &a.exp_hi, &a.actions);
    }
    EXPECT_EQ(ret, 0);

    // The expected block starts as zeros and gets just what the engine has to fill in. The key
    // word stays 0 although a.key starts at 1: the caller's old key is not handed to the program.
    binout_params want{};
    std::memcpy(&want.profile, &p, sizeof p);
    // Self-refresh is requested for both kinds of switch, the ordinary one included.
    want.dram_sr = 1;
    if (!c.null_args) {
      // A board without the receiver or the panel gets no key table, even though the caller passes
      // one.
      if (c.ir_board) std::copy(std::begin(a.ir_keys), std::end(a.ir_keys), want.ir_keys);
      if (c.fip_board) std::copy(std::begin(a.fip_keys), std::end(a.fip_keys), want.fip_keys);
      want.wake_mask = a.mask;
      want.cycles_lo = 0x89abcdef;
      want.cycles_hi = 7;
      want.cycle_last = 0x89abcdef;
      want.cec_addr = a.cec;
      want.cec_logical_addr = a.logical;
      want.gpio_wake = a.gpio;  // no pin is an output: bit 0 stays
      // The expiry is taken as a pair. When the high word's pointer is null, the low word is left
      // out as well, or half an expiry time would reach the program.
      if (!c.expiry_hi_null) {
        want.expiry_lo = a.exp_lo;
        want.expiry_hi = a.exp_hi;
      }
      want.actions = a.actions;
    }
    if (!c.standby) want.cycles_lo = want.cycles_hi = want.cycle_last = 0;
    std::uint32_t want_words[BINOUT_PARAMS_SIZE / 4];
    std::memcpy(want_words, &want, sizeof want);
    ASSERT_EQ(seen.local.size(), kLocalRamSize / 4);
    for (std::uint32_t off = 0; off < kLocalRamSize; off += 4) {
      std::uint32_t phys = kLocalRam + off;
      // Every word of the borrowed memory is compared, in the block and around it, so a stray
      // store next to the block fails as well.
      bool in_block = phys >= kBlock && phys < kBlock + BINOUT_PARAMS_SIZE;
      EXPECT_EQ(seen.local[off / 4], in_block ? want_words[(phys - kBlock) / 4] : 0u)
          << "local RAM 0x" << std::hex << phys;
    }
    for (std::uint32_t off = 0; off < kLocalRamSize; off += 4)
      ASSERT_EQ(peek(kLocalRam + off), 0xa5a50000 | off) << "local RAM given back, 0x" << std::hex << off;
  }
}

struct GpioWakeCase {
  const char* what;
  std::uint32_t output_pin;  // made an output before the switch; 32: none
  std::uint32_t forced;      // the record's GPIO mask
  std::uint32_t want;
};

TEST_F(Engine, GpioWakeMaskLosesPinZeroWhileAnyPinIsAnOutput) {
  constexpr GpioWakeCase kCases[] = {
      {"no output", 32, 0, 0x00210021},
      {"bank 0 output", 5, 0, 0x00210020},
      {"bank 1 output only", 17, 0, 0x00210020},
      {"forced by the record", 32, 0x00400000, 0x00210020},
  };
  for (const GpioWakeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    // Pin 32 does not exist and stands for leaving all pins as inputs. Writing a pin turns it into
    // an output, and one output in either bank is enough to drop bit 0 from the wake mask.
    if (c.output_pin < 32) qd42xx_gpio_write(c.output_pin, 1);
    freq_profile p = standby_profile();
    // The record's own mask turns pin 22 into an output before the wake mask is worked out, so it
    // has the same effect as an output that was there already.
    p.gpio_mask = c.forced;
    StandbyArgs a;
    a.gpio = 0x00210021;
    a.mask = WAKE_GPIO | WAKE_TIMER;
    EXPECT_EQ(standby(p, a), 0);
    // Bit 0 alone is dropped. Bit 5 stays in the mask even in the case where pin 5 itself is the
    // output.
    EXPECT_EQ(word(0x1bc), c.want);
  }
}

// ---- on-chip memory, the program's copy and the caches

TEST_F(Engine, CachesAreWrittenBackBeforeTheSaveAndAfterTheCopy) {
  for (std::uint32_t i = 0; i < chipsim::Ocm::kSize; ++i) chipsim::ocm_memory()[i] = std::uint8_t(i * 13 + 1);
  // Kernel data over the program's area still sits in a dirty line: written
  // back after the copy, it would land on the fresh program.
  chipsim::cpu_store(0x84000500, 0xdeadbeef, 4);
  // Two dirty lines, one near the start and one near the end of the area, which stops at 0x30a0. A
  // write-back that covers part of the range would miss one of them.
  chipsim::cpu_store(0x84003080, 0xfeedf00d, 4);
  // The memory does not hold the two dirty words yet, so they are patched into the expected copy
  // by hand, low byte first.
  std::vector<std::uint8_t> want(chipsim::ocm_memory().begin(), chipsim::ocm_memory().end());
  std::memcpy(&want[0x500], "\xef\xbe\xad\xde", 4);
  std::memcpy(&want[0x3080], "\x0d\xf0\xed\xfe", 4);

  EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);

  const chipsim::ProgramRun& run = chipsim::program_runs().at(0);
  ASSERT_EQ(run.image.size(), kImageSize);
  EXPECT_TRUE(std::equal(run.image.begin(), run.image.end(), binout)) << "the program arrived clean";
  EXPECT_TRUE(std::equal(want.begin(), want.end(), chipsim::ocm_memory().begin()))
      << "the kernel's data, its dirty lines included, is back";
  EXPECT_EQ(chipsim::dirty_lines(), 0u);

  // Write-back before the first uncached load of the area, after the last
  // store of the program and before the call, and after the call.
  auto in_image = [](const Access& a) { return a.addr >= kImage && a.addr < kImage + kImageSize; };
  auto flush = [](const Access& a) { return a.kind == Access::CacheFlush; };
  const auto& log = chipsim::log();
  std::size_t first_save = find_access([&](const Access& a) { return a.is_read() && in_image(a); });
  std::size_t first_copy = find_access([&](const Access& a) { return a.is_write() && in_image(a); });
  std::size_t call = call_index();
  std::size_t last_copy = first_copy;
  // The copy's last store is the one to look behind: a flush halfway through the copy would not
  // count.
  for (std::size_t i = first_copy; i < call; ++i)
    if (log[i].is_write() && in_image(log[i])) last_copy = i;
  std::size_t restore = find_access([&](const Access& a) { return a.is_write() && in_image(a); }, call);
  ASSERT_LT(restore, log.size());

  std::size_t pause = write_index(kPause, 1);
  // The search starts at the pause request. Without this write-back the uncached save would read
  // old memory and the dirty words would be lost.
  std::size_t before = find_access(flush, pause);
  EXPECT_LT(before, first_save);
  // The sync lets earlier stores finish before the caches are written back; the same pair is
  // checked at each of the flushes.
  EXPECT_EQ(log[before - 1].kind, Access::Sync);
  std::size_t after = find_access(flush, last_copy);
  EXPECT_LT(after, call);
  EXPECT_EQ(log[after - 1].kind, Access::Sync);
  // Lines the program left dirty must go out before the restore. Written back later, they would
  // land on the kernel's data that has just been put back.
  EXPECT_LT(find_access(flush, call), restore);
  EXPECT_EQ(log[call - 1].kind, Access::CacheFlush);
  EXPECT_EQ(log[call - 2].kind, Access::Sync);
  EXPECT_EQ(log[find_access(flush, call) - 1].kind, Access::Sync) << "after the program's own accesses";
  EXPECT_EQ(std::count_if(log.begin(), log.end(), flush), 4) << "before, after the copy, around the call";

  // Every word of the area: saved, then the program's words stored.
  std::size_t saves = 0, copies = 0;
  for (std::size_t i = 0; i < call; ++i) {
    saves += log[i].is_read() && in_image(log[i]);
    copies += log[i].is_write() && in_image(log[i]);
  }
  // The area has 0x2c90 / 4 = 2852 words. Equality also rules out words copied twice and a read
  // back of the copy before the call.
  EXPECT_EQ(saves, kImageSize / 4);
  EXPECT_EQ(copies, kImageSize / 4);
}

// ---- interrupts

// Indices of the first and last access logged with interrupts off.
std::pair<std::size_t, std::size_t> irq_off_window() {
  const auto& log = chipsim::log();
  std::size_t first = log.size(), last = 0;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].irqs_off) {
      first = std::min(first, i);
      last = i;
    }
  // If no entry had interrupts off, first is the log's size and last is 0. Callers have to check
  // first before they use the pair.
  return {first, last};
}

TEST_F(Engine, InterruptsAreOffFromAfterTheBlockUntilTheMemoriesAreBack) {
  for (bool standby_kind : {false, true}) {
    SCOPED_TRACE(standby_kind ? "standby" : "ordinary switch");
    fresh();
    // With living engines the resume involves real polling, so the check that it runs with
    // interrupts on has something to look at.
    chipsim::engines().set_all(EngineMode::Alive);
    StandbyArgs a;
    a.mask = WAKE_IR | WAKE_CEC | WAKE_TIMER;
    if (standby_kind)
      EXPECT_EQ(standby(standby_profile(), a), 0);
    else
      EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);
    EXPECT_FALSE(ksim::irqs_disabled()) << "the caller's state is back";

    const auto& log = chipsim::log();
    auto [first, last] = irq_off_window();
    ASSERT_LT(first, log.size());
    // The window's ends alone would not show a gap in which interrupts were on for a moment, so
    // each entry in between is checked.
    for (std::size_t i = first; i <= last; ++i) ASSERT_TRUE(log[i].irqs_off) << i;
    // Before: the block's last word, the wake mask.
    EXPECT_EQ(op(log[first - 2]), standby_kind ? "W 607a8 51" : "W 607a8 0");
    EXPECT_EQ(log[first - 1].kind, Access::Sync);
    EXPECT_FALSE(log[first - 1].irqs_off);
    // Then the cycle words of a standby, or at once the sync before the call.
    if (standby_kind)
      EXPECT_EQ(op(log[first]), "W 607ac 89abcdef");
    else
      EXPECT_EQ(log[first].kind, Access::Sync);
    // The last: the sync after the memories came back.
    EXPECT_EQ(log[last].kind, Access::Sync);
    // 0x0400309c is the last word of the program's area, so the restore is complete. Its value is
    // not part of this test, hence the comparison of the prefix.
    EXPECT_EQ(op(log[last - 1]).rfind("W 400309c ", 0), 0u) << op(log[last - 1]);
    EXPECT_EQ(op(log[last + 1]), "W 619b4 0") << "the resume runs with interrupts on again";
    EXPECT_TRUE(chipsim::program_runs().at(0).irqs_off);
    // The wake sources and clock domains lie inside.
    if (standby_kind) {
      // 0x10518 belongs to the infrared unit. Its opening and closing stores both fall inside the
      // window, so a source cannot be half set up when an interrupt arrives.
      EXPECT_GT(write_index(0x10518, 0x1f0c3b10), first);
      EXPECT_LT(write_index(0x10518, 0x2a11), last);
    }
  }
}

TEST_F(Engine, StandbyWriterKeepsInterruptsOffThroughout) {
  chipsim::engines().set_all(EngineMode::Alive);
  StandbyArgs a;
  a.mask = WAKE_FIP | WAKE_TIMER;
  freq_profile p = standby_profile();
  // The lock comes first, because mutex_lock may sleep and must not be called with interrupts off.
  // Both are released in the opposite order.
  mutex_lock(&freq_mutex);
  unsigned long flags = __local_irq_save();
  EXPECT_EQ(__set_freq_profile(&p, &a.key, a.ir_keys, a.fip_keys, &a.cec, &a.logical, &a.gpio, a.mask, &a.lo, &a.hi,
                               &a.last, &a.exp_lo, &a.exp_hi, &a.actions),
            0);
  EXPECT_TRUE(ksim::irqs_disabled()) << "the writer's own state is kept";
  __local_irq_restore(flags);
  mutex_unlock(&freq_mutex);
  // The lock count is 1, the caller's own. This form does not take freq_mutex a second time, which
  // would block for good.
  EXPECT_EQ(seen.mutexes, 1);
  // The loop's a is a log entry and hides the arguments of the same name; the key check after the
  // loop refers to the arguments again.
  for (const Access& a : chipsim::log()) ASSERT_TRUE(a.irqs_off) << op(a);
  // No panel key is pressed, so the standby ends on the timer, which reports 0x40.
  EXPECT_EQ(a.key, 0x40u);
}

// ---- PLL words

struct PllCase {
  const char* what;
  std::uint32_t pll0, pll2;
  Ops before, after;
};

// PLL 2 at 0x10010 is compared and written before PLL 0 at 0x10000, and the way back runs PLL 0
// first. A word that was equal is read once and gets no store on either side of the call.
TEST_F(Engine, PllWordsAreWrittenOnlyWhenTheyDifferAndPutBackInReverse) {
  const PllCase kCases[] = {
      {"equal", 0x01000056, 0x01000013, {"R 10010 1000013", "R 10000 1000056"}, {}},
      {"both differ",
       0x01010060,
       0x01000020,
       {"R 10010 1000013", "W 10010 1000020", "R 10000 1000056", "W 10000 1010060"},
       {"W 10000 1000056", "W 10010 1000013"}},
      {"PLL 0 differs",
       0x01010060,
       0x01000013,
       {"R 10010 1000013", "R 10000 1000056", "W 10000 1010060"},
       {"W 10000 1000056"}},
      {"PLL 2 differs",
       0x01000056,
       0x01000020,
       {"R 10010 1000013", "W 10010 1000020", "R 10000 1000056"},
       {"W 10010 1000013"}},
  };
  for (const PllCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    freq_profile p = profile(kStandbyPll, kStandbyMux);
    p.pll0_word = c.pll0;
    p.pll2_word = c.pll2;
    EXPECT_EQ(ordinary(p), 0);
    auto [before, after] = ops_at({0x10000, 0x10010});
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    // Whatever the record asked for, the registers end with their reset words: these two PLLs are
    // changed for the length of the switch and no longer.
    EXPECT_EQ(chipsim::clockgen().pll[0], 0x01000056u);
    EXPECT_EQ(chipsim::clockgen().pll[2], 0x01000013u);
    // 10 us after every PLL write (after the last one the MACs' settling
    // wait follows at once)
    const auto& log = chipsim::log();
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i].is_write() && (log[i].addr == 0x10000 || log[i].addr == 0x10010)) {
        // Counter reads are skipped when the gap is measured, so the settling wait shows as the
        // time to the next real access. The upper bound holds before the call alone, as other
        // waits may follow after it.
        EXPECT_GE(gap_after(i), 10 * kUs) << op(log[i]);
        if (i < call_index()) {
          EXPECT_LT(gap_after(i), 12 * kUs) << op(log[i]);
        }
      }
  }
}

// ---- GPIO preset and restore, bank by bank

struct GpioCase {
  const char* what;
  std::uint32_t data0, dir0, data1, dir1;  // masked stores that set the banks up
  std::uint32_t mask;
  std::uint16_t values[2];
  Ops before, after;
  std::vector<std::pair<int, int>> levels;  // pin and level (-1: input) afterwards
};

// Outputs are forced as mask << 16 | (value & mask). For bank 1 the values 0xffe0 under the mask
// 0x30 give 0x20, and the store is 0x00300020. On the way back, bank 0 drives its old outputs
// first, 0x000c0004, and then all 16 directions are restored with 0xffff000c. Data goes before
// direction each time, so no pin drives a wrong level in between.
TEST_F(Engine, GpioPresetForcesTheRecordsPinsAndRestoresOnlyBanksThatHadOutputs) {
  const GpioCase kCases[] = {
      {"bank 0 had outputs",
       0x000c0004,  // pins 2 (high) and 3 (low) are outputs
       0x000c000c,
       0,
       0,
       0x00300030,        // pins 4, 5 and 20, 21
       {0x0010, 0xffe0},  // pin 4 high, 5 low; 21 high, 20 low (unselected bits ignored)
       {"R 10500 c", "R 2710c 0", "R 10504 fff7", "R 27110 ffff",  // saved: inputs float high
        "W 10504 300010", "W 10500 300030", "W 27110 300020", "W 2710c 300030", "R 10500 3c"},  // the wake mask's check
       {"W 10504 c0004", "W 10500 ffff000c"},
       {{2, 1}, {3, 0}, {4, -1}, {5, -1}, {20, 0}, {21, 1}, {22, -1}}},
      {"bank 1 had outputs",
       0,
       0,
       0x00060002,  // pins 17 (high) and 18 (low) are outputs
       0x00060006,
       0x00010003,  // pins 0, 1 and 16
       {0x0002, 0x0001},
       {"R 10500 0", "R 2710c 6", "R 10504 ffff", "R 27110 fffb", "W 10504 30002", "W 10500 30003", "W 27110 10001",
        "W 2710c 10001", "R 10500 3"},
       {"W 27110 60002", "W 2710c ffff0006"},
       {{0, 0}, {1, 1}, {16, -1}, {17, 1}, {18, 0}}},
  };
  for (const GpioCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    // A zero direction word means that the bank is left as it is after the reset, with inputs
    // only.
    if (c.dir0) {
      gbus_write_uint32(0, 0x10504, c.data0);
      gbus_write_uint32(0, 0x10500, c.dir0);
    }
    if (c.dir1) {
      gbus_write_uint32(0, 0x27110, c.data1);
      gbus_write_uint32(0, 0x2710c, c.dir1);
    }
    // The set-up stores go to the same registers the test compares, so they are dropped from the
    // log first.
    chipsim::clear_log();

    freq_profile p = standby_profile();
    p.gpio_mask = c.mask;
    p.gpio_value[0] = c.values[0];
    p.gpio_value[1] = c.values[1];
    StandbyArgs a;
    a.mask = WAKE_GPIO | WAKE_TIMER;
    EXPECT_EQ(standby(p, a), 0);

    auto [before, after] = ops_at({0x10500, 0x10504, 0x2710c, 0x27110});
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after) << "a bank that had no output keeps the forced pins";
    // The levels show the consequence for the pins: a bank with earlier outputs gets its forced
    // pins back as inputs, while in the other bank they keep driving the record's levels.
    for (auto [pin, level] : c.levels) EXPECT_EQ(chipsim::gpio_output_level(pin), level) << "pin " << pin;
  }
}

TEST_F(Engine, RecordWithoutGpioMaskLeavesTheBanksAlone) {
  // Pin 0 is an output here, so there would be something to save and restore. With an empty mask
  // the engine must not even read the banks.
  gbus_write_uint32(0, 0x10500, 0x00010001);
  chipsim::clear_log();
  EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);
  auto [before, after] = ops_at({0x10500, 0x10504, 0x2710c, 0x27110});
  EXPECT_TRUE(before.empty());
  EXPECT_TRUE(after.empty());
}

// ---- what differs between an ordinary switch and a standby

constexpr std::uint32_t kEthRegs[] = {0x2607e, 0x2607f, 0x2687e, 0x2687f};

std::set<std::uint32_t> clock_domains() {
  std::set<std::uint32_t> s;
  for (int i = 0; i < 12; ++i) s.insert(0x10084 + 8 * i);
  return s;
}

TEST_F(Engine, OrdinarySwitchHoldsTheMacsAndArmsNothing) {
  // Bit 0 of this register decides whether a MAC takes part; 0x11 has it set along with another
  // bit and must count as well.
  chipsim::eth(0).reg[4] = 1;
  chipsim::eth(1).reg[4] = 0x11;  // bit 0 counts
  EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);
  auto [before, after] = ops_at({std::begin(kEthRegs), std::end(kEthRegs)});
  EXPECT_EQ(before, (Ops{"w 2607e 1", "w 2687e 1"}));
  // Each MAC's hold byte is cleared before its event byte is read, and one MAC is finished before
  // the next begins.
  EXPECT_EQ(after, (Ops{"w 2607e 0", "r 2607f 0", "w 2687e 0", "r 2687f 0"}));
  auto domains = ops_at(clock_domains());
  EXPECT_TRUE(domains.first.empty() && domains.second.empty());
  // One register of each wake source unit: an ordinary switch must not open any of them.
  for (std::uint32_t reg : {0x10518u, 0x10800u, 0x10880u, 0x10558u, 0x11800u}) {
    auto unit = ops_at({reg});
    EXPECT_TRUE(unit.first.empty() && unit.second.empty()) << std::hex << reg;
  }
}

TEST_F(Engine, StandbyHoldsTheClockDomainsAndNeverSuspendsTheMacs) {
  // The MAC is enabled, so the absence of Ethernet accesses comes from the kind of switch and the
  // wake mask and not from an idle MAC.
  chipsim::eth(0).reg[4] = 1;
  // Domain 3 starts as 0x301, with bit 0 set already. It has to come back as 0x301, which a close
  // that simply clears bit 0 would get wrong.
  for (int i = 0; i < 12; ++i) poke(0x10084 + 8 * i, 0x100u * i + (i == 3));
  StandbyArgs a;
  EXPECT_EQ(standby(standby_profile(), a), 0);
  auto eth = ops_at({std::begin(kEthRegs), std::end(kEthRegs)});
  EXPECT_TRUE(eth.first.empty() && eth.second.empty()) << "no Ethernet wake asked";

  Ops before, after;
  for (int i = 0; i < 12; ++i) {
    char r[32], w[32];
    std::uint32_t v = 0x100u * i + (i == 3);
    std::snprintf(r, sizeof r, "R %x %x", 0x10084 + 8 * i, v);
    std::snprintf(w, sizeof w, "W %x %x", 0x10084 + 8 * i, v | 1);
    // Each register is read and written before the next one is touched, and the store follows even
    // when bit 0 was set before. Afterwards the saved words return in the same ascending order.
    before.insert(before.end(), {r, w});
    std::snprintf(w, sizeof w, "W %x %x", 0x10084 + 8 * i, v);
    after.push_back(w);
  }
  auto domains = ops_at(clock_domains());
  EXPECT_EQ(domains.first, before);
  EXPECT_EQ(domains.second, after);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(chipsim::clockgen().domain[i], 0x100u * i + (i == 3));
}

// The unit each register belongs to, for the order of opens and closes.
const char* unit_of(const Access& a) {
  // The call gets a name of its own, so that it splits the sequence into opens and closes.
  // Accesses outside the listed registers return null and are ignored.
  if (a.kind == Access::Call) return "program";
  if (!a.is_read() && !a.is_write()) return nullptr;
  std::uint32_t r = a.addr;
  if (r == 0x10518 || r == 0x10520 || r == 0x10524 || r == 0x105e0 || r == 0x105e4) return "ir";
  if (r >= 0x10800 && r < 0x10890) return "uir";
  if (r >= 0x10540 && r < 0x10560) return "fip";
  if (r == 0x2607e || r == 0x2607f || r == 0x2687e || r == 0x2687f) return "eth";
  if (r >= 0x11800 && r < 0x1183c) return "cec";
  if (r >= 0x10084 && r <= 0x100dc) return "domains";
  return nullptr;
}

TEST_F(Engine, StandbyOpensTheSourcesInOrderAtTheStandbyClockAndClosesInReverse) {
  chipsim::eth(0).reg[4] = 1;
  chipsim::eth(1).reg[4] = 1;
  StandbyArgs a;
  a.mask = WAKE_IR | WAKE_FIP | WAKE_ETH1 | WAKE_CEC | WAKE_GPIO | WAKE_TIMER;
  EXPECT_EQ(standby(standby_profile(), a), 0);

  std::vector<std::string> order;
  for (const Access& x : chipsim::log())
    if (const char* u = unit_of(x))
      if (order.empty() || order.back() != u) order.push_back(u);
  EXPECT_EQ(order, (std::vector<std::string>{"ir", "uir", "fip", "eth", "cec", "domains", "program", "domains", "cec",
                                             "eth", "fip", "ir", "uir"}));
  // Both MACs are in the MAC mask, whichever of the two bits woke it.
  auto eth = ops_at({std::begin(kEthRegs), std::end(kEthRegs)});
  // WAKE_ETH1 is the sole Ethernet bit in the mask, yet both enabled MACs are armed.
  EXPECT_EQ(eth.first, (Ops{"w 2607e 1", "w 2687e 1"}));
  // The standby record's clock, 18 MHz: 5 ms time-out, CEC cycles of 9 per us.
  EXPECT_LT(write_index(0x1080c, 90000), call_index());
  EXPECT_LT(write_index(0x1088c, 90000), call_index());
  EXPECT_LT(write_index(0x11810, 129600), call_index());
}

// ---- bus masters

struct BusMasterCase {
  std::uint16_t model;
  std::uint32_t r21410, r21504, r21510, r25510;
  Ops before, after;
  int waits;  // of 2 ms each
};

// For 0x4240 and 0x4256, bit 0 of 0x21410 is cleared if set, and 0x21504 gets bit 6 if bit 7 is
// set and bit 6 clear: 0x84 becomes 0xc4, while 0xc5 and 0x45 are left alone. The other models
// clear bit 0 of 0x21510, and some of them also that of 0x25510. What was not stopped is not
// resumed.
TEST_F(Engine, BusMastersPauseAndResumeByChipModel) {
  const BusMasterCase kCases[] = {
      {0x4252, 3, 0x85, 0x11, 0x21, {"R 21510 11", "W 21510 10"}, {"W 21510 11"}, 1},
      {0x4247, 3, 0x85, 0x11, 0x21, {"R 21510 11", "W 21510 10"}, {"W 21510 11"}, 1},  // twin of 0x4246
      {0x4910, 3, 0x85, 0x10, 0x21, {"R 21510 10"}, {}, 0},
      {0x4274,
       3,
       0x85,
       0x11,
       0x21,
       {"R 21510 11", "W 21510 10", "R 25510 21", "W 25510 20"},
       {"W 21510 11", "W 25510 21"},
       2},
      {0x4286, 3, 0x85, 0x10, 0x21, {"R 21510 10", "R 25510 21", "W 25510 20"}, {"W 25510 21"}, 1},
      {0x4274, 3, 0x85, 0x11, 0x20, {"R 21510 11", "W 21510 10", "R 25510 20"}, {"W 21510 11"}, 1},
      {0x4240,
       3,
       0x84,
       0x11,
       0x21,
       {"R 21410 3", "W 21410 2", "R 21504 84", "W 21504 c4", "W 21514 80000000"},
       {"W 21504 84", "W 21510 80000000", "W 21410 3"},
       2},
      {0x4240, 2, 0xc5, 0x11, 0x21, {"R 21410 2", "R 21504 c5"}, {}, 0},
      {0x4240,
       2,
       0x85,  // bits 6 and 7 alone decide
       0x11,
       0x21,
       {"R 21410 2", "R 21504 85", "W 21504 c5", "W 21514 80000000"},
       {"W 21504 85", "W 21510 80000000"},
       1},
      {0x4256, 1, 0x45, 0x11, 0x21, {"R 21410 1", "W 21410 0", "R 21504 45"}, {"W 21410 1"}, 1},
  };
  for (const BusMasterCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.model << " " << c.r21410 << " " << c.r21504);
    fresh();
    // The model number selects the branch at the time of the switch, so it is set after the reset
    // in fresh() and before the call.
    chipsim::board().model = c.model;
    poke(0x21410, c.r21410);
    poke(0x21504, c.r21504);
    poke(0x21510, c.r21510);
    poke(0x25510, c.r25510);
    EXPECT_EQ(ordinary(profile(kStandbyPll, kStandbyMux)), 0);
    auto [before, after] = ops_at({0x21410, 0x21504, 0x21510, 0x21514, 0x25510});
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    // 2 ms after each stop, none after a resume.
    const auto& log = chipsim::log();
    int waits = 0;
    std::size_t call = call_index();
    for (std::size_t i = 0; i < log.size(); ++i) {
      // 0x21504 is left out of this set, because its store is followed at once by the one to
      // 0x21514, and the wait comes after that second store.
      if (!log[i].is_write() || !std::set<std::uint32_t>{0x21410, 0x21510, 0x21514, 0x25510}.count(log[i].addr))
        continue;
      if (i < call && gap_after(i) >= 2 * kMs) {
        EXPECT_LT(gap_after(i), 2 * kMs + 5 * kUs);
        ++waits;
      }
      if (i > call) {
        // A resumed bus master needs no settling time. A last store with nothing after it has a
        // gap of 0 and passes too.
        EXPECT_LT(gap_after(i), 2 * kMs);
      }
    }
    EXPECT_EQ(waits, c.waits);
  }
}

// ---- MAC dividers

struct MacDividerCase {
  const char* what;
  std::uint16_t model;
  std::uint8_t macs;  // wake-enable bits of the two MACs
  std::uint32_t select, pll0, sys_pll, mux;
  std::uint32_t want[4];  // registers 0x10218, 0x1021c, 0x10220, 0x10224 afterwards
};

// With select 0 the tree runs from PLL 0: 0x0119018e has N 398 + 2 = 400 and M 25 + 2 = 27, which
// is 400 MHz, and ratio 0 halves it to 200 MHz. The first two registers belong to MAC 0, the last
// two to MAC 1, and a MAC that is not enabled keeps its old words.
TEST_F(Engine, MacDividersFollowTheNewSystemClock) {
  // The old word differs in all its bytes, so a kept upper half and a replaced lower half can be
  // told apart in the result.
  constexpr std::uint32_t kOld = 0xabcd0103;  // the upper half is kept, the low one replaced whole
  constexpr std::uint32_t k400MHz = 0x0119018e, k72MHz = 0x01190046, k20MHz = 0x01190012;  // PLL 0: 27 MHz / 27 * N
  const MacDividerCase kCases[] = {
      {"200 MHz", 0x4274, 3, 0, k400MHz, 0x01000015, 0x001, {0xabcd1515, 0xabcd1515, 0xabcd1515, 0xabcd1515}},
      {"36 MHz", 0x4274, 3, 0, k72MHz, 0x01000015, 0x001, {0xabcd7070, 0xabcd7070, 0xabcd7070, 0xabcd7070}},
      {"10 MHz", 0x4275, 1, 0, k20MHz, 0x01000015, 0x001, {0xabcd7f7f, 0xabcd7f7f, kOld, kOld}},
      {"MAC 1 only", 0x4272, 2, 0, k400MHz, 0x01000015, 0x001, {kOld, kOld, 0xabcd1515, 0xabcd1515}},
      {"0x4910 at 198 MHz",
       0x4910,
       3,
       1,
       0x01000056,
       0x01000015,
       0x201,
       {0xabcd1515, 0xabcd1515, 0xabcd1515, 0xabcd1515}},
      {"other model", 0x4252, 3, 0, k400MHz, 0x01000015, 0x001, {kOld, kOld, kOld, kOld}},
      // 27 MHz / 2 >> 7 / 4 = 26367 Hz: under 1 MHz the slowest divider
      {"below 1 MHz", 0x4274, 1, 1, 0x01000056, 0x0101e000, 0x101, {0xabcd7f7f, 0xabcd7f7f, kOld, kOld}},
  };
  for (const MacDividerCase& c : kCases) {
    SCOPED_TRACE(c.what);
    fresh();
    chipsim::board().model = c.model;
    chipsim::eth(0).reg[4] = c.macs & 1;
    // Bit 1 of the case's mask becomes bit 0 of the second MAC's register, the bit that enables
    // it.
    chipsim::eth(1).reg[4] = c.macs >> 1;
    poke(chipsim::ClockGen::kPllSelect, c.select);
    poke(chipsim::ClockGen::kPll0, c.pll0);
    for (int i = 0; i < 4; ++i) chipsim::clockgen().macdiv[i] = kOld;
    // The PLL 0 register is set before this call, so the record carries the same word and the
    // engine makes no PLL store of its own during the switch.
    freq_profile p = profile(c.sys_pll, c.mux);
    EXPECT_EQ(ordinary(p), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chipsim::clockgen().macdiv[i], c.want[i]) << i;
  }
}

}  // namespace
