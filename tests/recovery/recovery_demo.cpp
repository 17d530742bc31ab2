// A whole recovery on the simulated box, shown as the box shows it: makes
// a NAND with a few bad blocks and a panel, a firmware file signed with the
// test key, runs the shipped fwrescue against them, and prints the box's
// console, the front panel as it changed, and what happened to the NAND.
#include "box_files.hpp"
#include "recovery_box.hpp"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

void print_console(const boxtest::run_result& r) {
  std::printf("--- box console (standard output)\n%s", r.out.c_str());
  if (!r.err.empty()) std::printf("--- box console (standard error)\n%s", r.err.c_str());
}

void print_panel(const std::string& box) {
  std::printf("--- front panel (time on the box's clock)\n");
  bool led = false;
  std::string text = "       ";
  for (const auto& line : box::read_lines(box::log_path(box, "fip0.panel"))) {
    std::istringstream in(line);
    std::string stamp, what;
    in >> stamp;
    std::getline(in, what);
    what = what.substr(1);
    if (what == "LED on" || what == "LED off") {
      led = what == "LED on";
      continue;  // the blinking is summed up on the text lines
    }
    text = what;
    std::printf("  %10s s  %s  standby LED %s\n", stamp.c_str(), text.c_str(), led ? "on" : "off");
  }
  auto view = box::panel_read(box);
  std::printf("  at the end: [%s]  standby LED %s\n", view.text.c_str(), view.standby_led ? "on" : "off");
}

void print_nand(const std::string& box, const std::vector<int>& bad_before) {
  std::set<int> read, erased, written, marked;
  for (const auto& op : boxtest::log_ops(box, "mtd0")) {
    std::istringstream in(op);
    std::string kind;
    int block = -1;
    in >> kind >> block;
    if (kind == "read") read.insert(block);
    if (kind == "erase") erased.insert(block);
    if (kind == "write") written.insert(block);
    if (kind == "markbad") marked.insert(block);
  }
  std::set<int> identical;
  for (int b : read)
    if (!erased.count(b)) identical.insert(b);
  std::printf("--- NAND after the run\n");
  std::printf("  blocks written: %zu, erased: %zu, read and left as identical: %zu\n", written.size(),
              erased.size(), identical.size());
  std::printf("  bad blocks: %zu before the run", bad_before.size());
  std::printf(", %zu marked during it\n", marked.size());
}

}  // namespace

int main() {
  const std::vector<int> bad = {3, 17, 40};
  fwtest::recovery_box box("demo", 1, true, bad);
  fwtest::file_spec spec = fwtest::simple_spec(8, {6, 10});
  spec.partitions[2].erase_tail = "1";
  spec.partitions[2].data_length = 7 * fwtest::kBlock;
  auto firmware = fwtest::build(spec);
  box.put_firmware(firmware);
  std::printf("=== The box: NAND of 64 blocks of 128 KiB, factory bad blocks 3, 17 and 40; front panel;\n"
              "    hardware version 1; box at %s\n",
              box.dir.c_str());
  std::printf("=== Firmware file: %zu partitions, %zu bytes, signed with the build's test key\n",
              spec.partitions.size(), firmware.size());
  std::printf("=== fwrescue %s pelmo\n", box.firmware.c_str());
  auto r = box.run_firmware("pelmo");
  print_console(r);
  print_panel(box.dir);
  print_nand(box.dir, bad);
  std::printf("=== fwrescue exit status %d\n", r.status);
  return r.status;
}
