#include "fw_commands.hpp"

#include <cstdio>

// The flash-writing commands are not part of this build yet: a verified
// file is left unwritten, and the run says so instead of claiming success.
extern "C" {

int upgrade_mtd1_merge(void) {
  fputs("[upgrade] flash commands are not available in this build\n", stderr);
  return -1;
}

int upgrade_write_partitions(void) { return upgrade_mtd1_merge(); }

const upgrade_command upgrade_commands[2] = {upgrade_mtd1_merge, upgrade_write_partitions};
}
