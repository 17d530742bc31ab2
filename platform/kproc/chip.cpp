// The chip of a box: BOX/chip lists its models and board values, one a
// line ('#' starts a comment):
//
//   watchdog_ms <ms>                 the interrupts-off watchdog
//   poke <address> <value>           a register word (the clock word, ...)
//   cpuspi                           the CPU SPI controller
//   pbspi [<pb_config>]              the peripheral-bus SPI host
//   gpiospi                          GPIO bank 0 wired as an SPI bus
//   flash cpu|pb|gpio <cs> <jedec> [<time_div>]   a flash chip on a chip select
//   usbotg [<vbus_pin>]              the USB on-the-go block, our VBUS supply
//                                    on GPIO 11 unless given
// and the clock and standby module's lines (clock_chip.cpp). Without the
// file the chip has what a reset leaves.
//
// With the USB block, BOX/state/usbotg.cable names the cable in the port
// (none, host, device or unpowered: a host that does not power the bus);
// a test rewrites it while the box runs, and the chip sees the new cable
// at its next look at the block. BOX/log/usbotg.log gets every cable
// change, every switch of our VBUS supply and every store to the USB
// control register, stamped with the chip's clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "box_files.hpp"
#include "chipsim.h"
#include "cpuspi.h"
#include "gpiospi.h"
#include "kproc.hpp"
#include "pbspi.h"
#include "spinor_chip.h"
#include "usbotg.h"

namespace kproc {
namespace {

std::vector<std::unique_ptr<chipsim::SpiNor>> g_chips;

unsigned long long number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

constexpr const char* kCableNames[] = {"none", "host", "device", "unpowered"};
static_assert(int(chipsim::OtgCable::UnpoweredDevice) == 3);

std::string stamp(chipsim::ps_t t) {
  char s[32];
  unsigned long long us = t / chipsim::kUs;
  std::snprintf(s, sizeof s, "%llu.%06llu", us / 1000000, us % 1000000);
  return s;
}

std::string event_line(const chipsim::UsbOtg::Event& e) {
  using E = chipsim::UsbOtg::Event;
  char v[16];
  std::snprintf(v, sizeof v, "0x%08x", e.value);
  switch (e.kind) {
    case E::Cable:
      return stamp(e.t) + " cable " + (e.value < 4 ? kCableNames[e.value] : v);
    case E::VbusOut:
      return stamp(e.t) + " vbus " + (e.value ? "on" : "off");
    case E::Control:
      break;
  }
  return stamp(e.t) + " control " + v;
}

// Follows BOX/state/usbotg.cable for the life of the process; a file
// that is being rewritten (empty, or not yet a name) is read again.
void watch_cable(std::string path, chipsim::UsbOtg* otg) {
  std::string last;
  for (;;) {
    std::string word;
    if (auto text = box::read_file(path)) std::istringstream(*text) >> word;
    if (!word.empty() && word != last)
      for (int c = 0; c < 4; ++c)
        if (word == kCableNames[c]) {
          otg->plug_from_outside(chipsim::OtgCable(c));
          last = word;
        }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void install_usbotg(const std::string& box, int vbus_pin) {
  chipsim::UsbOtg& otg = chipsim::usbotg_install(vbus_pin);
  ::mkdir((box + "/log").c_str(), 0755);
  std::string log = box::log_path(box, "usbotg");
  otg.on_event = [log](const chipsim::UsbOtg::Event& e) { box::append_file(log, event_line(e) + "\n"); };
  ::mkdir((box + "/state").c_str(), 0755);
  std::thread(watch_cable, box::state_path(box, "usbotg", "cable"), &otg).detach();
}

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
    } else if (key == "usbotg") {
      install_usbotg(box, a.empty() ? 11 : int(number(a)));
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
