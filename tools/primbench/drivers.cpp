// The test drivers and the fixed list of tests. Each driver wraps one
// operation in the sampling loop and prints its title and report line; the
// memcmp, strnlen and strnlen_c drivers check their results and end the
// program at once when one is wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "primbench.h"

namespace primbench {

namespace {

// Expected time of k cycles at the 660 MHz reference clock.
constexpr double at_660(int k) { return k * 1000 / 660.0; }

// The kernels report no count of their own, so qb_pip credits each call with this many units.
constexpr uint32_t kKernelUnits = 1000;

[[noreturn]] void self_check_failed() { std::exit(-1); }

// No bounds check. The two-operand drivers keep one operand in [0, n) and the other from n on, so
// 2n may not exceed kBufferSize: n = 4194305 uses all 8388610 bytes.
uint8_t* at(long offset) { return nzarray + offset; }

// Five samples of a byte-range operation, then its title (a format taking
// the byte count) and its report line.
template <typename Op>
void timed_bytes(const char* title, int n, double expected_ns, Op&& op) {
  double s[kSamples];
  sample(s, Divisor::kWords, op);
  std::printf(title, static_cast<long>(n));
  prettyprint(s, expected_ns);
}

void qb_hs(double expected_ns) {
  double s[kSamples];
  sample(s, Divisor::kWork, [] { return hs(); });
  std::printf("hs (cck/insn)");
  prettyprint(s, expected_ns);
}

void qb_pip(double expected_ns, primops_timing_kernel kernel) {
  double s[kSamples];
  sample(s, Divisor::kWork, [kernel] {
    kernel(0, 0, 0, 0);
    return kKernelUnits;
  });
  std::printf("%p (cck/insn or insngroup)", reinterpret_cast<void*>(kernel));
  prettyprint(s, expected_ns);
}

void qb_sumit(double expected_ns, int mask) {
  double s[kSamples];
  sample(s, Divisor::kWords,
         [mask] { return 4 * sumit(reinterpret_cast<const uint32_t*>(nzarray), static_cast<uint32_t>(mask)) / 3; });
  std::printf("sumit on 0x%08lx mask (cck/word)", static_cast<unsigned long>(mask));
  prettyprint(s, expected_ns);
}

void qb_memcpy(double expected_ns, int n) {
  const auto len = static_cast<size_t>(n);
  timed_bytes("memcpy on %ld bytes (cck/word)", n, expected_ns, [=] {
    std::memcpy(at(n), at(0), len);
    return static_cast<uint32_t>(n);
  });
  timed_bytes("memcpyow on %ld bytes (cck/word)", n, expected_ns, [=] {
    std::memcpy(at(0), at(n), len);
    return static_cast<uint32_t>(n);
  });
}

// The probe byte is the last one of the second operand; b + 1 and b - 1
// must not wrap, which the fill and the earlier copies see to.
void qb_memcmp(double expected_ns, int n) {
  const auto len = static_cast<size_t>(n);
  std::memcpy(at(n), at(0), len);
  timed_bytes("memcmp on %ld bytes (cck/word)", n, expected_ns, [=] {
    uint8_t* probe = at(n - 1);
    const uint8_t b = *probe;
    *probe = static_cast<uint8_t>(b + 1);
    if (!(std::memcmp(at(n), at(0), len) < 0)) self_check_failed();
    *probe = b;
    if (std::memcmp(at(n), at(0), len) != 0) self_check_failed();
    *probe = static_cast<uint8_t>(b - 1);
    if (!(std::memcmp(at(n), at(0), len) > 0)) self_check_failed();
    *probe = b;
    return static_cast<uint32_t>(3 * n);
  });
}

void qb_memset(double expected_ns, int n) {
  timed_bytes("memset on %ld bytes (cck/word)", n, expected_ns, [=] {
    std::memset(at(n), 3, static_cast<size_t>(n));
    return static_cast<uint32_t>(n);
  });
}

void qb_strnlen(double expected_ns, int n) {
  const auto len = static_cast<size_t>(n);
  std::memset(at(n), 3, len - 1);
  timed_bytes("strnlen on %ld bytes (cck/word)", n, expected_ns, [=] {
    const char* str = reinterpret_cast<const char*>(at(n));
    *at(2L * n - 1) = 0;
    if (strnlen(str, len) != len - 1) self_check_failed();
    *at(2L * n - 1) = 1;
    if (strnlen(str, len) != len) self_check_failed();
    return static_cast<uint32_t>(2 * n);
  });
}

void qb_strnlen_c(double expected_ns, int n) {
  std::memset(at(n), 3, static_cast<size_t>(n) - 1);
  timed_bytes("strnlen_c on %ld bytes (cck/word)", n, expected_ns, [=] {
    *at(2L * n - 1) = 2;
    if (strnlen_c(at(n), 2, n) != n - 1) self_check_failed();
    *at(2L * n - 1) = 3;
    if (strnlen_c(at(n), 2, n) != n) self_check_failed();
    return static_cast<uint32_t>(2 * n);
  });
}

void qb_hhblend(double expected_ns, int n) {
  timed_bytes("hhblend on %ld bytes (cck/word)", n, expected_ns, [=] {
    hhblend(at(n), at(n / 2), at(0), n / 2);
    return static_cast<uint32_t>(n / 2);
  });
}

void qb_sha256(double expected_ns, int n) {
  timed_bytes("sha256 on %ld bytes (cck/word)", n, expected_ns, [=] {
    sha256_ctx ctx;  // on the driver's stack, as the library expects
    sha256_init(&ctx);
    sha256_input(&ctx, at(n), static_cast<uint32_t>(n));
    sha256_done(&ctx);
    return static_cast<uint32_t>(n);
  });
}

void qb_crc32(double expected_ns, int n) {
  timed_bytes("crc32 on %ld bytes (cck/word)", n, expected_ns, [=] {
    crc32a(at(n), n, crc32_tab);
    return static_cast<uint32_t>(n);
  });
}

// Prints swapbits and the field extractor's output for a fixed input; no timing.
void qb_dsp(double) {
  const uint8_t widths[14] = {16, 8, 32, 15, 17, 8, 8, 24, 16, 32, 32, 32, 32, 32};
  uint32_t output[20];
  for (uint32_t& w : output) w = 0xFFFFFFFFu;
  const uint32_t input[8] = {0xF4F3F2F1u, 0xAABBCCDDu, 0x01020304u, 0xAEABFD61u, 0x806FB796u, 0x96620B73u, 0, 0};
  std::printf("0x%08lx\n\n", static_cast<unsigned long>(swapbits(0x10111213u)));
  bex(widths, output, input, input + 8);
  for (uint32_t w : output) std::printf("0x%08lx\n", static_cast<unsigned long>(w));
}

}  // namespace

const FunzRow funz[28] = {
    {at_660(1), ttxor},    {at_660(1), ttaddt},  {at_660(1), ttaddt2},    {at_660(1), ttsll3},  {at_660(1), ttsll13},
    {at_660(1), ttslt},    {at_660(1), ttrot13}, {at_660(1), ttrotv},     {at_660(1), ttclz},   {at_660(1), ttadd},
    {at_660(4), ttmovn},   {at_660(4), ttmovn1}, {at_660(4), ttmovn2},    {at_660(4), ttmovn3}, {at_660(4), ttlw},
    {at_660(1), ttlw1},    {at_660(2), ttlw2},   {at_660(3), ttlw3},      {at_660(4), ttlw4},   {at_660(5), ttlw5},
    {at_660(4), ttslcost}, {at_660(1), ttmul},   {at_660(2), ttmul1},     {at_660(3), ttmul2},  {at_660(1), ttlwd8o8},
    {at_660(1), ttswd8o8}, {at_660(1), ttswdr},  {at_660(1), ttsaturate},
};

void run_tests() {
  std::puts("\n--- hs");
  qb_hs(1.1666666666666667);
  std::puts("\n--- funz");
  for (int i = 0; i < 28; ++i) {
    std::printf("#%d ", i);
    qb_pip(funz[i].expected_ns, funz[i].kernel);
  }
  std::puts("\n--- sumit");
  qb_sumit(4.11, 0x1000);
  std::puts("\n--- memcpy");
  qb_memcpy(3.53, 4096);
  qb_memcpy(17.17, 131072);
  qb_memcpy(17.17, 4194304);
  std::puts("\n--- memcpy unaligned dst");
  qb_memcpy(5.46, 4097);
  qb_memcpy(17.17, 131073);
  qb_memcpy(17.17, 4194305);
  std::puts("\n--- memcmp");
  qb_memcmp(5.75, 4096);
  qb_memcmp(26.31, 131072);
  std::puts("\n--- memcmp unaligned dst");
  qb_memcmp(8.03, 4097);
  qb_memcmp(26.51, 131073);
  std::puts("\n--- memset");
  qb_memset(2.29, 4097);
  qb_memset(5.32, 131073);
  qb_memset(5.32, 4194305);
  std::puts("\n--- strnlen");
  qb_strnlen(6.26, 4097);
  qb_strnlen(13.26, 131073);
  qb_strnlen(13.26, 4194305);
  std::puts("\n--- strnlen_c");
  qb_strnlen_c(7.75, 4097);
  qb_strnlen_c(13.26, 131073);
  std::puts("\n--- hhblend");
  qb_hhblend(22.57, 4096);
  qb_hhblend(129.09, 131072);
  std::puts("\n--- sha256");
  qb_sha256(230.0, 4097);
  qb_sha256(230.0, 131073);
  std::puts("\n--- crc32");
  qb_crc32(54.7, 4097);
  qb_crc32(54.7, 131073);
  std::puts("\n--- dsp");
  qb_dsp(0.0);
}

}  // namespace primbench
