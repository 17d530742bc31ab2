// Benchmark (not a test): the "CHK" pass's throughput beside
// `openssl dgst -sha1` over the same file, for the host build and, given
// the box build's folder, for the box build under qemu-user beside the
// box's own openssl; then a whole recovery of a 64 MiB file: real time and
// box time (the NAND's datasheet timings on the box's clock) per MiB
// written, and the share of blocks skipped on a rerun.
//
//   bench_recovery [--box-build build/mipsel]
//
// The pass's throughput is taken at the margin: a run over a 64 MiB file
// less a run over a one-block file, so that neither program's start (nor
// the box's, nor the emulator's) counts. Each time is the best of a few
// runs, as the machine may be busy.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "scenario.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

namespace {

constexpr int kDataBlocks = 512;  // 64 MiB of partition data
constexpr int kRuns = 7;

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

// One build of fwrescue and the openssl that goes with it.
struct build_under_test {
  std::string title;
  std::string fwrescue;
  std::string preload;   // the box's interposer for that architecture
  std::string emulator;  // empty on the host
  std::string signing_key;
  std::string openssl;  // command prefix
};

// A build as its bench_build.txt describes it: one "name value" a line.
std::optional<build_under_test> build_described_in(const std::string& path) {
  auto text = box::read_file(path);
  if (!text) return std::nullopt;
  build_under_test b;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    auto sp = line.find(' ');
    std::string name = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (name == "title") b.title = value;
    if (name == "fwrescue") b.fwrescue = value;
    if (name == "preload") b.preload = value;
    if (name == "emulator") b.emulator = value;
    if (name == "signing_key") b.signing_key = value;
    if (name == "openssl") b.openssl = value;
  }
  if (b.fwrescue.empty() || b.openssl.empty() || b.signing_key.empty()) return std::nullopt;
  return b;
}

int run_command(const std::string& command) { return std::system(command.c_str()); }

// fwrescue in the box on one of its files; its console goes to "<file>.out".
std::string fwrescue_command(const build_under_test& b, const std::string& box, const std::string& file) {
  using boxtest::shell_quote;
  return "BOXRUN_PRELOAD=" + shell_quote(b.preload) + " BOXRUN_EMULATOR=" + shell_quote(b.emulator) + " " +
         shell_quote(BOXRUN_PATH) + " " + shell_quote(box) + " " + shell_quote(b.fwrescue) + " " + shell_quote(file) +
         " </dev/null >" + shell_quote(file + ".out") + " 2>&1";
}

// The best of kRuns for each command, run in turns.
std::vector<double> best_times(const std::vector<std::string>& commands) {
  std::vector<double> best(commands.size(), 1e9);
  for (int run = 0; run < kRuns; ++run)
    for (size_t i = 0; i < commands.size(); ++i)
      best[i] = std::min(best[i], seconds_of([&] { (void)run_command(commands[i]); }));
  return best;
}

// A file whose pass succeeds and whose run then stops at its first flash
// step (the window is larger than the box's NAND), whatever its size.
fwtest::bytes check_file(int blocks, const std::string& signing_key) {
  fwtest::file_spec spec = fwtest::simple_spec(blocks);
  spec.partitions[0].phys_length = 1024LL * fwtest::kBlock;
  spec.signing_key = signing_key;
  return fwtest::build(spec);
}

// The pass with the panel that the run shows its progress on, and on a box
// without one: the panel model logs each of the pass's seven-cell texts,
// which is the simulation's own cost and not the pass's.
void check_pass(const build_under_test& b) {
  fwtest::recovery_box box("bench_check");
  fwtest::recovery_box bare("bench_check_without_panel", 1, false);
  const std::string big = box.dir + "/big.kff", small = box.dir + "/small.kff";
  auto big_bytes = check_file(kDataBlocks, b.signing_key);
  auto small_bytes = check_file(1, b.signing_key);
  fwtest::write(big, big_bytes);
  fwtest::write(small, small_bytes);
  const double mib = static_cast<double>(big_bytes.size() - small_bytes.size()) / (1024 * 1024);

  auto dgst = [&](const std::string& file) { return b.openssl + " dgst -sha1 " + file + " >/dev/null"; };
  auto t = best_times({dgst(big), dgst(small), fwrescue_command(b, bare.dir, big), fwrescue_command(b, bare.dir, small),
                       fwrescue_command(b, box.dir, big), fwrescue_command(b, box.dir, small)});
  auto out = box::read_file(big + ".out").value_or("");
  const char* verified = fwtest::has_line(out, "Seek to 512 in input file done") ? "" : "  (NOT VERIFIED)";
  const double openssl = mib / (t[0] - t[1]);
  const double bare_pass = mib / (t[2] - t[3]);
  const double panel_pass = mib / (t[4] - t[5]);
  std::printf("%s:\n", b.title.c_str());
  std::printf("  openssl dgst -sha1 on the same file:       %8.1f MiB/s\n", openssl);
  std::printf("  fwrescue CHK pass (sums, SHA-1, DSA):      %8.1f MiB/s  %4.2f of openssl dgst -sha1%s\n", bare_pass,
              bare_pass / openssl, verified);
  std::printf("  the same with the panel model's logging:   %8.1f MiB/s  %4.2f of openssl dgst -sha1\n", panel_pass,
              panel_pass / openssl);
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

int main(int argc, char** argv) {
  std::optional<std::string> box_dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--box-build") == 0 && i + 1 < argc) {
      box_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--box-build DIR]\n", argv[0]);
      return 2;
    }
  }
  std::printf("CHK pass over a %.1f MiB firmware file (less a one-block file), best of %d runs\n",
              (kDataBlocks * fwtest::kBlock + 1024) / (1024.0 * 1024.0), kRuns);
  auto host = build_described_in(BENCH_BUILD_FILE);
  if (!host) {
    std::fprintf(stderr, "bench_recovery: %s does not describe this build\n", BENCH_BUILD_FILE);
    return 1;
  }
  check_pass(*host);
  if (box_dir) {
    const std::string described = *box_dir + "/tests/recovery/bench_build.txt";
    auto b = build_described_in(described);
    if (!b) {
      std::fprintf(stderr, "bench_recovery: no box build described in %s (configure and build it first)\n",
                   described.c_str());
      return 1;
    }
    check_pass(*b);
  } else {
    std::printf("box build: not measured (give --box-build with the mipsel build folder; scripts/bench.sh does)\n");
  }
  whole_run();
  return 0;
}
