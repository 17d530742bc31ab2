// The front panel behind /dev/fip0: seven character cells and a pair of
// standby LEDs, driven by three requests that take their argument by value.
//
// Box files (name "fip0"):
//   dev/fip0            present when the panel driver is loaded
//   state/fip0.display  the seven cells and the LEDs after the last request
//   faults/fip0         ops: open, display, led, aux; effect: an errno name
//   log/fip0.log        every request: "char <pos> <hex>", "led <hex>", "aux <n>"
//   log/fip0.panel.log  what a person sees: each completed text and each
//                       change of the standby LED, on the virtual clock
#pragma once

#include <string>

namespace box {

// Request numbers of the panel driver (type 'F', no data transfer).
inline constexpr unsigned long kFipDisplayChar = 0x20004602;
inline constexpr unsigned long kFipSetLed = 0x2000460a;
inline constexpr unsigned long kFipAux = 0x20004607;

bool panel_create(const std::string& box);

struct panel_view {
  std::string text;  // the seven cells
  bool standby_led = false;
};
panel_view panel_read(const std::string& box);

}  // namespace box
