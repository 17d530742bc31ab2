// clkwrite PATH TEXT [GATE REQUEST]: a small box program that writes TEXT
// to PATH in one write(2), as echo does, and prints "write <result>
// <errno> <us>": the microseconds the write took on the program's clock.
// With GATE it first makes the request REQUEST (a number) on that device
// node, with the file already open: a wait there holds the write back
// until another program's request releases it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

long long now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s PATH TEXT [GATE REQUEST]\n", argv[0]);
    return 2;
  }
  int fd = open(argv[1], O_WRONLY);
  if (fd < 0) {
    std::printf("open -1 %d\n", errno);
    return 1;
  }
  if (argc == 5) {
    int gate = open(argv[3], O_RDWR);
    unsigned long request = std::strtoul(argv[4], nullptr, 0);
    if (gate < 0 || ioctl(gate, request, 0) < 0) {
      std::printf("gate -1 %d\n", errno);
      return 1;
    }
    close(gate);
  }
  long long t0 = now_us();
  ssize_t n = write(fd, argv[2], std::strlen(argv[2]));
  int err = n < 0 ? errno : 0;
  long long took = now_us() - t0;
  std::printf("write %zd %d %lld\n", n, err, took);
  close(fd);
  return n < 0 ? 1 : 0;
}
