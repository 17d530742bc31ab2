// The two universal IR receiver blocks: a block records a frame's pulse
// durations into one or both of its two banks; bit 7 of its status word
// selects the bank that the pulse memory shows. The status word's top
// byte holds event flags that a store of 1 clears (a frame waiting in
// bits 29 to 31, a bank's readiness in bits 24 and 25); its other bits,
// and every other register word of the block, hold what was stored.
#include "chip_models.h"
#include "standby_chip.h"

namespace chipsim {
namespace {

UirBlock g_uir[2];

constexpr std::uint32_t kFlags = 0xff000000, kShowBank1 = 0x80;
constexpr std::uint32_t kFrame = 0x80000000, kBankFull[2] = {1u << 22, 1u << 23};
constexpr std::uint32_t kBank1First = 1u << 20, kBank0First = 1u << 21;

std::uint32_t block_read(UirBlock& u, std::uint32_t off, int width) {
  return word_part(u.reg[(off & ~3u) / 4], off, width);
}

void block_write(UirBlock& u, std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t& w = u.reg[(off & ~3u) / 4];
  std::uint32_t next = word_merge(w, off, v, width);
  if ((off & ~3u) == UirBlock::kStatus) {
    u.status_writes.push_back(next);
    next = (next & ~kFlags) | (w & kFlags & ~(next & kFlags));
  }
  w = next;
}

std::uint32_t memory_read(const UirBlock& u, std::uint32_t off, int width) {
  const auto& bank = u.bank[(u.reg[UirBlock::kStatus / 4] & kShowBank1) ? 1 : 0];
  std::uint32_t i = off / 4;
  return word_part(i < bank.size() ? bank[i] : 0, off, width);
}

}  // namespace

UirBlock& uir_block(int b) { return g_uir[b & 1]; }

void uir_record(int b, std::span<const std::uint32_t> bank0, std::span<const std::uint32_t> bank1, bool bank1_first) {
  UirBlock& u = uir_block(b);
  u.bank[0].assign(bank0.begin(), bank0.end());
  u.bank[1].assign(bank1.begin(), bank1.end());
  std::uint32_t& st = u.reg[UirBlock::kStatus / 4];
  st &= ~(kBankFull[0] | kBankFull[1] | kBank1First | kBank0First);
  if (!bank0.empty()) st |= kBankFull[0];
  if (!bank1.empty()) st |= kBankFull[1];
  if (!bank0.empty() && !bank1.empty()) st |= bank1_first ? kBank1First : kBank0First;
  st |= kFrame;
  u.reg[UirBlock::kCounts / 4] = std::uint32_t(bank0.size() & 0xff) | std::uint32_t(bank1.size() & 0xff) << 16;
}

void install_uir_blocks() {
  for (int b = 0; b < 2; ++b) {
    UirBlock& u = g_uir[b];
    u = UirBlock{};
    for (std::uint32_t i = 0; i < u.reg.size(); ++i) u.reg[i] = peek(UirBlock::kBase[b] + 4 * i);
    UirBlock* p = &u;
    map(
        UirBlock::kBase[b], UirBlock::kSize, b ? "uir1" : "uir0",
        [p](std::uint32_t off, int w) { return block_read(*p, off, w); },
        [p](std::uint32_t off, std::uint32_t v, int w) { block_write(*p, off, v, w); });
    map(
        UirBlock::kMemory[b], UirBlock::kMemorySize, b ? "uir1-pulses" : "uir0-pulses",
        [p](std::uint32_t off, int w) { return memory_read(*p, off, w); }, [](std::uint32_t, std::uint32_t, int) {});
  }
}

}  // namespace chipsim
