#include "fw_fconfig.hpp"

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kDefaultHwVersion = 1;
constexpr int kDefaultRctValue = 1002;

}  // namespace

extern "C" {

void fconfig_read_int(const char* path, int* value) {
  FILE* f = fopen(path, "r");
  if (!f) return;
  long long v;
  if (fscanf(f, "%lld", &v) == 1) *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
  fclose(f);
}

int hw_version_get(void) {
  int version = kDefaultHwVersion;
  fconfig_read_int("/fconfig/hwv.txt", &version);
  return version;
}

int rct_value_get(void) {
  static bool cached = false;
  static int value;
  if (!cached) {
    value = kDefaultRctValue;
    fconfig_read_int("/fconfig/rct.txt", &value);
    cached = true;
  }
  return value;
}

}  // extern "C"
