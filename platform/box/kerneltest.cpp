/*
 * Runs the kernel process of a box as a child: starts it, waits for its pid file, runs the box's
 * tools and ends it again. The constructor returns only once the pid file can be read, and throws
 * if the child ends first or the wait runs out. The start, the running check and the stop share
 * pid_, which is above zero while there is a child to signal and reap and -1 otherwise.
 */
#include "kerneltest.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "box_files.hpp"

extern char** environ;

namespace boxtest {
namespace {

std::string real_path(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) throw std::runtime_error("no box at " + p);
  std::string s(r);
  std::free(r);
  return s;
}

}  // namespace

box_kernel::box_kernel(const std::string& box) : box_(real_path(box)) {
  // A pid file left by an earlier kernel would end the wait below at once, so it goes before the
  // new one starts.
  std::string pidfile = box_ + "/run/kernel.pid";
  ::unlink(pidfile.c_str());
  std::vector<std::string> words;
  std::istringstream emu(BOXRUN_EMULATOR);
  for (std::string w; emu >> w;) words.push_back(w);
  words.push_back(KPROC_PATH);
  words.push_back(box_);
  // argv points into the strings of words, so words must be complete by now: a later push_back
  // could move them. envp depends on env_words in the same way.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words = {"KPROC_PARENT=" + std::to_string(getpid())};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "BOXSIM_DIR=", 11) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env_words.push_back(*e);
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  if (int err = posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()))
    throw std::runtime_error(std::string("cannot start the box's kernel: ") + std::strerror(err));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!box::read_file(pidfile)) {
    int status;
    // This also reaps the dead child, so its pid must not be signalled or waited for again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the box's kernel ended at its start (see its standard error)");
    }
    if (std::chrono::steady_clock::now() > until) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      stop();
      throw std::runtime_error("the box's kernel did not come up");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

box_kernel::~box_kernel() { stop(); }

bool box_kernel::running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

void box_kernel::stop() {
  // Lets stop be called twice, and keeps -1 from kill, where it would mean every process we may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

run_result box_kernel::tool(const std::string& name, const std::vector<std::string>& args) const {
  std::string cmd = shell_quote(box_ + "/sbin/" + name);
  for (const std::string& a : args) cmd += " " + shell_quote(a);
  std::string err = box_ + "/tool.err";
  cmd += " </dev/null >/dev/null 2>" + shell_quote(err);
  int rc = std::system(cmd.c_str());
  run_result r;
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = box::read_file(err).value_or("");
  return r;
}

std::string box_kernel::dmesg() const { return box::read_file(box_ + "/dmesg").value_or(""); }

void make_node(const std::string& box, const std::string& name, const std::string& major, unsigned minor) {
  // Major "spinor" and minor 3 give the line "c spinor 3".
  if (!box::write_file(box + "/dev/" + name, "c " + major + " " + std::to_string(minor) + "\n"))
    throw std::runtime_error("cannot make the node " + name);
}

}  // namespace boxtest
