// Benchmark (not a test): the "CHK" pass's throughput on a 64 MiB firmware
// file, beside `openssl dgst -sha1` over the same file, in one run.
#include "recovery_box.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  constexpr int kBlocks = 512;  // 64 MiB of partition data
  fwtest::recovery_box box("bench_check");
  auto file = fwtest::build(fwtest::simple_spec(kBlocks));
  box.put_firmware(file);
  const double mib = static_cast<double>(file.size()) / (1024 * 1024);

  boxtest::run_result run;
  double check = seconds_of([&] { run = box.run_firmware(); });
  bool verified = fwtest::has_line(run.out, "Seek to 512 in input file done");
  std::string cmd = std::string(OPENSSL_TOOL) + " dgst -sha1 " + box.firmware + " >/dev/null";
  double dgst = seconds_of([&] { (void)std::system(cmd.c_str()); });

  std::printf("firmware file: %.1f MiB\n", mib);
  std::printf("fwrescue CHK pass (whole run, sums + SHA-1 + DSA): %6.3f s  %8.1f MiB/s%s\n", check, mib / check,
              verified ? "" : "  (NOT VERIFIED)");
  std::printf("openssl dgst -sha1 on the same file:              %6.3f s  %8.1f MiB/s\n", dgst, mib / dgst);
  return verified ? 0 : 1;
}
