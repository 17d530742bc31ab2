// The bit-banged SPI bus on GPIO bank 0. The bank calls back after every
// store that changes a pin's level or direction; CS# edges select and
// deselect the chip, SCLK edges clock it in SPI mode 0 (it samples at the
// rising edge and shifts out at the falling one). Pins turned inputs read
// what the chip drives, or the link's float level.
#include "gpiospi.h"

#include <memory>

namespace chipsim {
namespace {

std::unique_ptr<GpioSpi> g_bus;
constexpr std::size_t kLogCap = 4u << 20;  // changes kept; later ones still act on the bus

Lines host_lines() {
  Lines h;
  for (int i = 0; i < 4; ++i) {
    if (!gpio_is_output(GpioSpi::kIo[i])) continue;
    h.drive |= std::uint8_t(1u << i);
    h.level |= std::uint8_t(gpio_output_level(GpioSpi::kIo[i]) << i);
  }
  return h;
}

bool both_drive(const GpioSpi& b) {
  Lines d = b.link.dev ? b.link.dev->outputs() : Lines{};
  return b.selected && (host_lines().drive & d.drive);
}

void on_sclk(GpioSpi& b, int level, ps_t t) {
  if (level == b.sclk) return;
  b.sclk = level;
  if (!b.selected) return;
  if (level) {
    Lines h = host_lines();
    b.link.clock_rising(h, t);
  } else if (b.link.dev) {
    b.link.dev->falling(t);
  }
}

void on_change(GpioSpi& b, const GpioPinChange& c) {
  if (c.pin > 15) return;
  if (b.log.size() < kLogCap) b.log.push_back(c);
  if (c.pin == GpioSpi::kCs) {
    // an undriven CS# is pulled up: deselected
    bool sel = c.level == 0;
    if (sel != b.selected) {
      b.selected = sel;
      if (sel)
        b.link.select(c.t);
      else
        b.link.deselect(c.t);
    }
  } else if (c.pin == GpioSpi::kSclk && c.level >= 0) {
    on_sclk(b, c.level, c.t);
  }
  bool overlap = both_drive(b);
  if (overlap && !b.overlapping) ++b.overlaps;
  b.overlapping = overlap;
}

int input_level(const GpioSpi& b, int pin) {
  for (int i = 0; i < 4; ++i)
    if (GpioSpi::kIo[i] == pin) return (b.lines() >> i) & 1;
  return -1;
}

}  // namespace

std::uint8_t GpioSpi::lines() const { return link.resolve(host_lines()); }

std::vector<GpioPinChange> GpioSpi::changes_of(int pin) const {
  std::vector<GpioPinChange> out;
  for (const GpioPinChange& c : log)
    if (c.pin == pin) out.push_back(c);
  return out;
}

GpioSpi& gpiospi_install() {
  g_bus = std::make_unique<GpioSpi>();
  GpioSpi* b = g_bus.get();
  gpio_on_change([b](const GpioPinChange& c) { on_change(*b, c); });
  gpio_set_input_source([b](int pin) { return input_level(*b, pin); });
  return *b;
}

GpioSpi& gpiospi() { return *g_bus; }

}  // namespace chipsim
