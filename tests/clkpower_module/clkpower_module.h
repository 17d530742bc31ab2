// A simulated box with the clkpower module freshly loaded (static state as
// after insmod), driven the way a user process reads and writes
// /proc/pelmoxfreq.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "freq_profile.h"
#include "ksim.h"
#include "proc_io.h"

#include <pelmox/port.h>

namespace clkpower_module {

using ksim::uaddr;

inline const std::string kDir = "/proc/pelmoxfreq/";
inline const char kLoaded[] = "Pelmo3 frequency scaling module installed, (standby mode supported).\n";
inline const char kUnloaded[] = "pelmox: frequency scaling module unloaded.\n";

// The thirteen entries in the order the module creates them.
inline const std::vector<std::string> kEntries = {"profile",   "mux",      "freq",      "pll2",     "pll1",
                                                  "standby",   "ir_table", "fip_table", "cec_addr", "cec_logical_addr",
                                                  "gpio_pins", "timer",    "reboot"};

using proc_io::read_all;
using proc_io::write_bytes;

class Module : public ::testing::Test {
 protected:
  void SetUp() override { fresh_box(); }

  // A box as after power-on, for each test and each case of a table.
  virtual void fresh_box() {
    ksim::reset();
    chipsim::reset();
    chipsim::program_model() = chipsim::ProgramModel{};
    chipsim::set_ocm_program({});
    chipsim::set_watchdog(2000 * chipsim::kMs);
  }

  void TearDown() override {
    if (mod.handle) {
      bool hung = ksim::hung();
      ksim::clear_log();
      EXPECT_EQ(ksim::unload(mod, hung), 0);
      if (!hung) {
        EXPECT_EQ(ksim::log(), kUnloaded);
      }
    }
    std::vector<std::string> left;
    ksim::proc::list("/proc", &left);
    EXPECT_TRUE(left.empty()) << "unload leaves nothing under /proc";
  }

  // insmod clkpower: the init's result.
  long load() { return ksim::load(CLKPOWER_MODULE, {}, mod); }

  // Loads and expects success with the module's one line.
  void load_ok() {
    ASSERT_EQ(load(), 0) << ksim::log();
    ASSERT_EQ(ksim::log(), kLoaded);
    ksim::clear_log();
  }

  std::string cat(const std::string& entry) { return read_all(kDir + entry, 4096); }
  std::string dd(const std::string& entry) { return read_all(kDir + entry, 1); }
  long echo(const std::string& entry, const std::string& text) { return write_bytes(kDir + entry, text); }

  ksim::Loaded mod;
};

// Records the parameter block that every call of the switching program
// finds (0x200 bytes as words) and what the interrupts were, then runs the
// program's model.
class Switching : public Module {
 protected:
  static constexpr std::uint32_t kBlock = 0x60600;

  void fresh_box() override {
    Module::fresh_box();
    blocks.clear();
    chipsim::set_ocm_program([this](std::uint32_t entry) {
      std::vector<std::uint32_t> b;
      for (std::uint32_t off = 0; off < 0x200; off += 4) b.push_back(chipsim::peek(kBlock + off));
      blocks.push_back(b);
      if (before_program) before_program();
      chipsim::program_model_run(entry);
    });
  }
  std::size_t switches() const { return blocks.size(); }
  std::uint32_t word(std::size_t run, std::uint32_t off) const { return blocks.at(run).at(off / 4); }

  std::vector<std::vector<std::uint32_t>> blocks;
  std::function<void()> before_program;
};

}  // namespace clkpower_module
