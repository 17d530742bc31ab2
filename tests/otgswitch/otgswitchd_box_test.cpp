// The shipped otgswitchd in the box.
#include <gtest/gtest.h>

#include "boxtest.hpp"

namespace {

TEST(OtgswitchdBox, WithoutTheDeviceEndsWith255BeforeLookingAtTheArgument) {
  std::string box = boxtest::make_box("otgswitchd_no_device");
  for (std::vector<std::string> argv :
       {std::vector<std::string>{OTGSWITCHD_PATH}, std::vector<std::string>{OTGSWITCHD_PATH, "/lib/modules/k"}}) {
    boxtest::run_result r = boxtest::run_in_box(box, argv);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, "Can't open device file: otgswitch\n");
  }
}

}  // namespace
