// otgswitchd's units: the module tools it starts, and the modules each
// USB role needs.
#pragma once

#include <cstddef>
#include <span>

extern "C" {
// /sbin/rmmod name, with an empty environment; 1 when the tool failed.
int run_rmmod(const char* name);
// /sbin/insmod file [arg1 [arg2]], with an empty environment; 1 when the
// tool failed. arg2 is passed only after arg1.
int run_insmod(const char* file, const char* arg1, const char* arg2);
}

namespace otgswitchd {

inline constexpr const char* kInsmod = "/sbin/insmod";
inline constexpr const char* kRmmod = "/sbin/rmmod";

// Starts tool with exactly argv (null-terminated) and no environment,
// without a shell, and waits for it: 0 when it ran and exited with 0,
// else 1 (it could not be started, failed or was killed).
int run_tool(const char* tool, const char* const argv[]);

// The driver's answers to OTGSWITCH_IOCTL_GET_STATE.
enum UsbState : int {
  kUnknown = -1,
  kHost = 0,
  kIdle = 1,
  kDevice = 2,
  kExit = 3,
  kTimeout = 4,
};

struct Module {
  const char* name;  // as rmmod takes it
  const char* dir;   // below the module path, with both slashes
  const char* arg1;  // insmod arguments, or null
  const char* arg2;
};

struct Step {
  enum Op { Remove, Insert, PauseOneSecond };
  Op op;
  const Module* module;
};

inline constexpr std::size_t kPathSize = 256;   // the module path, with its NUL
inline constexpr std::size_t kFileSize = 1028;  // one module file name

// What a reported state asks for, in order; empty for states that need
// nothing (-1, 4 and anything unknown).
std::span<const Step> role_steps(int state);

// path + dir + name + ".ko" into file (kFileSize bytes).
void module_file(char* file, const char* path, const Module& m);

// Keeps at most kPathSize - 1 characters of arg.
void keep_module_path(char (&path)[kPathSize], const char* arg);

// Runs the steps of state with the modules below path.
void act_on_state(int state, const char* path);

}  // namespace otgswitchd
