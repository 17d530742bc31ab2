// Loading and unloading clkpower: the page-size and chip refusals, the
// entries and their modes per board, the settings a load starts from, the
// clock profiles it takes from the registers and the port, and a load that
// fails at any creation leaving nothing behind.
#include <sys/stat.h>

#include "clkpower_module.h"

using namespace clkpower_module;
using chipsim::board;
using chipsim::peek;
using chipsim::poke;

namespace {

std::vector<std::string> listing() {
  std::vector<std::string> names;
  ksim::proc::list("/proc/pelmoxfreq", &names);
  std::reverse(names.begin(), names.end());  // the kernel lists newest first
  return names;
}

TEST_F(Module, RefusesKernelsWithOtherPagesAndTheExcludedChips) {
  struct Case {
    int page_shift;
    std::uint16_t model;
    const char* message;
  } cases[] = {
      {14, 0x4274, "Kernel/module page size mismatch (16384 vs. 4096).\n"},
      {13, 0x4274, "Kernel/module page size mismatch (8192 vs. 4096).\n"},
      {16, 0x4274, "Kernel/module page size mismatch (65536 vs. 4096).\n"},
      {14, 0x4900, "Kernel/module page size mismatch (16384 vs. 4096).\n"},  // the page size first
      {12, 0x4900, "Unsupported chip VX4900.\n"},
      {12, 0x49ab, "Unsupported chip VX49aa.\n"},
      {12, 0x4230, "Unsupported chip VX4230.\n"},
      {12, 0x423f, "Unsupported chip VX423e.\n"},
  };
  for (const Case& c : cases) {
    fresh_box();
    board().page_shift = c.page_shift;
    board().model = c.model;
    EXPECT_EQ(load(), -EIO) << c.message;
    EXPECT_EQ(ksim::log(), c.message);
    EXPECT_EQ(ksim::proc::stat("/proc/pelmoxfreq", nullptr), -ENOENT) << c.message;
  }
  for (std::uint16_t model : {0x4240, 0x4229, 0x4800, 0x4a00, 0x4255}) {
    fresh_box();
    board().model = model;
    load_ok();
    ksim::clear_log();
    ASSERT_EQ(ksim::unload(mod), 0);
    EXPECT_EQ(ksim::log(), kUnloaded) << std::hex << model;
  }
}

TEST_F(Module, CreatesTheEntriesWithTheirModesAndOnlyTheTablesTheBoardHas) {
  struct Case {
    int ir, fip;
  } boards[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  for (const Case& b : boards) {
    fresh_box();
    board().ir = b.ir;
    board().fip = b.fip;
    load_ok();
    std::vector<std::string> want;
    for (const std::string& e : kEntries)
      if ((e != "ir_table" || b.ir) && (e != "fip_table" || b.fip)) want.push_back(e);
    EXPECT_EQ(listing(), want) << "ir " << b.ir << " fip " << b.fip;

    ksim::proc::Stat dir;
    ASSERT_EQ(ksim::proc::stat("/proc/pelmoxfreq", &dir), 0);
    EXPECT_EQ(dir.mode, unsigned(S_IFDIR | 0555));
    for (const std::string& e : want) {
      ksim::proc::Stat st;
      ASSERT_EQ(ksim::proc::stat(kDir + e, &st), 0);
      unsigned perm = e == "freq" ? 0444 : e == "standby" ? 0222 : 0666;
      EXPECT_EQ(st.mode, S_IFREG | perm) << e;
    }
    ksim::clear_log();
    ASSERT_EQ(ksim::unload(mod), 0);
    EXPECT_EQ(ksim::log(), kUnloaded);
    EXPECT_EQ(ksim::proc::stat("/proc/pelmoxfreq", nullptr), -ENOENT);
  }
}

TEST_F(Module, AnyUserMayReadAndWriteTheSettingsButOnlyWriteStandby) {
  load_ok();
  const unsigned user = 1000;
  EXPECT_EQ(ksim::proc::access(kDir + "standby", 2, user), 0);
  EXPECT_EQ(ksim::proc::access(kDir + "standby", 4, user), -EACCES);
  EXPECT_EQ(ksim::proc::access(kDir + "freq", 2, user), -EACCES);
  EXPECT_EQ(ksim::proc::access(kDir + "timer", 6, user), 0);
  EXPECT_EQ(echo("freq", "1"), -EIO) << "no writer behind freq";
  EXPECT_EQ(cat("standby"), "") << "root may open standby for reading: nothing to read";
}

TEST_F(Module, StartsFromTheLoadValues) {
  load_ok();
  struct Case {
    const char* entry;
    const char* text;
  } cases[] = {
      {"profile", "* 0: ORIGINAL\n"},
      {"ir_table", "No IR key defined.\n"},
      {"fip_table", "No FIP key defined.\n"},
      {"cec_addr", "No CEC address defined.\n"},
      {"cec_logical_addr", "No CEC address defined.\n"},
      {"gpio_pins", "No GPIO pin(s) defined.\n"},
      {"timer", "No timer defined.\n"},
      {"reboot", "reboot after wakeup\n"},  // a VX4274 has DDR3
  };
  for (const Case& c : cases) EXPECT_EQ(cat(c.entry), c.text) << c.entry;
}

TEST_F(Module, TheDdr3ModelsResetAfterWakeUpFromLoadOn) {
  struct Case {
    std::uint16_t model;
    bool ddr3;
  } cases[] = {
      {0x4274, true},  {0x4275, true},  {0x4280, true},  {0x4281, true},  {0x4282, true},
      {0x4283, true},  {0x428a, true},  {0x428b, true},  {0x4276, false}, {0x4284, false},
      {0x4255, false}, {0x4270, false}, {0x4288, false}, {0x4078, false},
  };
  for (const Case& c : cases) {
    fresh_box();
    board().model = c.model;
    load_ok();
    EXPECT_EQ(cat("reboot"), c.ddr3 ? "reboot after wakeup\n" : "resume after wakeup\n") << std::hex << c.model;
    ASSERT_EQ(ksim::unload(mod), 0);
  }
}

TEST_F(Module, ListsThePowerSavingProfileOnlyWhenThePortGivesOne) {
  board().ps[0] = 0x01000013;
  board().ps[1] = 0;
  board().ps[2] = 0x01000011;
  load_ok();
  EXPECT_EQ(cat("profile"), "* 0: ORIGINAL\n  1: PS BVAR\n");
}

TEST_F(Module, AFailedCreationAnywhereLeavesNothingBehind) {
  // The directory and the thirteen entries: fourteen creations.
  for (int after = 0; after < 14; ++after) {
    fresh_box();
    ksim::proc::fail_create(after);
    EXPECT_EQ(load(), -EINVAL) << "failing creation " << after;
    EXPECT_EQ(ksim::log(), "") << after;
    std::vector<std::string> left{"?"};
    ASSERT_EQ(ksim::proc::list("/proc", &left), 0);
    EXPECT_TRUE(left.empty()) << after;
  }
  fresh_box();
  board().ir = 0;
  ksim::proc::fail_create(12);  // the last of thirteen
  EXPECT_EQ(load(), -EINVAL);
  EXPECT_EQ(ksim::proc::stat("/proc/pelmoxfreq", nullptr), -ENOENT);
  fresh_box();
  ksim::proc::fail_create(14);
  load_ok();
  EXPECT_EQ(listing(), kEntries);
}

TEST_F(Module, AReloadStartsAgainFromTheLoadValues) {
  load_ok();
  ASSERT_EQ(echo("timer", "30"), 2);
  ASSERT_EQ(echo("reboot", "0"), 1);
  ASSERT_EQ(echo("ir_table", "0x10"), 4);
  ksim::clear_log();
  ASSERT_EQ(ksim::unload(mod), 0);
  EXPECT_EQ(ksim::log(), kUnloaded);
  ksim::clear_log();
  load_ok();
  EXPECT_EQ(listing(), kEntries);
  EXPECT_EQ(cat("timer"), "No timer defined.\n");
  EXPECT_EQ(cat("reboot"), "reboot after wakeup\n");
  EXPECT_EQ(cat("ir_table"), "No IR key defined.\n");
}

}  // namespace
