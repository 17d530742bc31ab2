/*
 * Makes a throwaway folder tree for a test, runs a program in it through a shell command, and
 * reads back what the run left there. make_box records each folder in a process-wide list, which
 * an exit handler walks to delete them. run_in_box builds one command line, so the words it takes
 * from its caller pass through shell_quote, except the env text, which goes in as it stands.
 * Failing to make a box ends the whole process, while a missing output file just reads as empty
 * text.
 */
#include "boxtest.hpp"

#include "box_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace boxtest {

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'. An empty word becomes '' and so still counts as an
// argument.
std::string shell_quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

std::vector<std::string>& boxes_made() {
  static std::vector<std::string> boxes;
  return boxes;
}

// Boxes are kept for a look after a failed run (or with BOXTEST_KEEP set)
// and removed after a run in which every test passed, so that repeated
// runs do not fill the disk.
void remove_boxes_after_passing_run() {
  if (std::getenv("BOXTEST_KEEP") || !::testing::UnitTest::GetInstance()->Passed()) return;
  // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed;
  // FTW_PHYS keeps the walk from following symbolic links out of the box.
  for (const auto& box : boxes_made()) ::nftw(box.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A test cannot go on without its box: say where and why, then stop.
[[noreturn]] void cannot_make(const std::string& what) {
  std::fprintf(stderr, "boxtest: cannot make %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// mkdir -p
void make_folders(const std::string& dir) {
  // Searching from 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" when find returns npos.
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) cannot_make(part);
    if (at == std::string::npos) return;
  }
}

}  // namespace

std::string make_box(const std::string& test_name) { return make_box(test_name, BOX_WORK_ROOT); }

std::string make_box(const std::string& test_name, const std::string& under) {
  make_folders(under);
  std::string name = test_name;
  for (char& c : name)
    if (c == '/') c = '_';
  std::string tmpl = under + "/" + name + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) cannot_make("a box in " + under);
  std::string box(buf.data());
  // The call to boxes_made() comes before atexit, so the static list is built first and destroyed
  // only after the handler has used it.
  if (boxes_made().empty()) std::atexit(remove_boxes_after_passing_run);
  boxes_made().push_back(box);
  for (const char* sub : {"dev", "state", "faults", "log", "fconfig", "tmp"})
    if (::mkdir((box + "/" + sub).c_str(), 0755) != 0) cannot_make(box + "/" + sub);
  return box;
}

run_result run_in_box(const std::string& box, const std::vector<std::string>& argv, const run_options& how) {
  // These assignments precede the launcher, so it inherits them; how.env comes last so that its
  // values win.
  std::string cmd = "BOXRUN_PRELOAD=" + shell_quote(BOXSIM_LIB) + " BOXRUN_EMULATOR=" + shell_quote(BOXRUN_EMULATOR) +
                    " BOXRUN_SHARE=" + shell_quote(BOXRUN_SHARE) +
                    " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + how.env;
  for (const auto& word : how.launcher) cmd += " " + shell_quote(word);
  cmd += " " + shell_quote(BOXRUN_PATH) + " " + shell_quote(box);
  for (const auto& a : argv) cmd += " " + shell_quote(a);
  const std::string out = (how.output.empty() ? box : how.output) + "/run.out";
  const std::string err = (how.output.empty() ? box : how.output) + "/run.err";
  cmd += " </dev/null >" + shell_quote(out) + " 2>" + shell_quote(err);
  int rc = std::system(cmd.c_str());
  run_result r;
  // If system() itself fails, status stays -1.
  if (rc != -1 && WIFEXITED(rc))
    r.status = WEXITSTATUS(rc);
  else if (rc != -1 && WIFSIGNALED(rc))
    r.status = 128 + WTERMSIG(rc);
  r.out = box::read_file(out).value_or("");
  r.err = box::read_file(err).value_or("");
  return r;
}

std::string camel_name(const std::string& description) {
  std::string name;
  bool upper = true;
  for (char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // A digit also uses up the capital: "a 2nd read" gives "A2ndRead".
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

std::vector<std::string> list_folder(const std::string& dir) {
  std::vector<std::string> names;
  // readdir64: a 32-bit program's readdir fails on a file system with
  // 64-bit directory offsets (EOVERFLOW), as the mipsel tests see under qemu.
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list, just like an empty one.
  while (dirent64* e = d ? ::readdir64(d) : nullptr)
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  if (d) ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> log_ops(const std::string& box, const std::string& dev) {
  std::vector<std::string> ops;
  for (const auto& line : box::read_lines(box::log_path(box, dev))) {
    auto sp = line.find(' ');
    ops.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
  }
  return ops;
}

}  // namespace boxtest
