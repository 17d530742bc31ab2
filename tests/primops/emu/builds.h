// The box's three builds of the library as the emulated core runs them:
// where the test's runner puts each library, the core it runs on, and
// whether that core has the DSP extension enabled.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "mipsemu.h"

namespace primops_emu {

struct Build {
  const char* name;
  const char* env;  // where the test's runner puts the library's path
  mipsemu::Cpu cpu;
  bool dsp;
};

inline const Build kBuilds[] = {
    {"dsp", "PRIMOPS_DSP_LIB", mipsemu::Cpu::k74Kf, true},
    {"lite", "PRIMOPS_LITE_LIB", mipsemu::Cpu::k24Kf, false},
    {"plainc", "PRIMOPS_PLAINC_LIB", mipsemu::Cpu::k24Kf, false},
};

// A fresh core with the build's library loaded; null, with a failure, when
// the runner has not said where the library is.
inline std::unique_ptr<mipsemu::Machine> load_build(const Build& build) {
  const char* path = std::getenv(build.env);
  if (!path) {
    ADD_FAILURE() << build.env << " is not set";
    return nullptr;
  }
  auto core = std::make_unique<mipsemu::Machine>(build.cpu, build.dsp);
  core->load(path);
  return core;
}

inline void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

inline std::string build_name(const testing::TestParamInfo<Build>& info) { return info.param.name; }

}  // namespace primops_emu
