// Test side of the box's kernel process: start one for a box, put its
// module tools into the box, make device nodes, read its log.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "boxtest.hpp"

namespace boxtest {

// The kernel of a box (platform/kproc), running while this lives: it is
// stopped when the object goes, and by itself when the test process
// ends, however it ends. It puts the box's insmod and rmmod into BOX/sbin.
class box_kernel {
 public:
  explicit box_kernel(const std::string& box);
  box_kernel(const box_kernel&) = delete;
  box_kernel& operator=(const box_kernel&) = delete;
  ~box_kernel();
  // Runs /sbin/insmod or /sbin/rmmod of the box with these arguments, as
  // a program in the box would (the tool's status and standard error).
  run_result tool(const std::string& name, const std::vector<std::string>& args) const;
  std::string dmesg() const;
  pid_t pid() const { return pid_; }
  bool running() const;
  void stop();

 private:
  std::string box_;
  pid_t pid_ = -1;
};

// BOX/dev/<name>: the node of minor on the character device of that
// major, or of the major registered under that name ("spinor").
void make_node(const std::string& box, const std::string& name, const std::string& major, unsigned minor);

}  // namespace boxtest
