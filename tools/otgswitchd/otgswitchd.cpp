// otgswitchd <driver path>: follows the USB port's role as the otgswitch
// driver reports it, unloading the other role's kernel modules and loading
// those of the new one, until the driver is unloaded.
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "otgswitchd.h"

namespace otgswitchd {
namespace {

constexpr const char* kDeviceName = "otgswitch";
constexpr const char* kDevicePath = "/dev/otgswitch";
// Both sides use this literal (a read of an int, type 300 spilling into
// the size field).
constexpr unsigned long kGetState = 0x40052c00;

class Device {
 public:
  explicit Device(const char* path) : fd_(open(path, O_RDONLY)) {}
  ~Device() {
    if (fd_ >= 0) close(fd_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  bool is_open() const { return fd_ >= 0; }
  bool get_state(int* state) const { return ioctl(fd_, kGetState, state) == 0; }

 private:
  int fd_;
};

void usage() {
  std::puts("\r");
  std::puts("usage: otgswitchd <driver path>\r");
  std::puts("       example driver path is /lib/modules/2.6.22.19-16-velta/kernel\r");
}

}  // namespace
}  // namespace otgswitchd

int main(int argc, char** argv) {
  using namespace otgswitchd;
  // The daemon runs as long as its driver is loaded: each line reaches
  // the console or log as it is printed, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Device dev(kDevicePath);
  if (!dev.is_open()) {
    std::printf("Can't open device file: %s\n", kDeviceName);
    return 255;
  }
  if (argc < 2) {
    usage();
    return 0;
  }
  char path[kPathSize];
  keep_module_path(path, argv[1]);
  std::printf("using %s as the starting path to the kernel modules\r\n", path);

  int state = kUnknown;
  while (dev.get_state(&state)) {
    std::printf("OTGSWITCHD: usb status = %d\r\n", state);
    if (state == kExit) break;
    act_on_state(state, path);
  }
  std::puts("OTGSWITCHD: exiting.\r");
  return 0;
}
