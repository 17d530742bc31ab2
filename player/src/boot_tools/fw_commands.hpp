// The two steps that change the flash, run in order by the command loop.
// Each returns -1 when it failed (after reporting its code), 0 when it has
// done one step and wants to be called again, 1 when it has finished.
#pragma once

#include "fw_mtd1_merge.hpp"
#include "fw_write.hpp"
#include "upgrade.hpp"

extern "C" {
extern const upgrade_command upgrade_commands[2];
}
