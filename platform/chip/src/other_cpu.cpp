// The chip's other processor as the clock-switch program meets it: two
// message queues in local RAM and three doorbells, and the clock switch it
// makes for a request. The reply descriptor is served lazily: a read of it
// first lets the other processor finish what its doorbell asked for.
#include "chip_models.h"
#include "clkchip.h"
#include "standby_chip.h"

namespace chipsim {
namespace {

OtherCpu g_cpu;
std::array<std::uint32_t, 8> g_reply_desc{};

constexpr std::uint32_t kDescSize = 0x20;
constexpr std::uint32_t kMuxBits = 0xf01;

std::uint32_t desc(std::uint32_t q, std::uint32_t off) { return peek(q + off); }

// Takes every request waiting in the request queue and answers each.
void serve() {
  OtherCpu& c = g_cpu;
  if (!c.rung || now() < c.due) return;
  c.rung = false;
  const std::uint32_t q = OtherCpu::kRequestQueue;
  std::uint32_t r = desc(q, OtherCpu::kRead), size = desc(q, OtherCpu::kSize), slot = desc(q, OtherCpu::kSlot);
  while (size && slot && r != desc(q, OtherCpu::kWrite)) {
    std::uint32_t at = desc(q, OtherCpu::kBase) + r;
    OtherCpu::Request req{c.due - c.switch_time, peek(at), peek(at + 4), peek(at + 8)};
    c.requests.push_back(req);
    r = r + slot >= size ? r + slot - size : r + slot;
    poke(q + OtherCpu::kRead, r);
    if (req.code != OtherCpu::kClockRequest || !c.answers) continue;
    poke(ClockGen::kSysPll, req.pll);
    poke(ClockGen::kMux, (clockgen().mux & ~kMuxBits) | (req.mux & kMuxBits));
    std::uint32_t w = g_reply_desc[OtherCpu::kWrite / 4];
    poke(g_reply_desc[OtherCpu::kBase / 4] + w, c.reply);
    w += g_reply_desc[OtherCpu::kSlot / 4];
    if (w >= g_reply_desc[OtherCpu::kSize / 4]) w -= g_reply_desc[OtherCpu::kSize / 4];
    g_reply_desc[OtherCpu::kWrite / 4] = w;
    g_reply_desc[OtherCpu::kPosted / 4] = 1;
  }
}

std::uint32_t reply_read(std::uint32_t off, int width) {
  serve();
  return word_part(g_reply_desc[(off & ~3u) / 4], off, width);
}

void reply_write(std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t& w = g_reply_desc[(off & ~3u) / 4];
  w = word_merge(w, off, v, width);
}

void ring(int which) {
  g_cpu.doorbells.push_back(which);
  if (!g_cpu.rung) g_cpu.due = now() + g_cpu.switch_time;
  g_cpu.rung = true;
}

void lay(std::uint32_t q, std::uint32_t base, const OtherCpu& c, std::uint32_t consumer) {
  std::uint32_t words[8] = {base, c.ring_size, 0, 0, 0, 0, c.slot, consumer};
  for (std::uint32_t i = 0; i < 8; ++i) poke(q + 4 * i, words[i]);
}

}  // namespace

void OtherCpu::lay_queues() {
  lay(kRequestQueue, request_ring, *this, consumer);
  lay(kReplyQueue, reply_ring, *this, 0);
}

OtherCpu& other_cpu() { return g_cpu; }

void install_other_cpu() {
  g_cpu = OtherCpu{};
  g_reply_desc = {};
  map(OtherCpu::kReplyQueue, kDescSize, "reply-queue", reply_read, reply_write);
  for (int i = 0; i < 3; ++i)
    map(
        OtherCpu::kDoorbell[i], 4, "doorbell", [](std::uint32_t, int) { return 0u; },
        [i](std::uint32_t, std::uint32_t v, int) {
          if (v & 0x10) ring(i);
        });
  g_cpu.lay_queues();
}

}  // namespace chipsim
