// Inside the stand-in library: runs kernel code as one system call of the
// calling process, so that a hang in it ends the call (ksim::kHung).
#pragma once

#include <functional>

namespace ksim::detail
{
long in_syscall(const std::function<long()> &fn);
}
