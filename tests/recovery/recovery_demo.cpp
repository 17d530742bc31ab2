// A whole recovery on the simulated box, shown as the box shows it: makes
// a NAND with a few bad blocks and a panel, a firmware file signed with the
// test key, runs the shipped fwrescue against them, and prints the box's
// console, the front panel as it changed, and what happened to the NAND.
#include "box_files.hpp"
#include "scenario.hpp"

#include <cstdio>
#include <sstream>

namespace {

void print_console(const boxtest::run_result& r) {
  std::printf("--- box console (standard output)\n%s", r.out.c_str());
  if (!r.err.empty()) std::printf("--- box console (standard error)\n%s", r.err.c_str());
}

void print_panel(const std::string& box) {
  std::printf("--- front panel (time on the box's clock)\n");
  for (const auto& line : box::read_lines(box::log_path(box, "fip0.panel"))) {
    auto sp = line.find(' ');
    std::string what = line.substr(sp + 1);
    if (what.rfind("LED", 0) == 0) what = "                standby " + what;
    std::printf("  %10s s  %s\n", line.substr(0, sp).c_str(), what.c_str());
  }
  auto view = box::panel_read(box);
  std::printf("  at the end: [%s], standby LED %s\n", view.text.c_str(), view.standby_led ? "on" : "off");
}

int count_lines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

void print_nand(const boxtest::run_result& r, const std::vector<int>& bad_before, const std::vector<int>& bad_after) {
  std::printf("--- NAND after the run\n");
  std::printf("  blocks written: %d, skipped as identical: %d, erase-tail blocks settled: %d\n",
              count_lines(r.out, "[upgrade] written block"), count_lines(r.out, "[upgrade] skipped block"),
              count_lines(r.out, "[upgrade] erased block"));
  std::printf("  bad blocks: %zu before the run, %zu after it\n", bad_before.size(), bad_after.size());
}

}  // namespace

int main() {
  setenv("BOXTEST_KEEP", "1", 1);  // the box stays for a look afterwards
  // A box in service: its first-block copies and boot environment in the
  // mtd1_merge partition, and partition 1 already holding what the file
  // brings (a recovery that was cut short after it), so its blocks are
  // skipped.
  fwtest::scenario sc;
  sc.prepare_demo("demo");
  const auto bad_before = box::nand_bad_blocks(sc.box->dir);

  std::printf(
      "=== The box: NAND of 64 blocks of 128 KiB with factory bad blocks 2, 12 and 19, a front panel,\n"
      "    hardware version 1, WYN version 5 in its first block; box folder %s\n",
      sc.box->dir.c_str());
  std::printf("=== Firmware file: %zu partitions, WYN version 6, signed with the build's test key\n",
              sc.spec.partitions.size());
  std::printf("=== fwrescue %s pelmo\n", sc.box->firmware.c_str());
  auto r = sc.box->run_firmware("pelmo");
  print_console(r);
  print_panel(sc.box->dir);
  print_nand(r, bad_before, box::nand_bad_blocks(sc.box->dir));
  std::printf("=== fwrescue exit status %d\n", r.status);
  return r.status;
}
