// IrScanApp: prints every scan code that the IR decoding library returns,
// until it is killed.
#include <irdecode/uir.h>
#include <irdecode/uir_port_arg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace irscan {
namespace {

struct device {
  int use;
  const char* name;
  int id;
  const char* label;  // "dev0", "dev1"
};

int usage(const char* prog) {
  std::printf("usage: %s [uir_port] -- uir_port=0,1\n", prog);
  return -1;
}

void print_timeout(const device& d) {
  uint32_t timeout = 0;
  if (do_uir_conf(unsigned(d.id), 3, &timeout) == 0)
    std::printf("IrScanApp, %s: UIR timeout = %u\n", d.label, timeout);
  else
    std::printf("IrScanApp, %s: do_uir_conf() failed.\n", d.label);
}

void print_scancode(const device& d, const uint8_t* code, int count) {
  std::printf("IrScanApp, %s: scancode =\n", d.label);
  for (int i = 0; i < count; i += 4) {
    uint32_t word;
    std::memcpy(&word, code + i, sizeof word);
    std::printf("0x%08x ", word);
  }
  std::printf("\n");
  std::fflush(stdout);  // reaches a pipe or a log as soon as the key is seen
}

}  // namespace
}  // namespace irscan

using namespace irscan;

int main(int argc, char** argv) {
  device dev[2] = {{1, "/dev/uir0", UIR_DEVICE_UNUSED, "dev0"}, {0, "/dev/uir1", UIR_DEVICE_UNUSED, "dev1"}};
  if (argc > 2) return usage(argv[0]);
  if (argc == 2) {
    const unsigned port = uir::port_argument(argv[1]);
    if (port > 1) return usage(argv[0]);
    if (port == 1) {
      dev[0].use = 0;
      dev[1].use = 1;
    }
  }

  if (!open_uir_core(dev[0].use, dev[0].name, &dev[0].id, dev[1].use, dev[1].name, &dev[1].id)) {
    std::puts("open_uir_core() failed.");
    close_uir_core();
    return 1;
  }
  for (const device& d : dev)
    if (d.use) print_timeout(d);
  std::fflush(stdout);

  for (;;) {
    for (const device& d : dev) {
      if (!d.use) continue;
      uint8_t* code = nullptr;
      const int count = get_uir_scancode(unsigned(d.id), &code);
      if (count > 0) print_scancode(d, code, count);
    }
  }
}
