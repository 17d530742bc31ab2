// The simulated box's directory: where each device model keeps its
// configuration, state, fault script and log. Shared by the interposer
// (inside the program under test) and by the tests that set a box up and
// read it back.
//
//   BOX/dev/<name>        present when the device node exists; holds its config
//   BOX/state/<name>.*    the device's persistent state (flash image, ...)
//   BOX/faults/<name>     the device's fault script, one fault a line
//   BOX/log/<name>.log    the device's operation log, one operation a line
//   BOX/fconfig/          what the box has under /fconfig
//   BOX/tmp/              the box's private /tmp (bound over /tmp by boxrun)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace box {

// The box the current process runs in (BOXSIM_DIR), or empty outside a box.
std::string root();

// Marks the box's own work (device models, fault scripts, logs) while it
// runs inside the program: the "mem" fault script fails the program's
// allocations, never the simulation's, which a real box does not have.
class own_code {
 public:
  own_code() { ++depth(); }
  ~own_code() { --depth(); }
  own_code(const own_code&) = delete;
  own_code& operator=(const own_code&) = delete;
  static bool running() { return depth() > 0; }

 private:
  static int& depth();
};

std::string dev_config_path(std::string_view box, std::string_view dev);
std::string state_path(std::string_view box, std::string_view dev, std::string_view what);
std::string faults_path(std::string_view box, std::string_view dev);
std::string log_path(std::string_view box, std::string_view dev);

// Says on standard error, once for each what, that the box itself failed
// ("boxsim: cannot write BOX/log/mtd0.log: Permission denied"), so that a
// program that fails inside the box shows why.
void report_box_failure(const std::string& what, int err);

std::optional<std::string> read_file(const std::string& path);
bool write_file(const std::string& path, std::string_view text);
bool append_file(const std::string& path, std::string_view text);
std::vector<std::string> read_lines(const std::string& path);

// key value lines ("erasesize 131072"); unknown keys are kept, order lost.
std::optional<long long> config_value(const std::string& text, std::string_view key);

// A fault script line: "<op> <target> <effect> [once|always|<n>]".
// target is a number (a block, a page, ...) or '*'; effect is an errno
// name (EIO, ENOTTY, EINTR, EAGAIN, EACCES, ...) or a model's own word
// ("short"). A counted fault is used up across processes: the script file
// is rewritten when a count drops to zero.
struct Fault {
  std::string op;
  long long target = -1;  // -1 for '*'
  std::string effect;
  int remaining = 1;  // -1 for always
};
std::vector<Fault> parse_faults(const std::string& text);
std::string format_faults(const std::vector<Fault>& faults);

// Takes the first fault for (op, target) from the device's script, using
// one count of it, and returns its effect; nothing when none applies.
std::optional<std::string> take_fault(std::string_view box, std::string_view dev, std::string_view op,
                                      long long target);

// Errno names the fault scripts use; 0 for an unknown name.
int errno_from_name(std::string_view name);
// The errno a fault's effect stands for: its name, or EIO for any other word.
int fault_errno(std::string_view effect);

}  // namespace box
