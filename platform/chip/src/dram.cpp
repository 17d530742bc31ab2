// The two DRAM controllers: timing words, the in-use configuration and the
// self-refresh control with its status bit, which follows a control write
// after the controller's latency.
#include "chip_models.h"
#include "clkchip.h"

namespace chipsim {
namespace {

DramCtl g_dram[2];

std::uint32_t dram_read(DramCtl& c, std::uint32_t off, int width) {
  std::uint32_t reg = off & ~3u, w = 0;
  if (reg == DramCtl::kStatus)
    w = (c.timing[1] & ~DramCtl::kInSelfRefresh) | (c.in_self_refresh() ? DramCtl::kInSelfRefresh : 0);
  else if (reg < c.timing.size() * 4)
    w = c.timing[reg / 4];
  else if (reg == DramCtl::kConfig)
    w = c.config;
  else if (reg == DramCtl::kSelfRefresh)
    w = c.control;
  return word_part(w, off, width);
}

void self_refresh_control(DramCtl& c, std::uint32_t v) {
  bool want = v != DramCtl::kRun;
  c.in_sr = c.in_self_refresh();
  c.target_sr = want;
  c.change_at = now() + (want != c.in_sr ? c.latency : 0);
  c.control = v;
}

void dram_write(DramCtl& c, std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t reg = off & ~3u;
  c.writes.push_back({now(), off, v});
  if (reg < c.timing.size() * 4)
    c.timing[reg / 4] = word_merge(c.timing[reg / 4], off, v, width);
  else if (reg == DramCtl::kConfig)
    c.config = word_merge(c.config, off, v, width);
  else if (reg == DramCtl::kSelfRefresh)
    self_refresh_control(c, word_merge(c.control, off, v, width));
}

}  // namespace

bool DramCtl::in_self_refresh() const { return now() >= change_at ? target_sr : in_sr; }

// The access that ends an automatic self-refresh is held until the DRAM is
// out of it, so that access and the ones after it are served as usual.
void DramCtl::touch() {
  if (control != kAuto || !in_self_refresh()) return;
  self_refresh_control(*this, kRun);
  in_sr = target_sr = false;
  change_at = now();
}

DramCtl& dram(int k) { return g_dram[k & 1]; }

void install_dram() {
  for (int k = 0; k < 2; ++k) {
    g_dram[k] = DramCtl{};
    g_dram[k].config = k == 0;
    DramCtl* c = &g_dram[k];
    map(
        DramCtl::kBase[k], DramCtl::kSize, k ? "dram1" : "dram0",
        [c](std::uint32_t off, int w) { return dram_read(*c, off, w); },
        [c](std::uint32_t off, std::uint32_t v, int w) { dram_write(*c, off, v, w); });
  }
}

}  // namespace chipsim
