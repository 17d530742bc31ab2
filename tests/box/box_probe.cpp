// A program of the box's architecture that reports what it finds inside a
// box, one step per argument:
//   tmp:NAME=TEXT   writes TEXT to /tmp/NAME
//   sh:COMMAND      runs COMMAND through the shell, prints "sh <status>"
//   mtd             prints the erase size /dev/mtd0 reports
//   ls:DIR          prints the names in DIR, sorted, one a line
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool write_tmp(const std::string& spec) {
  auto eq = spec.find('=');
  std::string path = "/tmp/" + spec.substr(0, eq);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs(eq == std::string::npos ? "" : spec.c_str() + eq + 1, f);
  return std::fclose(f) == 0;
}

bool list(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent64* e = readdir64(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) std::printf("%s\n", n.c_str());
  return true;
}

bool mtd_info() {
  int fd = open("/dev/mtd0", O_RDWR);
  if (fd < 0) return false;
  mtd_info_user info{};
  bool ok = ioctl(fd, MEMGETINFO, &info) == 0;
  if (ok) std::printf("erasesize %u\n", info.erasesize);
  close(fd);
  return ok;
}

bool step(const std::string& arg) {
  if (arg.rfind("tmp:", 0) == 0) return write_tmp(arg.substr(4));
  if (arg.rfind("ls:", 0) == 0) return list(arg.substr(3));
  if (arg == "mtd") return mtd_info();
  if (arg.rfind("sh:", 0) == 0) {
    std::fflush(stdout);
    int rc = std::system(arg.c_str() + 3);
    std::printf("sh %d\n", WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!step(argv[i])) {
      std::perror(argv[i]);
      return 1;
    }
    std::fflush(stdout);
  }
  return 0;
}
