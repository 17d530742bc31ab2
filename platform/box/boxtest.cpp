#include "boxtest.hpp"

#include "box_files.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace boxtest {

std::string shell_quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string make_box(const std::string& name) {
  std::string base = BOX_WORK_ROOT;
  ::mkdir(base.c_str(), 0755);
  std::string tmpl = base + "/" + name + ".XXXXXX";
  for (char& c : tmpl)
    if (c == '/' && &c > &tmpl[base.size()]) c = '_';
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) std::abort();
  std::string box(buf.data());
  for (const char* sub : {"dev", "state", "faults", "log", "fconfig", "tmp"}) ::mkdir((box + "/" + sub).c_str(), 0755);
  return box;
}

run_result run_in_box(const std::string& box, const std::vector<std::string>& argv) {
  std::string cmd = "BOXRUN_PRELOAD=" + shell_quote(BOXSIM_LIB) + " BOXRUN_EMULATOR=" + shell_quote(BOXRUN_EMULATOR) +
                    " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + shell_quote(BOXRUN_PATH) + " " +
                    shell_quote(box);
  for (const auto& a : argv) cmd += " " + shell_quote(a);
  cmd += " </dev/null >" + shell_quote(box + "/run.out") + " 2>" + shell_quote(box + "/run.err");
  int rc = std::system(cmd.c_str());
  run_result r;
  if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
  else if (rc != -1 && WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
  r.out = box::read_file(box + "/run.out").value_or("");
  r.err = box::read_file(box + "/run.err").value_or("");
  return r;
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
