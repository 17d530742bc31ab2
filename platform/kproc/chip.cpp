// The chip of a box: BOX/chip lists its models and board values, one a
// line ('#' starts a comment):
//
//   watchdog_ms <ms>                 the interrupts-off watchdog
//   poke <address> <value>           a register word (the clock word, ...)
//   cpuspi                           the CPU SPI controller
//   pbspi [<pb_config>]              the peripheral-bus SPI host
//   gpiospi                          GPIO bank 0 wired as an SPI bus
//   flash cpu|pb|gpio <cs> <jedec> [<time_div>]   a flash chip on a chip select
//
// and the clock and standby module's lines (clock_chip.cpp). Without the
// file the chip has what a reset leaves.
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "box_files.hpp"
#include "chipsim.h"
#include "cpuspi.h"
#include "gpiospi.h"
#include "kproc.hpp"
#include "pbspi.h"
#include "spinor_chip.h"

namespace kproc {
namespace {

std::vector<std::unique_ptr<chipsim::SpiNor>> g_chips;

unsigned long long number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

}  // namespace

bool setup_chip(const std::string& box, std::string& why) {
  watch_panel(box);
  auto text = box::read_file(box + "/chip");
  if (!text) return true;
  chipsim::CpuSpi* cpu = nullptr;
  chipsim::PbSpi* pb = nullptr;
  chipsim::GpioSpi* gpio = nullptr;
  std::istringstream in(*text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::istringstream w(line.substr(0, line.find('#')));
    std::string key;
    if (!(w >> key)) continue;
    std::string a, b, c, d;
    w >> a >> b >> c >> d;
    if (key == "watchdog_ms" && !a.empty()) {
      chipsim::set_watchdog(number(a) * chipsim::kMs);
    } else if (key == "poke" && !b.empty()) {
      chipsim::poke(std::uint32_t(number(a)), std::uint32_t(number(b)));
    } else if (key == "cpuspi") {
      cpu = &chipsim::cpuspi_install();
    } else if (key == "pbspi") {
      pb = &chipsim::pbspi_install();
      if (!a.empty()) pb->pb_config = std::uint32_t(number(a));
    } else if (key == "gpiospi") {
      gpio = &chipsim::gpiospi_install();
    } else if (key == "flash" && !c.empty()) {
      const chipsim::SpiNorType* t = chipsim::spinor_type(std::uint32_t(number(c)));
      unsigned cs = unsigned(number(b));
      if (!t) {
        why = "line " + std::to_string(n) + ": no flash chip with the JEDEC id " + c;
        return false;
      }
      chipsim::SpiLink* link = a == "cpu" && cpu && cs < 3 ? &cpu->cs[cs]
                               : a == "pb" && pb && cs < 5 ? &pb->cs[cs]
                               : a == "gpio" && gpio       ? &gpio->link
                                                           : nullptr;
      if (!link) {
        why = "line " + std::to_string(n) + ": no such bus or chip select (install the bus first): " + line;
        return false;
      }
      g_chips.push_back(std::make_unique<chipsim::SpiNor>(*t));
      if (!d.empty()) g_chips.back()->time_div = unsigned(number(d));
      link->dev = g_chips.back().get();
    } else if (int r = clock_chip_line(key, a, b, c, d, why); r != 0) {
      if (r < 0) {
        why = "line " + std::to_string(n) + ": " + why + ": " + line;
        return false;
      }
    } else {
      why = "line " + std::to_string(n) + ": not understood: " + line;
      return false;
    }
  }
  return true;
}

}  // namespace kproc
