/*
 * Sets up a folder that plays the box, runs the fwrescue binary in it and reads back what the run
 * left behind. The constructor creates the NAND, the panel and the hardware version file;
 * put_firmware must then fill the path that run_firmware passes on. State is kept under dir, so
 * the panel and log readers reflect the runs made so far.
 */
#include "recovery_box.hpp"

#include "box_files.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace fwtest {

// The firmware path is built from dir, which works because dir is declared first in the struct.
recovery_box::recovery_box(const std::string& name, int hw_version, bool panel, std::vector<int> bad_blocks)
    : dir(boxtest::make_box(name)), firmware(dir + "/firmware.kff") {
  box::nand_create(dir, box::nand_geometry{}, bad_blocks);
  if (panel) box::panel_create(dir);
  box::write_file(dir + "/fconfig/hwv.txt", std::to_string(hw_version) + "\n");
}

void recovery_box::put_firmware(const std::vector<uint8_t>& bytes) const { ASSERT_TRUE(write(firmware, bytes)); }

boxtest::run_result recovery_box::run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{FWRESCUE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return boxtest::run_in_box(dir, argv);
}

boxtest::run_result recovery_box::run_firmware(const std::string& product_id) const {
  // An empty id is left out altogether, not passed as an empty argument.
  return product_id.empty() ? run({firmware}) : run({firmware, product_id});
}

std::string recovery_box::panel_text() const { return box::panel_read(dir).text; }
bool recovery_box::led_on() const { return box::panel_read(dir).standby_led; }
std::vector<std::string> recovery_box::panel_history() const { return boxtest::log_ops(dir, "fip0.panel"); }
std::vector<std::string> recovery_box::nand_ops() const { return boxtest::log_ops(dir, "mtd0"); }

bool has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

}  // namespace fwtest
