// On-chip memory behind its cached and uncached aliases, the processor's
// write-back data cache over the cached one, and the call into code placed
// there: the kernel's uncached stores reach the memory at once, a cached
// store stays in its line until the line is written back.
#include <cstdio>
#include <map>

#include "chip_models.h"
#include "clkchip.h"
#include "ksim.h"

#include <pelmox/ocm.h>

namespace chipsim {
namespace {

constexpr std::uint32_t kImage = 0x04000410, kImageSize = 0x2c90;

struct Line {
  std::array<std::uint8_t, Ocm::kLine> data;
  bool dirty;
};

struct OcmState {
  std::array<std::uint8_t, Ocm::kSize> mem{};
  std::map<std::uint32_t, Line> cache;  // by line address (physical)
  OcmProgram program;
  std::vector<ProgramRun> runs;
};

OcmState g_ocm;

std::uint32_t load_bytes(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint32_t(p[i]) << (8 * i);
  return v;
}

void store_bytes(std::uint8_t* p, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t ocm_read(std::uint32_t off, int width) { return load_bytes(&g_ocm.mem[off], width); }
void ocm_write(std::uint32_t off, std::uint32_t v, int width) { store_bytes(&g_ocm.mem[off], v, width); }

// The physical offset inside on-chip memory of an alias address.
std::uint32_t ocm_offset(std::uint32_t vaddr, int width, bool* cached) {
  std::uint32_t seg = vaddr & 0xe0000000u, phys = vaddr & 0x1fffffffu;
  if ((seg != 0x80000000u && seg != 0xa0000000u) || phys < Ocm::kBase ||
      phys + std::uint32_t(width) > Ocm::kBase + Ocm::kSize) {
    char why[96];
    std::snprintf(why, sizeof why, "bus error: processor access at 0x%08x outside on-chip memory", vaddr);
    ksim_hang(why);
  }
  *cached = seg == 0x80000000u;
  return phys - Ocm::kBase;
}

Line& line_for(std::uint32_t off) {
  std::uint32_t base = off & ~(Ocm::kLine - 1);
  auto it = g_ocm.cache.find(base);
  if (it != g_ocm.cache.end()) return it->second;
  Line l{};
  std::copy_n(&g_ocm.mem[base], Ocm::kLine, l.data.begin());
  return g_ocm.cache.emplace(base, l).first->second;
}

// What the processor fetches at off: a cached line wins over the memory.
std::uint8_t fetch_byte(std::uint32_t off) {
  auto it = g_ocm.cache.find(off & ~(Ocm::kLine - 1));
  return it == g_ocm.cache.end() ? g_ocm.mem[off] : it->second.data[off % Ocm::kLine];
}

}  // namespace

std::span<std::uint8_t> ocm_memory() { return g_ocm.mem; }

std::uint32_t cpu_load(std::uint32_t vaddr, int width) {
  bool cached;
  std::uint32_t off = ocm_offset(vaddr, width, &cached);
  if (!cached) return load_bytes(&g_ocm.mem[off], width);
  return load_bytes(&line_for(off).data[off % Ocm::kLine], width);
}

void cpu_store(std::uint32_t vaddr, std::uint32_t value, int width) {
  bool cached;
  std::uint32_t off = ocm_offset(vaddr, width, &cached);
  if (!cached) return store_bytes(&g_ocm.mem[off], value, width);
  Line& l = line_for(off);
  store_bytes(&l.data[off % Ocm::kLine], value, width);
  l.dirty = true;
}

std::size_t dirty_lines() {
  std::size_t n = 0;
  for (const auto& [base, l] : g_ocm.cache) n += l.dirty;
  return n;
}

void cache_flush_all() {
  for (const auto& [base, l] : g_ocm.cache)
    if (l.dirty) std::copy(l.data.begin(), l.data.end(), &g_ocm.mem[base]);
  g_ocm.cache.clear();
}

void set_ocm_program(OcmProgram program) { g_ocm.program = std::move(program); }
const std::vector<ProgramRun>& program_runs() { return g_ocm.runs; }

void install_ocm() {
  g_ocm = OcmState{};
  map(Ocm::kBase, Ocm::kSize, "ocm", ocm_read, ocm_write);
}

}  // namespace chipsim

extern "C" int __pelmox_ocm_call(unsigned long entry) {
  using namespace chipsim;
  bool cached;
  ocm_offset(std::uint32_t(entry), 4, &cached);
  log_call(std::uint32_t(entry));
  ProgramRun run{std::uint32_t(entry), now(), 0, ksim_irqs_disabled() != 0, {}};
  run.image.resize(kImageSize);
  for (std::uint32_t i = 0; i < kImageSize; ++i) run.image[i] = fetch_byte(kImage - Ocm::kBase + i);
  OcmProgram program = g_ocm.program ? g_ocm.program : OcmProgram(binout_model);
  run_outside_kernel([&] { program(std::uint32_t(entry)); });
  run.end = now();
  g_ocm.runs.push_back(std::move(run));
  return 0;
}
