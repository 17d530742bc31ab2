// irrawread: prints up to 100 pulse records of one IR receiver, word by word.
#include <irdecode/uir.h>
#include <irdecode/uir_port_arg.h>
#include <irdecode/uir_wait.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace irraw {
namespace {

constexpr int iterations = 100;
constexpr int wait_seconds = 5;
constexpr const char* device_prefix = "/dev/uir";

int uir_fd = -1;

constexpr int handled_signals[] = {SIGBUS,  SIGFPE,  SIGHUP, SIGILL,  SIGINT,  SIGABRT, SIGPIPE,
                                   SIGQUIT, SIGSEGV, SIGSYS, SIGTERM, SIGTRAP, SIGUSR1, SIGUSR2};

// Only async-signal-safe calls: the message is formatted by hand.
void irraw_on_signal(int sig) {
  char msg[64] = "Got signal ";
  size_t n = std::strlen(msg);
  char digits[12];
  size_t d = 0;
  unsigned v = unsigned(sig);
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v && d < sizeof digits);
  while (d) msg[n++] = digits[--d];
  const char tail[] = ", exiting ...\n";
  std::memcpy(msg + n, tail, sizeof tail - 1);
  n += sizeof tail - 1;
  ssize_t ignored = write(STDOUT_FILENO, msg, n);
  (void)ignored;
  if (uir_fd >= 0) close(uir_fd);
  _exit(1);
}

int usage(const char* prog) {
  std::printf("usage: %s [uir_port] -- uir_port=0,1\n", prog);
  return -1;
}

void print_record(int iteration, const uint32_t* w, ssize_t bytes) {
  const int total = int(w[0]) - UIR_RECORD_HEADER_WORDS;
  const long durations_read = long(bytes / 4) - UIR_RECORD_HEADER_WORDS;
  std::printf("Iteration(%d), read %d bytes: \n", iteration, int(bytes));
  std::printf("\tTotal words: %d\n", total);
  std::printf("\tKernel time: %d msec\n", int(w[1]));
  std::printf("\tXtal value: 0x%08x\n", w[2]);
  std::printf("\tScancode: (delta, usec range)");
  for (long i = 0; i < total && i < durations_read; i++) {
    if (i % 4 == 0) std::printf("\n\t\t0x%08x: ", unsigned(i));
    std::printf("%08d ", int(w[UIR_RECORD_HEADER_WORDS + i]));
  }
  std::printf("\n\n");
}

}  // namespace
}  // namespace irraw

using namespace irraw;

namespace irraw {
namespace {

int irraw_request(int fd, unsigned long request, unsigned long arg) {
  if (fd < 0) return -1;
  return ioctl(fd, request, arg) == 0 ? 0 : -1;
}

}  // namespace
}  // namespace irraw

// Receiver requests kept for bring-up work from a debugger or a modified
// build; the program itself only reads.
extern "C" {
int irraw_set_substract(int fd, uint32_t v) { return irraw_request(fd, UIR_IOCSETSUBSTRACT, v); }
int irraw_get_substract(int fd, uint32_t* v) { return irraw_request(fd, UIR_IOCGETSUBSTRACT, (unsigned long)v); }
int irraw_set_timeout(int fd, uint32_t v) { return irraw_request(fd, UIR_IOCSETTIMEOUT, v); }
int irraw_get_timeout(int fd, uint32_t* v) { return irraw_request(fd, UIR_IOCGETTIMEOUT, (unsigned long)v); }
int irraw_set_denoise_time(int fd, uint32_t v) {
  return irraw_request(fd, UIR_IOCSETDENOISETIME, v & UIR_DENOISETIME_MASK);
}
int irraw_get_denoise_time(int fd, uint32_t* v) { return irraw_request(fd, UIR_IOCGETDENOISETIME, (unsigned long)v); }
}

int main(int argc, char** argv) {
  unsigned port = 0;
  if (argc > 2) return usage(argv[0]);
  if (argc == 2) {
    port = uir::port_argument(argv[1]);
    if (port > 1) return usage(argv[0]);
  }
  char path[32];
  std::snprintf(path, sizeof path, "%s%d", device_prefix, int(port));

  // The signal handler cannot flush stdio: keep whole lines flowing out,
  // so that a record printed before the signal reaches a pipe or a log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int sig : handled_signals) std::signal(sig, irraw_on_signal);

  uir_fd = open(path, O_RDONLY);
  if (uir_fd < 0) {
    std::printf("error opening %s\n", path);
    return -1;
  }
  std::printf("Trying to read 100 keys from %s ...\n", path);

  for (int i = 0; i < iterations; i++) {
    if (uir::wait_readable(uir_fd, wait_seconds) == 0) {
      std::printf("Iteration(%d): timeout\n", i);
      continue;
    }
    // Zeroed each time, so a short read never shows an older record.
    uint32_t buf[UIR_RECORD_MAX_WORDS] = {};
    const ssize_t n = read(uir_fd, buf, sizeof buf);
    if (n <= 0) {
      std::printf("Iteration(%d): nothing\n", i);
      continue;
    }
    print_record(i, buf, n);
  }
  return 0;
}
