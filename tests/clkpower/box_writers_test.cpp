// Two box programs write /proc/pelmoxfreq at once, through the box's
// kernel process with the clkpower module loaded by the box's insmod:
// released together from a gate of the blocking test module, the second
// comes while the first is inside its switch and must wait its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "boxtest.hpp"
#include "kerneltest.hpp"

namespace {

// kblock's requests in the box's request layout (tests/kproc/kblock).
constexpr unsigned kWait = 0x20006b01, kComplete = 0x20006b05, kStats = 0x401c6b19;

struct Written {
  long result = -2, err = -1, us = -1;
};

Written parse(const boxtest::run_result& r) {
  Written w;
  std::sscanf(r.out.c_str(), "write %ld %ld %ld", &w.result, &w.err, &w.us);
  return w;
}

std::string hexs(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The waiters field of knode's "stats" line (its sixth word).
long waiters(const std::string& out) {
  std::size_t at = out.rfind(' ');
  if (at == std::string::npos) return -1;
  std::istringstream in(out.substr(at + 1));
  std::string w;
  for (int i = 0; std::getline(in, w, ','); ++i)
    if (i == 5) return std::stol(w);
  return -1;
}

class ClkBox : public ::testing::Test {
 protected:
  void SetUp() override { box_ = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  boxtest::run_result write(const std::string& entry, const std::string& text, std::vector<std::string> gate = {},
                            const std::string& out = {}) {
    std::vector<std::string> argv = {CLKWRITE_PATH, "/proc/pelmoxfreq/" + entry, text};
    argv.insert(argv.end(), gate.begin(), gate.end());
    boxtest::run_options how;
    if (!out.empty()) how.output = out;
    return boxtest::run_in_box(box_, argv, how);
  }
  std::string out_folder(const char* name) {
    std::string d = box_ + "/" + name;
    EXPECT_EQ(::mkdir(d.c_str(), 0755), 0);
    return d;
  }
  std::string box_;
};

TEST_F(ClkBox, TwoProgramsSwitchingAtOnceTakeTurnsOnTheModuleLock) {
  boxtest::box_kernel k(box_);
  boxtest::run_result ins = k.tool("insmod", {CLKPOWER_MODULE});
  ASSERT_EQ(ins.status, 0) << ins.err;
  ins = k.tool("insmod", {KBLOCK_MODULE, "major_num=241"});
  ASSERT_EQ(ins.status, 0) << ins.err;
  boxtest::make_node(box_, "kblock0", "kblock", 0);
  Written lone = parse(write("mux", "3"));
  ASSERT_EQ(lone.result, 1);
  ASSERT_GT(lone.us, 50000) << "the heartbeat sample alone is 50 ms";

  // The waiting program holds its write back at the gate; the other
  // releases it and writes at once, so that both writes come together.
  // When the programs' own start leaves one write behind the other's
  // switch, the pair runs again, up to three times.
  long waited = 0;
  for (int attempt = 0; attempt < 3 && waited < 5000; ++attempt) {
    SCOPED_TRACE(attempt);
    boxtest::run_result waiting, releasing;
    std::string n = std::to_string(attempt);
    std::string out_w = out_folder(("w" + n).c_str()), out_r = out_folder(("r" + n).c_str());
    std::thread tw([&] { waiting = write("mux", "1", {"/dev/kblock0", hexs(kWait)}, out_w); });
    boxtest::run_result st;
    for (int i = 0; i < 400 && waiters(st.out) != 1; ++i)
      st = boxtest::run_in_box(box_, {KNODE_PATH, "/dev/kblock0", "stats", hexs(kStats)});
    EXPECT_EQ(waiters(st.out), 1) << st.out << st.err;
    std::thread tr([&] { releasing = write("mux", "2", {"/dev/kblock0", hexs(kComplete)}, out_r); });
    tw.join();
    tr.join();

    Written w = parse(waiting), r = parse(releasing);
    ASSERT_EQ(w.result, 1) << waiting.out << waiting.err;
    ASSERT_EQ(r.result, 1) << releasing.out << releasing.err;
    EXPECT_GE(std::min(w.us, r.us), lone.us - 1000) << "each write is at least one whole switch";
    // The writer that came second waited for the rest of the first
    // switch before its own.
    waited = std::max(w.us, r.us) - lone.us;
  }
  EXPECT_GE(waited, 5000) << "a write that came during the other's switch waited its turn";
  EXPECT_EQ(k.dmesg().find("timeout"), std::string::npos) << k.dmesg();

  // One of the two ratios is in force, with the clocks it gives.
  boxtest::run_result mux = boxtest::run_in_box(box_, {KNODE_PATH, "/proc/pelmoxfreq/mux", "read", "4096"});
  bool one = mux.out.find("* 1 (SYS/CPU/DSP: 4/2/4)") != std::string::npos;
  bool two = mux.out.find("* 2 (SYS/CPU/DSP: 3/2/3)") != std::string::npos;
  EXPECT_TRUE(one != two) << mux.out;
  boxtest::run_result freq = boxtest::run_in_box(box_, {KNODE_PATH, "/proc/pelmoxfreq/freq", "read", "4096"});
  EXPECT_NE(freq.out.find(one ? "148500000" : "198000000"), std::string::npos) << freq.out;
}

}  // namespace
