// Decoder core: opens the receiver devices, binds the protocol parsers by
// name, and hands each record to the parsers until one finds a frame.
#include <irdecode/uir.h>
#include <irdecode/uir_wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" const char* const uir_prot_name[] = {
    "uir_protocol_NEC_parse_data",   "uir_protocol_RC5_parse_data",  "uir_protocol_RC6_parse_data",
    "uir_protocol_RSTEP_parse_data", "uir_protocol_SIRC_parse_data", nullptr,
};

namespace uir::core {
namespace {

constexpr const char* library_name = "libirdecode.so";
constexpr int wait_seconds = 1;

struct decode_set {
  uir_decode_fn decode[UIR_DECODE_SLOTS];
  const uint32_t* in[UIR_DECODE_SLOTS];
  uint8_t* out[UIR_DECODE_SLOTS];
  int initialised;
};

int fno_dev0 = -1;
int fno_dev1 = -1;
decode_set uir_decode_set;
uint32_t scan_buf[UIR_RECORD_MAX_WORDS];
uint8_t uir_scancode_buf[UIR_SCANCODE_BUF_BYTES];

bool open_device(int use, const char* name, const char* missing_text, int& fd, int* id, int own_id) {
  if (!use) {
    if (id) *id = UIR_DEVICE_UNUSED;
    return true;
  }
  if (!name) {
    std::puts(missing_text);
    return false;
  }
  fd = open(name, O_RDONLY);
  if (fd < 0) {
    std::printf("error: opening %s\n", name);
    return false;
  }
  if (id) *id = own_id;
  return true;
}

[[noreturn]] void fail_binding(void* handle) {
  const char* err = dlerror();
  std::puts(err ? err : "");
  if (handle) dlclose(handle);
  std::exit(1);
}

bool register_decoder(uir_decode_fn fn) {
  for (int i = 0; i < UIR_DECODE_SLOTS; i++) {
    if (!uir_decode_set.decode[i]) {
      uir_decode_set.decode[i] = fn;
      uir_decode_set.in[i] = scan_buf;
      uir_decode_set.out[i] = uir_scancode_buf;
      return true;
    }
  }
  std::puts("uir_decode_set full.");
  return false;
}

void bind_parsers() {
  void* handle = dlopen(library_name, RTLD_NOW);
  if (!handle) fail_binding(nullptr);
  for (const char* const* name = uir_prot_name; *name; name++) {
    if (!**name) continue;
    dlerror();
    void* sym = dlsym(handle, *name);
    if (!sym) fail_binding(handle);
    if (!register_decoder(reinterpret_cast<uir_decode_fn>(sym))) {
      std::printf("register_uir_decode() failed: %s\n", *name);
      dlclose(handle);
      std::exit(1);
    }
  }
  dlclose(handle);
}

int device_fd(unsigned id) { return id == 0 ? fno_dev0 : fno_dev1; }

// A record must hold its four header words and no more words than were read.
bool is_pulse_record(ssize_t n) {
  if (n < ssize_t(UIR_RECORD_HEADER_WORDS * sizeof(uint32_t))) return false;
  const uint32_t words = uint32_t(n) / sizeof(uint32_t);
  return scan_buf[0] >= UIR_RECORD_HEADER_WORDS && scan_buf[0] <= words;
}

struct conf_request {
  unsigned long number;
  bool by_value;
  uint32_t mask;
  const char* failure;
};

// Callers select a row by its position counted from 1, so the order is part of the interface. conf
// 2 sets the denoise time: a value of 0x01000005 is masked to 5.
constexpr conf_request conf_requests[] = {
    {UIR_IOCGETDENOISETIME, false, 0, "fno = %d: ioctl UIR_IOCGETDENOISETIME failed, errno = %d.\n"},
    {UIR_IOCSETDENOISETIME, true, UIR_DENOISETIME_MASK, "fno = %d: UIR_IOCSETDENOISETIME failed, errno = %d.\n"},
    {UIR_IOCGETTIMEOUT, false, 0, "fno = %d: UIR_IOCGETTIMEOUT failed, errno = %d.\n"},
    {UIR_IOCSETTIMEOUT, true, 0xffffffffu, "fno = %d: UIR_IOCSETTIMEOUT failed, errno = %d.\n"},
    {UIR_IOCGETSUBSTRACT, false, 0, "fno = %d: UIR_IOCGETSUBSTRACT failed, errno = %d.\n"},
    {UIR_IOCSETSUBSTRACT, true, 0xffffffffu, "fno = %d: UIR_IOCSETSUBSTRACT failed, errno = %d.\n"},
};

}  // namespace
}  // namespace uir::core

using namespace uir::core;

extern "C" int open_uir_core(int use_dev0, const char* dev0_name, int* id0, int use_dev1, const char* dev1_name,
                             int* id1) {
  if (dev0_name && dev1_name && std::strcmp(dev0_name, dev1_name) == 0) {
    std::puts("dev0_name and dev1_name are identical.");
    return 0;
  }
  if (!open_device(use_dev0, dev0_name, "dev0_name NOT specified", fno_dev0, id0, 0)) return 0;
  if (!open_device(use_dev1, dev1_name, "dev1_name NOT specified", fno_dev1, id1, 1)) return 0;
  uir_decode_set = decode_set{};
  bind_parsers();
  uir_decode_set.initialised = 1;
  return 1;
}

extern "C" int get_uir_scancode(unsigned id, uint8_t** out) {
  if (id > 1) {
    std::puts("invalid UIR device");
    return -1;
  }
  const int fd = device_fd(id);
  if (fd < 0) return -1;
  if (uir::wait_readable(fd, wait_seconds) <= 0) return 0;
  const ssize_t n = read(fd, scan_buf, sizeof scan_buf);
  if (n <= 0 || !is_pulse_record(n)) return 0;
  if (!uir_decode_set.initialised) {
    std::puts("uir_decode_set not initialized yet.");
    return 0;
  }
  for (int i = 0; i < UIR_DECODE_SLOTS; i++) {
    const uir_decode_fn fn = uir_decode_set.decode[i];
    if (!fn) continue;
    const int count = fn(uir_decode_set.in[i], uir_decode_set.out[i]);
    if (count != 0) {
      if (out) *out = uir_scancode_buf;
      return count;
    }
  }
  return 0;
}

extern "C" int do_uir_conf(unsigned id, unsigned conf, uint32_t* value) {
  if (id > 1) {
    std::puts("invalid UIR device");
    return -1;
  }
  const int fno = device_fd(id);
  if (conf < 1 || conf > std::size(conf_requests)) {
    std::printf("fno = %d: unknown UIR configuration\n", fno);
    return -1;
  }
  const conf_request& req = conf_requests[conf - 1];
  const int rc =
      req.by_value ? ioctl(fno, req.number, (unsigned long)(*value & req.mask)) : ioctl(fno, req.number, value);
  if (rc != 0) {
    std::printf(req.failure, fno, errno);
    return -1;
  }
  return 0;
}

extern "C" void close_uir_core(void) {
  if (fno_dev0 >= 0) close(fno_dev0);
  if (fno_dev1 >= 0) close(fno_dev1);
  fno_dev0 = fno_dev1 = -1;
  uir_decode_set = decode_set{};
}
