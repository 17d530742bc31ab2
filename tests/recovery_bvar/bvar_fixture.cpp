/*
 * Makes and reads boot-environment stores by running the real tool through the shell, so the tests
 * need no knowledge of the store's byte format. make_store feeds entry lines to the tool's
 * standard input and reads back the block it wrote, while sorted_dump goes the other way, from
 * block to lines. Both go through run_tool, which passes input and output in scratch files and
 * removes them after reading.
 */
#include "bvar_fixture.hpp"

#include "box_files.hpp"
#include "boxtest.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bvartest {
namespace {

std::string scratch_dir() {
  // The static makes the directory once per process, at first use.
  static std::string dir = boxtest::make_box("bvar_scratch");
  return dir;
}

std::string scratch_path(const std::string& what) {
  static int serial = 0;
  // The process id keeps test processes apart, and the counter keeps the files of one process
  // apart, as in 4711.1.in and 4711.2.out.
  return scratch_dir() + "/" + std::to_string(getpid()) + "." + std::to_string(++serial) + "." + what;
}

}  // namespace

std::string entry_line(const entry& e) {
  // A binary value's length counts bytes, not digits: "1a2b" gives "bin 2 a.pb_timing0 1a2b".
  size_t length = e.binary ? e.value.size() / 2 : e.value.size();
  return std::string(e.binary ? "bin " : "txt ") + std::to_string(length) + " " + e.key + " " + e.value;
}

tool_result run_tool(const std::vector<std::string>& args, const std::string& box, const std::string& stdin_text) {
  std::string in = scratch_path("in"), out = scratch_path("out"), err = scratch_path("err");
  box::write_file(in, stdin_text);
  // Without a box the variable is removed, so a BOXSIM_DIR inherited from the caller's environment
  // cannot reach the tool.
  std::string cmd = box.empty() ? "env -u BOXSIM_DIR" : "env BOXSIM_DIR=" + boxtest::shell_quote(box);
  cmd += " " + boxtest::shell_quote(BVARTOOL_PATH);
  for (const auto& a : args) cmd += " " + boxtest::shell_quote(a);
  cmd += " <" + boxtest::shell_quote(in) + " >" + boxtest::shell_quote(out) + " 2>" + boxtest::shell_quote(err);
  int rc = std::system(cmd.c_str());
  tool_result r;
  // The status is -1 when the shell could not be started or was ended by a signal, which no exit
  // code can be mistaken for.
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = box::read_file(out).value_or("");
  r.err = box::read_file(err).value_or("");
  for (const auto& p : {in, out, err}) unlink(p.c_str());
  return r;
}

std::vector<uint8_t> make_store(const std::vector<entry>& entries) {
  std::string lines;
  for (const auto& e : entries) lines += entry_line(e) + "\n";
  std::string path = scratch_path("store");
  tool_result r = run_tool({"-f", path, "-c"}, "", lines);
  if (r.status != 0) {
    std::fprintf(stderr, "make_store: %s", r.err.c_str());
    // There is no way to report failure to the caller, and a test must not go on with a store that
    // was not made.
    std::abort();
  }
  auto block = read_bytes(path);
  unlink(path.c_str());
  return block;
}

std::vector<std::string> sorted_dump(const std::vector<uint8_t>& block, bool* ok) {
  std::string path = scratch_path("dump");
  write_bytes(path, block);
  tool_result r = run_tool({"-f", path});
  unlink(path.c_str());
  // An empty result alone is ambiguous, since a store may have no entries; ok tells that case from
  // a refused block.
  if (ok) *ok = r.status == 0;
  std::vector<std::string> lines;
  if (r.status != 0) return lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting lets tests compare stores by content, whatever order the entries have in the block.
  std::sort(lines.begin(), lines.end());
  return lines;
}

void install_tool(const std::string& box) {
  std::string bin = box + "/bin";
  ::mkdir(bin.c_str(), 0755);
  std::string cmd = "cp " + boxtest::shell_quote(BVARTOOL_PATH) + " " + boxtest::shell_quote(bin + "/setbvar2_mipsel");
  // The result of mkdir is not checked, so an existing bin directory does no harm; if the
  // directory is really missing, cp fails and ends the run here.
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void remove_tree(const std::string& dir) {
  std::string cmd = "rm -rf " + boxtest::shell_quote(dir);
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "remove_tree: %s stays\n", dir.c_str());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bvartest
