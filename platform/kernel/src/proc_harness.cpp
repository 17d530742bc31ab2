// The test side of /proc: a process's system calls on /proc paths.
#include <climits>

#include "ksim.h"
#include "ksim_syscall.h"
#include "proc_glue.h"

namespace ksim::proc {

using detail::in_syscall;

long stat(const std::string& path, Stat* out) {
  ksim_proc_attr st{};
  long r = in_syscall([&] { return ksim_proc_stat(path.c_str(), &st); });
  if (r == 0 && out) *out = Stat{st.mode, st.nlink, st.uid, st.gid, st.size};
  return r;
}

long list(const std::string& path, std::vector<std::string>* names) {
  std::vector<std::string> found;
  auto add = [](const char* name, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(name); };
  // Names gather in a local vector, so the caller's list is replaced only on success; an error or
  // a hang leaves it as it was.
  long r = in_syscall([&] { return ksim_proc_list(path.c_str(), add, &found); });
  if (r == 0 && names) *names = std::move(found);
  return r;
}

long access(const std::string& path, int mask, unsigned uid) {
  return in_syscall([&] { return ksim_proc_access(path.c_str(), mask, uid); });
}

long read(const std::string& path, std::uint64_t* pos, uaddr buf, std::size_t count) {
  // The kernel side takes a signed offset, so a larger position is clamped to LLONG_MAX. proc_read
  // finds that beyond PROC_MAX_OFFSET and returns 0, as at the end of a file.
  long long p = *pos > std::uint64_t(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(*pos);
  long r = in_syscall([&] { return ksim_proc_read(path.c_str(), &p, buf, count); });
  // After a hang the caller's position stays as it was; otherwise it takes the offset the kernel
  // side left, whatever the result.
  if (r != kHung) *pos = static_cast<std::uint64_t>(p);
  return r;
}

long write(const std::string& path, uaddr buf, std::size_t count) {
  return in_syscall([&] { return ksim_proc_write(path.c_str(), buf, count); });
}

void fail_create(int after) { ksim_proc_fail_create(after); }

}  // namespace ksim::proc
