// libFuzzer target: the firmware header, descriptor and persistfs parsing
// of fw_read_header, on arbitrary bytes given as a file.
#include "fw_header.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("firmware", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  fw_read_header(path, (size & 1) ? "pelmo" : nullptr);
  if (fw_input_file) {
    fclose(fw_input_file);
    fw_input_file = nullptr;
  }
  // The program keeps its partition table until it ends; one process that
  // reads header after header drops each table before the next.
  if (fw_partitions) {
    for (int i = 0; i < fw_partitions->count; ++i) free(fw_partitions->items[i]);
    free(fw_partitions->items);
    free(fw_partitions);
    fw_partitions = nullptr;
  }
  close(fd);
  return 0;
}
