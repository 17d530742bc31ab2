#include "box_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace box {

int& own_code::depth() {
  static thread_local __attribute__((tls_model("initial-exec"))) int d = 0;
  return d;
}

// An unset and an empty BOXSIM_DIR look the same to the caller.
std::string root() {
  const char* dir = std::getenv("BOXSIM_DIR");
  return dir ? std::string(dir) : std::string();
}

static std::string join(std::string_view a, std::string_view b, std::string_view c) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}

std::string dev_config_path(std::string_view box, std::string_view dev) { return join(box, "/dev/", dev); }
std::string faults_path(std::string_view box, std::string_view dev) { return join(box, "/faults/", dev); }
// Example: box "/tmp/b" and dev "x" give "/tmp/b/log/x.log".
std::string log_path(std::string_view box, std::string_view dev) {
  return join(box, "/log/", std::string(dev) + ".log");
}
std::string state_path(std::string_view box, std::string_view dev, std::string_view what) {
  return join(box, "/state/", std::string(dev) + "." + std::string(what));
}

// Plain files: inside a box program the interposer passes them through.
std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop the loop, so nullopt stands only for a failed open.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void report_box_failure(const std::string& what, int err) {
  static std::set<std::string> said;
  if (!said.insert(what).second) return;
  std::fprintf(stderr, "boxsim: %s: %s\n", what.c_str(), std::strerror(err));
}

static bool put_file(const std::string& path, std::string_view text, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
  if (fd < 0) {
    report_box_failure("cannot write " + path, errno);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      report_box_failure("cannot write " + path, n < 0 ? errno : ENOSPC);
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

bool write_file(const std::string& path, std::string_view text) { return put_file(path, text, O_TRUNC); }
bool append_file(const std::string& path, std::string_view text) { return put_file(path, text, O_APPEND); }

// A missing file and an empty one both give an empty list.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  auto text = read_file(path);
  if (!text) return lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<long long> config_value(const std::string& text, std::string_view key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string k;
    std::string v;
    // The first line with the key and a value wins. Base 0 also accepts hex and octal: "step 0x10"
    // gives 16.
    if (words >> k >> v && k == key) return std::strtoll(v.c_str(), nullptr, 0);
  }
  return std::nullopt;
}

std::vector<Fault> parse_faults(const std::string& text) {
  std::vector<Fault> faults;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Fault f;
    std::string target;
    std::string count;
    // A line needs an operation, a target and an effect, with an optional count last; blank, short
    // and # lines are skipped.
    if (!(words >> f.op >> target >> f.effect) || f.op[0] == '#') continue;
    // -1 stands for "*" here and for "always" in the count; format_faults turns both back into
    // words.
    f.target = target == "*" ? -1 : std::strtoll(target.c_str(), nullptr, 0);
    if (words >> count) f.remaining = count == "always" ? -1 : count == "once" ? 1 : std::atoi(count.c_str());
    faults.push_back(f);
  }
  return faults;
}

// Only parsed entries are written, so comment lines disappear from the file once a fault is taken.
std::string format_faults(const std::vector<Fault>& faults) {
  std::string out;
  for (const auto& f : faults) {
    out += f.op + " " + (f.target < 0 ? std::string("*") : std::to_string(f.target)) + " " + f.effect + " " +
           (f.remaining < 0 ? std::string("always") : std::to_string(f.remaining)) + "\n";
  }
  return out;
}

std::optional<std::string> take_fault(std::string_view box, std::string_view dev, std::string_view op,
                                      long long target) {
  std::string path = faults_path(box, dev);
  // Opened without O_CREAT: no fault file means no fault. The lock is advisory, so the separate
  // opens in read_file and write_file still work, and rewriting in place keeps the locked file the
  // same one.
  int lock = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (lock < 0) return std::nullopt;
  ::flock(lock, LOCK_EX);
  std::optional<std::string> effect;
  auto faults = parse_faults(read_file(path).value_or(""));
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // A negative target matches every target, and an entry with a count of 0 is passed over.
    if (it->op != op || (it->target >= 0 && it->target != target) || it->remaining == 0) continue;
    effect = it->effect;
    // A count of 2 drops to 1 and stays; the next match erases the entry. Negative counts never
    // run down. The erase invalidates the iterator, so the loop must end here.
    if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
    write_file(path, format_faults(faults));
    break;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return effect;
}

int errno_from_name(std::string_view name) {
  struct Named {
    const char* name;
    int value;
  };
  static constexpr Named names[] = {
      {"EIO", EIO},       {"ENOTTY", ENOTTY}, {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EACCES", EACCES},
      {"ENOENT", ENOENT}, {"EBUSY", EBUSY},   {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EPERM", EPERM},
      {"ENODEV", ENODEV}, {"EBADF", EBADF},   {"EFAULT", EFAULT}, {"ENOMEM", ENOMEM}, {"EROFS", EROFS},
  };
  for (const auto& n : names)
    if (name == n.name) return n.value;
  return 0;
}

int fault_errno(std::string_view effect) {
  int e = errno_from_name(effect);
  // An unknown effect name still yields an error, EIO.
  return e ? e : EIO;
}

}  // namespace box
