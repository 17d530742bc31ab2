/*
 * Fixes the step order: first the merge, then the write.
 */
#include "fw_commands.hpp"

extern "C" const upgrade_command upgrade_commands[2] = {upgrade_mtd1_merge, upgrade_write_partitions};
