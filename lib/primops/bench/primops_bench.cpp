// primops_bench [mipsel-lib-dir]: the plain code of the primitives library
// against the C library, zlib's crc32 and OpenSSL's SHA-256 on this host,
// then the box builds' instructions per byte (libprimops and
// libprimops_lite, run on the emulated core) beside the box's C library.
#include <openssl/sha.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "mipsemu.h"
#include "primops.h"

namespace {

// The buffers in host_figures hold twice 4194304 bytes plus 64, so a larger entry here must still
// fit them.
constexpr size_t kSizes[] = {64, 4096, 131072, 4194304};
constexpr double kMinSeconds = 0.05;

// Bytes per second of op over len bytes, repeated for at least kMinSeconds.
double throughput(size_t len, const std::function<void()>& op) {
  using clock = std::chrono::steady_clock;
  size_t rounds = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i) op();
    rounds += 16;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < kMinSeconds);
  return static_cast<double>(rounds * len) / elapsed;
}

// Results are stored here because a volatile write must happen; without it the compiler could drop
// calls whose value nobody reads.
volatile uint32_t g_sink;

void host_figures() {
  std::vector<uint8_t> a(2 * 4194304 + 64), b(2 * 4194304 + 64);
  for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<uint8_t>(i * 7 + 1);
  std::printf("host, plain build against the C library, zlib and OpenSSL (MB/s)\n");
  std::printf("%-10s %9s %12s %12s %8s\n", "function", "bytes", "primops", "reference", "ratio");
  auto row = [](const char* name, size_t len, const std::function<void()>& ours, const std::function<void()>& ref) {
    const double o = throughput(len, ours) / 1e6, r = throughput(len, ref) / 1e6;
    std::printf("%-10s %9zu %12.1f %12.1f %8.2f\n", name, len, o, r, o / r);
  };
  for (size_t n : kSizes) {
    const int len = static_cast<int>(n);
    uint8_t* src = a.data() + 1;
    uint8_t* dst = b.data() + 32;
    row(
        "memcpy", n, [&] { memcpy_(dst, src, len); }, [&] { std::memcpy(dst, src, n); });
    row(
        "memset", n, [&] { memset_(dst, 3, len); }, [&] { std::memset(dst, 3, n); });
    std::memcpy(dst, src, n);
    row(
        "memcmp", n, [&] { g_sink = static_cast<uint32_t>(memcmp_(dst, src, len)); },
        [&] { g_sink = static_cast<uint32_t>(std::memcmp(dst, src, n)); });
    row(
        "crc32", n, [&] { g_sink = crc32a(src, len, crc32_tab); },
        [&] { g_sink = static_cast<uint32_t>(crc32(0, src, static_cast<uInt>(n))); });
    row(
        "sha256", n,
        [&] {
          sha256_ctx ctx;
          sha256_init(&ctx);
          sha256_input(&ctx, src, static_cast<uint32_t>(n));
          sha256_done(&ctx);
          g_sink = ctx.state[0];
        },
        [&] {
          uint8_t md[32];
          SHA256(src, n, md);
          g_sink = md[0];
        });
  }
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Instructions per byte of one call on the emulated core.
double per_byte(mipsemu::Machine& core, const char* fn, std::initializer_list<uint32_t> args, size_t len) {
  return static_cast<double>(core.call(fn, args, 1'000'000'000).instructions) / static_cast<double>(len);
}

void mipsel_figures(const std::string& dir) {
  const std::string dsp = dir + "/libprimops.so", lite = dir + "/libprimops_lite.so";
  if (!exists(dsp) || !exists(lite) || !exists(MIPSEL_LIBC)) {
    std::printf("\nmipsel instructions per byte: build the mipsel preset first (looked in %s)\n", dir.c_str());
    return;
  }
  mipsemu::Machine ours(mipsemu::Cpu::k74Kf, true), ours_lite(mipsemu::Cpu::k24Kf, false),
      libc(mipsemu::Cpu::k74Kf, true);
  ours.load(dsp);
  ours_lite.load(lite);
  libc.load(MIPSEL_LIBC);
  const uint32_t d = mipsemu::kDataBase;
  std::printf("\nmipsel, instructions per byte on the emulated core\n");
  std::printf("%-22s %9s %10s %10s %10s\n", "operation", "bytes", "primops", "lite", "glibc");
  for (size_t n : {size_t{64}, size_t{4096}, size_t{131072}}) {
    const auto len = static_cast<uint32_t>(n);
    struct {
      const char* label;
      const char* ours;
      const char* theirs;
      uint32_t dst, src_or_c;
    } const ops[] = {
        {"memcpy aligned", "memcpy_", "memcpy", d, d + 0x200000},
        {"memcpy src +1", "memcpy_", "memcpy", d, d + 0x200001},
        {"memcpy dst +1", "memcpy_", "memcpy", d + 1, d + 0x200000},
        {"memset", "memset_", "memset", d, 3},
    };
    for (const auto& op : ops)
      std::printf("%-22s %9zu %10.3f %10.3f %10.3f\n", op.label, n,
                  per_byte(ours, op.ours, {op.dst, op.src_or_c, len}, n),
                  per_byte(ours_lite, op.ours, {op.dst, op.src_or_c, len}, n),
                  per_byte(libc, op.theirs, {op.dst, op.src_or_c, len}, n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  host_figures();
  mipsel_figures(argc > 1 ? argv[1] : PRIMOPS_MIPSEL_LIBS);
  return 0;
}
