// The module tools, started as child processes with explicit argument
// vectors: no shell ever sees the module path.
#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "otgswitchd.h"

namespace otgswitchd {

int run_tool(const char* tool, const char* const argv[]) {
  static char* const no_environment[] = {nullptr};
  char* const* args = const_cast<char* const*>(argv);
  // The child only replaces itself with the tool, so vfork is safe here.
  pid_t pid = vfork();
  if (pid == 0) {
    execve(tool, args, no_environment);
    _exit(1);
  }
  if (pid < 0) return 1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace otgswitchd

extern "C" int run_rmmod(const char* name) {
  const char* const argv[] = {"rmmod", name, nullptr};
  return otgswitchd::run_tool(otgswitchd::kRmmod, argv);
}

extern "C" int run_insmod(const char* file, const char* arg1, const char* arg2) {
  const char* const argv[] = {"insmod", file, arg1, arg1 ? arg2 : nullptr, nullptr};
  return otgswitchd::run_tool(otgswitchd::kInsmod, argv);
}
