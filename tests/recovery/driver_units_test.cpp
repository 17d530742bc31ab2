// The recovery driver's own units in a box: the panel's progress texts and
// blink rate, the "REC" total, closing everything, and the box's /fconfig.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "fip.hpp"
#include "fw_fconfig.hpp"
#include "fw_header.hpp"
#include "nand_model.hpp"
#include "panel_model.hpp"
#include "upgrade.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <type_traits>

namespace {

constexpr int64_t kBlock = 131072;

class InBox : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("BOXSIM_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    fip_close();
    unsetenv("BOXSIM_DIR");
  }
  void open_panel() {
    ASSERT_TRUE(box::panel_create(dir));
    fip_led_on = false;
    fip_led_last_toggle_us = 0;
    fip_init();
    ASSERT_NE(fip_fd, -1);
  }
  std::string panel_text() const { return box::panel_read(dir).text; }
  size_t led_requests() const {
    auto ops = boxtest::log_ops(dir, "fip0");
    return static_cast<size_t>(
        std::count_if(ops.begin(), ops.end(), [](const std::string& op) { return op.rfind("led ", 0) == 0; }));
  }
};

TEST_F(InBox, ProgressTextsAreClampedAndTruncated) {
  open_panel();
  struct row {
    int done, total;
    const char* text;
  };
  const row rows[] = {{200, 100, "REC 100"}, {-5, 100, "REC 0  "}, {5, 0, "REC 100"},
                      {2, 3, "REC 66 "},     {99, 100, "REC 99 "}, {0, 7, "REC 0  "}};
  for (const auto& r : rows) {
    fip_show_progress("REC", r.done, r.total);
    EXPECT_EQ(panel_text(), r.text) << r.done << " of " << r.total;
  }
}

TEST_F(InBox, ProgressBlinksTheLedAtMostOnceInHalfASecond) {
  open_panel();
  fip_show_progress("CHK", 1, 4);
  fip_show_progress("CHK", 2, 4);
  EXPECT_EQ(led_requests(), 2u) << "one toggle: the LED pair's two requests";
  EXPECT_TRUE(box::panel_read(dir).standby_led);
  usleep(500000);
  fip_show_progress("CHK", 3, 4);
  EXPECT_EQ(led_requests(), 4u);
  EXPECT_FALSE(box::panel_read(dir).standby_led);
}

// A table of two partitions of 16383 blocks each, erase tails set: over
// 4 GiB of flash to go through.
mtd_partition_info_list* big_table() {
  static mtd_partition_info parts[2] = {{1, 0, 1, 16383, 0, true}, {0, 16383, 1, 16383, 0, true}};
  static mtd_partition_info* items[2] = {&parts[0], &parts[1]};
  static mtd_partition_info_list list = {items, 2, 2};
  return &list;
}

TEST_F(InBox, RecProgressOverFourGigabytesReachesOneHundredAtTheLastBlock) {
  static_assert(std::is_same_v<decltype(upgrade_progress), int64_t>, "summed in 64 bits like its total");
  open_panel();
  mtd_partition_info_list* held = fw_partitions;
  fw_partitions = big_table();
  const int64_t total = upgrade::flash_byte_total();
  fw_partitions = held;
  EXPECT_EQ(total, 2 * 16383 * kBlock);
  fip::show_progress("REC", total / 2, total);
  EXPECT_EQ(panel_text(), "REC 50 ");
  fip::show_progress("REC", total - kBlock, total);
  EXPECT_EQ(panel_text(), "REC 99 ");
  fip::show_progress("REC", total, total);
  EXPECT_EQ(panel_text(), "REC 100");
}

TEST_F(InBox, CloseAllReportsAFailedDeviceCloseOnce) {
  ASSERT_TRUE(box::nand_create(dir, box::nand_geometry{}, {}));
  for (bool failing : {false, true}) {
    box::write_file(box::faults_path(dir, "mtd0"), failing ? "close * EIO once\n" : "");
    g_upgrade_state = static_cast<upgrade_state*>(calloc(1, sizeof(upgrade_state)));
    g_upgrade_state->device = mtd_device_open("/dev/mtd0", 0, 4);
    ASSERT_NE(g_upgrade_state->device, nullptr);
    fw_input_file = tmpfile();
    testing::internal::CaptureStderr();
    EXPECT_EQ(upgrade_close_all(), failing ? 1 : 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_upgrade_state, nullptr);
    EXPECT_EQ(fw_input_file, nullptr);
    EXPECT_EQ(upgrade_close_all(), 0) << "nothing left to close";
  }
}

TEST_F(InBox, HardwareVersionAndRctValueDefaults) {
  const std::string hwv = dir + "/fconfig/hwv.txt";
  EXPECT_EQ(hw_version_get(), 1) << "a box without hwv.txt";
  box::write_file(hwv, "7\n");
  EXPECT_EQ(hw_version_get(), 7);
  box::write_file(hwv, "seven\n");
  EXPECT_EQ(hw_version_get(), 1);

  EXPECT_EQ(rct_value_get(), 1002) << "a box without rct.txt";
  box::write_file(dir + "/fconfig/rct.txt", "5\n");
  EXPECT_EQ(rct_value_get(), 1002) << "read once";
}

}  // namespace
