// Several processes writing the entries at once: the module takes no lock
// of its own, and the switching engine's lock keeps two switches, or a
// switch and a standby, from ever running the program at the same time.
#include <algorithm>

#include "clkpower_module.h"

using namespace clkpower_module;
using chipsim::board;
using chipsim::EngineMode;
using chipsim::kMs;

namespace {

class Callers : public Switching {
 protected:
  void fresh_box() override {
    Switching::fresh_box();
    board().model = 0x4255;
    board().ps[2] = 0x01000011;
    // Engines that take their time to answer: a switch busy-waits for
    // them, and other callers run meanwhile.
    chipsim::engines().set_all(EngineMode::Alive);
    chipsim::engines().ack_latency = 5 * kMs;
    before_program = [this] { in_program.push_back(ksim::mutexes_held()); };
  }
  std::vector<int> in_program;
};

// The process's buffer holding text, made before the callers start.
uaddr user_text(const std::string& text) {
  uaddr a = ksim::user_alloc(text.size());
  std::memcpy(ksim::user_mem(a, text.size()), text.data(), text.size());
  return a;
}

long write_from(const std::string& entry, uaddr buf, std::size_t n) { return ksim::proc::write(kDir + entry, buf, n); }

TEST_F(Callers, SwitchesAndAStandbyFromSeveralProcessesNeverOverlap) {
  load_ok();
  long r_mux = 0, r_profile = 0, r_standby = 0;
  uaddr one = user_text("1"), standby_text = user_text("standby");
  {
    ksim::Caller mux([&] { return r_mux = write_from("mux", one, 1); }, "mux");
    ksim::Caller profile([&] { return r_profile = write_from("profile", one, 1); }, "profile");
    ksim::Caller standby([&] { return r_standby = write_from("standby", standby_text, 7); }, "standby");
    mux.join();
    profile.join();
    standby.join();
  }
  EXPECT_EQ(r_mux, 1);
  EXPECT_EQ(r_profile, 1);
  EXPECT_EQ(r_standby, 7);
  ASSERT_EQ(chipsim::program_runs().size(), 3u);
  std::vector<chipsim::ProgramRun> runs = chipsim::program_runs();
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i].start, runs[i - 1].end) << "run " << i;
  EXPECT_EQ(in_program, (std::vector<int>{1, 1, 1})) << "each run under the engine's lock alone";
  // One switch pauses the media engines only after the one before resumed them.
  const auto& pauses = chipsim::engines().pauses;
  ASSERT_EQ(pauses.size(), 3u);
  for (std::size_t i = 1; i < pauses.size(); ++i) {
    EXPECT_NE(pauses[i - 1].resumed, 0u) << i;
    EXPECT_GE(pauses[i].requested, pauses[i - 1].resumed) << "pause " << i << " while the one before held";
  }
  EXPECT_EQ(ksim::mutexes_held(), 0);
  EXPECT_FALSE(ksim::irqs_disabled());
  EXPECT_NE(ksim::log().find("Returned key 0x00000040"), std::string::npos) << ksim::log();
}

TEST_F(Callers, ReadersRunBesideASwitch) {
  load_ok();
  uaddr one = user_text("1"), page = ksim::user_alloc(4096);
  long n = 0;
  {
    ksim::Caller mux([&] { return write_from("mux", one, 1); }, "mux");
    ksim::Caller reader(
        [&] {
          std::uint64_t pos = 0;
          return n = ksim::proc::read(kDir + "freq", &pos, page, 4096);
        },
        "cat");
    mux.join();
    reader.join();
  }
  std::string freq(reinterpret_cast<const char*>(ksim::user_mem(page, 4096)), std::size_t(std::max(n, 0L)));
  EXPECT_EQ(freq.rfind("PLL1: 594000000Hz\n", 0), 0u) << freq;
  EXPECT_NE(cat("mux").find("\n* 1 ("), std::string::npos) << "the switch took";
}

}  // namespace
