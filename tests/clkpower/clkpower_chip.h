// A fresh simulated chip for the clock and standby units, and the access
// log in the compact form the golden sequences use.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "clkpower_units.h"
#include "ksim.h"

#include <pelmox/port.h>

namespace clkpower_test {

using chipsim::Access;

// "W 10518 1f0c3b10" for a 32-bit store, "w" and "r" for byte accesses;
// reads of the 27 MHz counter (the waits) and syncs are left out.
inline std::string op(const Access& a) {
  char buf[40];
  char k = a.is_write() ? 'W' : 'R';
  if (a.width == 1) k = char(k + ('a' - 'A'));
  std::snprintf(buf, sizeof buf, "%c %x %x", k, unsigned(a.addr), unsigned(a.value));
  return buf;
}

inline std::vector<std::string> ops(std::size_t from = 0) {
  std::vector<std::string> out;
  const auto& log = chipsim::log();
  for (std::size_t i = from; i < log.size(); ++i) {
    const Access& a = log[i];
    if ((a.is_read() || a.is_write()) && a.addr != chipsim::kXtalCounter) out.push_back(op(a));
  }
  return out;
}

// Stores not followed at once by a sync.
inline int stores_without_sync(std::size_t from = 0) {
  const auto& log = chipsim::log();
  int n = 0;
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].is_write() && (i + 1 == log.size() || log[i + 1].kind != Access::Sync)) ++n;
  return n;
}

class Chip : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    chipsim::program_model() = chipsim::ProgramModel{};
    chipsim::set_ocm_program({});
  }
};

}  // namespace clkpower_test
