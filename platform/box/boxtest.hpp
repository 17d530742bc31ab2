// Test side of the simulated box: make a box, run a program of the build's
// architecture in it, read what it printed.
#pragma once

#include <string>
#include <vector>

namespace boxtest {

// A fresh, empty box (dev, state, faults, log, fconfig, tmp) named after
// the test, under the build tree's box-work folder. The process's boxes are
// removed when it ends with every test passed, unless BOXTEST_KEEP is set.
std::string make_box(const std::string& name);
// The same under another folder (made when missing), such as one in /tmp.
std::string make_box(const std::string& name, const std::string& under);

struct run_result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct run_options {
  // A command that starts the box's launcher (setpriv dropping to another
  // user, ...).
  std::vector<std::string> launcher;
  // Further NAME=value words for the launcher, quoted for the shell; later
  // ones win over the defaults.
  std::string env;
  // The folder for run.out and run.err; the box's own when empty.
  std::string output;
};

// Runs argv (argv[0] a program built for the target) inside the box.
run_result run_in_box(const std::string& box, const std::vector<std::string>& argv, const run_options& how = {});

std::string shell_quote(const std::string& word);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> list_folder(const std::string& dir);

// A test name from a case's description: "a write at the end" gives
// "AWriteAtTheEnd".
std::string camel_name(const std::string& description);

// Lines of a device log with their time stamps removed.
std::vector<std::string> log_ops(const std::string& box, const std::string& dev);

}  // namespace boxtest
