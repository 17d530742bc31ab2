// The wake sources' register blocks. The front-panel controller executes
// commands (display mode and control, key read, address-and-write into its
// display memory) and is busy for a while after every store; the Ethernet
// MACs record a wake frame only while armed. The IR, universal IR and
// HDMI-CEC blocks are plain words holding what the kernel's drivers set.
#include "chip_models.h"
#include "clkchip.h"

namespace chipsim {
namespace {

constexpr std::uint32_t kFipBase = Fip::kCmd, kFipSize = 0x20;
constexpr std::uint8_t kFipReadKey = 0x42, kFipAddress = 0xc0;

constexpr WakeResetValue kWakeReset[] = {
    // hardware IR: NEC, RC5 control and clock, RC6 control and timing
    {0x10518, 0x00002a11},
    {0x10520, 0x00000365},
    {0x10524, 0x0000b000},
    {0x105e0, 0x00000081},
    {0x105e4, 0x1f401f40},
    // universal IR blocks: denoise, configuration, clock divider, time-out
    {0x10800, 0x00000345},
    {0x10804, 0x12002031},
    {0x10808, 0x00000064},
    {0x1080c, 0x00061a80},
    {0x10880, 0x00000346},
    {0x10884, 0x34002031},
    {0x10888, 0x00000065},
    {0x1088c, 0x00061a81},
    // HDMI-CEC: control, prescaler, logical address, physical address and
    // timing words
    {0x11800, 0x07000081},
    {0x11808, 0x0000fff4},
    {0x1180c, 0x00000004},
    {0x11810, 0x00001000},
    {0x11814, 0x000073a0},
    {0x11818, 0x00001900},
    {0x1181c, 0x00002ee0},
    {0x11820, 0x00001c20},
    {0x11824, 0x000012c0},
    {0x11828, 0x00003840},
    {0x1182c, 0x000015e0},
    {0x11830, 0x00002260},
    {0x11834, 0x00000e10},
    {0x11838, 0x04b00640},
};

Fip g_fip;
EthMac g_eth[2];

bool fip_busy() { return g_fip.stuck || now() < g_fip.busy_until; }

void fip_command(std::uint8_t cmd) {
  g_fip.commands.push_back(cmd);
  if ((cmd & kFipAddress) == kFipAddress) {
    g_fip.display[cmd & 0x1f] = std::uint8_t(g_fip.data);
  } else if (cmd == kFipReadKey) {
    if (!g_fip.pressed.empty()) {
      g_fip.key_latch = g_fip.pressed.front();
      g_fip.pressed.erase(g_fip.pressed.begin());
    } else {
      g_fip.key_latch = g_fip.held && now() < g_fip.held_until ? g_fip.held : 0;
    }
  }
}

std::uint32_t fip_read(std::uint32_t off, int width) {
  std::uint32_t w = 0;
  switch (kFipBase + (off & ~3u)) {
    case Fip::kData:
      w = g_fip.data;
      break;
    case Fip::kKey:
      w = g_fip.key_latch;
      break;
    case Fip::kConfig:
      w = (g_fip.config & ~Fip::kBusy) | (fip_busy() ? Fip::kBusy : 0);
      break;
    case Fip::kControl:
      w = g_fip.control;
      break;
  }
  return word_part(w, off, width);
}

// The data register only latches; every other store keeps the controller
// busy for a while.
void fip_write(std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t reg = kFipBase + (off & ~3u);
  if (reg == Fip::kData) {
    g_fip.data = word_merge(g_fip.data, off, v, width);
    return;
  }
  if (fip_busy()) ++g_fip.stores_while_busy;
  switch (reg) {
    case Fip::kCmd:
      fip_command(std::uint8_t(v));
      break;
    case Fip::kConfig:
      g_fip.config = word_merge(g_fip.config, off, v, width) & ~Fip::kBusy;
      break;
    case Fip::kControl:
      g_fip.control = word_merge(g_fip.control, off, v, width);
      break;
    case Fip::kKey:  // stands for the keypad: the key held down, 0 none
      g_fip.held = v;
      g_fip.held_until = ~ps_t(0);
      return;
  }
  g_fip.busy_until = now() + g_fip.busy_time;
}

std::uint32_t eth_read(EthMac& m, std::uint32_t off, int width) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= std::uint32_t(m.reg[(off & ~3u) + i]) << (8 * i);
  return word_part(w, off, width);
}

void eth_write(EthMac& m, std::uint32_t off, std::uint32_t v, int width) {
  for (int i = 0; i < width && off + i < m.reg.size(); ++i) m.reg[off + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, 2> Fip::segments(int position) const {
  return {display[24 - 3 * position], display[25 - 3 * position]};
}

// The panel's font: each character's two pattern bytes.
struct Glyph {
  char c;
  std::uint8_t first, second;
};
constexpr Glyph kFont[] = {
    {'A', 0x22, 0xc7}, {'B', 0x29, 0x56}, {'C', 0x03, 0x05}, {'D', 0x29, 0x16}, {'E', 0x03, 0xc5},  {'F', 0x02, 0xc5},
    {'G', 0x23, 0xc5}, {'H', 0x22, 0xc3}, {'I', 0x09, 0x14}, {'J', 0x21, 0x02}, {'K', 0x12, 0x89},  {'L', 0x03, 0x01},
    {'M', 0x22, 0x2b}, {'N', 0x32, 0x23}, {'O', 0x23, 0x07}, {'P', 0x02, 0xc7}, {'Q', 0x33, 0x07},  {'R', 0x12, 0xc7},
    {'S', 0x21, 0xc5}, {'T', 0x08, 0x14}, {'U', 0x23, 0x03}, {'V', 0x30, 0x22}, {'W', 0x36, 0x03},  {'X', 0x14, 0x28},
    {'Y', 0x08, 0x28}, {'Z', 0x05, 0x0c}, {' ', 0x00, 0x00}, {'+', 0x08, 0xd0}, {'-', 0x00, 0xc0},  {'/', 0x08, 0x08},
    {'1', 0x08, 0x10}, {'2', 0x03, 0xc6}, {'3', 0x21, 0xc6}, {'4', 0x20, 0xc3}, {'6', 0x23, 0xc5},  {'7', 0x20, 0x06},
    {'8', 0x23, 0xc7}, {'9', 0x21, 0xc7}, {'<', 0x10, 0x08}, {'>', 0x04, 0x10}, {'\\', 0x10, 0x20}, {'|', 0x08, 0x10},
    {'_', 0x01, 0x00},
};

std::string Fip::text() const {
  std::string out;
  for (int p = 1; p <= 7; ++p) {
    std::array<std::uint8_t, 2> s = segments(p);
    char c = '?';
    for (const Glyph& g : kFont)
      if (g.first == (s[0] & 0x3f) && g.second == s[1]) {
        c = g.c;
        break;
      }
    out += c;
  }
  return out;
}

Fip& fip() { return g_fip; }
EthMac& eth(int mac) { return g_eth[mac & 1]; }

void eth_wake_frame(int mac) {
  EthMac& m = eth(mac);
  if (m.reg[EthMac::kArm] == 1) m.reg[EthMac::kEvent] = 1;
}

std::span<const WakeResetValue> wake_reset_values() { return kWakeReset; }

void install_wake_blocks() {
  g_fip = Fip{};
  map(kFipBase, kFipSize, "fip", fip_read, fip_write);
  for (int i = 0; i < 2; ++i) {
    g_eth[i] = EthMac{};
    EthMac* m = &g_eth[i];
    map(
        EthMac::kBase[i], std::uint32_t(m->reg.size()), i ? "eth1" : "eth0",
        [m](std::uint32_t off, int w) { return eth_read(*m, off, w); },
        [m](std::uint32_t off, std::uint32_t v, int w) { eth_write(*m, off, v, w); });
  }
  for (const WakeResetValue& r : kWakeReset) poke(r.reg, r.value);
}

}  // namespace chipsim
