// A box for running fwrescue: a NAND with a few bad blocks, the panel, the
// hardware version file, and a firmware file in the box.
#pragma once

#include "boxtest.hpp"
#include "fw_builder.hpp"
#include "nand_model.hpp"
#include "panel_model.hpp"

#include <string>
#include <vector>

namespace fwtest {

struct recovery_box {
  std::string dir;
  std::string firmware;  // path of the firmware file in the box

  explicit recovery_box(const std::string& name, int hw_version = 1, bool panel = true,
                        std::vector<int> bad_blocks = {});
  void put_firmware(const std::vector<uint8_t>& bytes) const;
  boxtest::run_result run(const std::vector<std::string>& args) const;
  boxtest::run_result run_firmware(const std::string& product_id = "") const;
  std::string panel_text() const;
  bool led_on() const;
  std::vector<std::string> panel_history() const;  // texts and LED changes, no stamps
  std::vector<std::string> nand_ops() const;
};

// True when `text` holds `line` as one whole line.
bool has_line(const std::string& text, const std::string& line);

}  // namespace fwtest
