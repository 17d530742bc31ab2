// Benchmark (not a test): the "CHK" pass's throughput on a 64 MiB firmware
// file beside `openssl dgst -sha1` over the same file, and a whole recovery
// of that file: real time and box time (the NAND's datasheet timings on the
// box's clock) per MiB written, and the share of blocks skipped on a rerun.
#include "box_files.hpp"
#include "scenario.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace {

constexpr int kDataBlocks = 512;  // 64 MiB of partition data

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int count_lines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

// The box's clock at the last line of the NAND's log, in seconds.
double box_seconds(const std::string& box) {
  auto lines = box::read_lines(box::log_path(box, "mtd0"));
  return lines.empty() ? 0 : std::atof(lines.back().c_str());
}

void check_pass() {
  fwtest::recovery_box box("bench_check");
  auto file = fwtest::build(fwtest::simple_spec(kDataBlocks));
  box.put_firmware(file);
  const double mib = static_cast<double>(file.size()) / (1024 * 1024);
  boxtest::run_result run;
  double check = seconds_of([&] { run = box.run_firmware(); });
  bool verified = fwtest::has_line(run.out, "Seek to 512 in input file done");
  std::string cmd = std::string(OPENSSL_TOOL) + " dgst -sha1 " + box.firmware + " >/dev/null";
  double dgst = seconds_of([&] { (void)std::system(cmd.c_str()); });
  std::printf("firmware file: %.1f MiB\n", mib);
  std::printf("fwrescue CHK pass (sums, SHA-1, DSA):  %6.3f s  %8.1f MiB/s%s\n", check, mib / check,
              verified ? "" : "  (NOT VERIFIED)");
  std::printf("openssl dgst -sha1 on the same file:   %6.3f s  %8.1f MiB/s\n", dgst, mib / dgst);
}

void whole_run() {
  fwtest::scenario sc;
  sc.layout = {{"mtd1_merge", 0, 10, 8, true}, {"normal", 10, kDataBlocks - 8 + 8, kDataBlocks - 8, false}};
  sc.geometry.size = 1024u * fwtest::kBlock;
  fwtest::recovery_case c = fwtest::typical_case();
  sc.make_box("bench_whole_run", {2, 100, 300});
  sc.put_box_content(c);
  sc.build_file(c.file_image, bvartest::make_store(c.file_store));
  const double mib = kDataBlocks * (fwtest::kBlock / (1024.0 * 1024.0));

  boxtest::run_result first;
  double real = seconds_of([&] { first = sc.box->run_firmware(); });
  double box_time = box_seconds(sc.box->dir);
  box::write_file(box::log_path(sc.box->dir, "mtd0"), "");
  boxtest::run_result again;
  double real_again = seconds_of([&] { again = sc.box->run_firmware(); });
  int written = count_lines(first.out, "[upgrade] written block");
  int skipped = count_lines(again.out, "[upgrade] skipped block");
  int settled = skipped + count_lines(again.out, "[upgrade] written block");

  std::printf("whole recovery of %.0f MiB (exit %d): %d blocks written\n", mib, first.status, written);
  std::printf("  real time  %6.3f s  %7.1f ms per MiB written\n", real, 1000 * real / mib);
  std::printf("  box time   %6.3f s  %7.1f ms per MiB written (NAND datasheet timings)\n", box_time,
              1000 * box_time / mib);
  std::printf("rerun with the same file (exit %d): %d of %d blocks skipped as identical (%.1f %%), real %.3f s\n",
              again.status, skipped, settled, settled ? 100.0 * skipped / settled : 0.0, real_again);
}

}  // namespace

int main() {
  check_pass();
  whole_run();
  return 0;
}
