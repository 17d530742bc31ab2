// The recovery run's shared state and its error convention.
//
// A failure is reported once, where it is detected, by a code: a family
// letter and two digits (A header and partition table, B format and
// reopening, C byte sums and signature, E closing and the file system,
// Y flash update). The code reaches standard error as a code line ("A03\n"),
// as perror with the code, or as a formatted line; then the panel shows
// "ERR" and the code.
#pragma once

#include "mtd_utils.hpp"

#include <cstdint>

struct upgrade_state {
  unsigned char* phyblock0_image;  // merged first-block image, FW_BLOCK_SIZE bytes
  unsigned char* bvar_block;       // merged boot-environment block, FW_BLOCK_SIZE bytes
  mtd_device* device;              // the flash window open at the moment
  int partition_index;             // partition that the writer is on
  int block_index;                 // its next logical block
};

typedef int (*upgrade_command)(void);

extern "C" {
extern upgrade_state* g_upgrade_state;
extern int upgrade_command_index;
// Bytes done in the current pass and the "REC" pass's total: 64-bit, as a
// partition table may reach beyond 2 GiB.
extern int64_t upgrade_progress;
extern int64_t upgrade_total;

void upgrade_state_free(upgrade_state* state);
int upgrade_close_all(void);
void upgrade_fail_errno(const char* code);
}

namespace upgrade {

// What a routine returns once it has reported its failure: FAILED where
// it answers 0 or 1 (the reader, the pass, the file helpers), STEP_FAILED
// where it answers -1, 0 or 1 or a count (the commands and their steps).
inline constexpr int FAILED = 1;
inline constexpr int STEP_FAILED = -1;

// The three report forms; each ends with "ERR <code>" on the panel and
// returns `result`, so that a failure is one line:
//   return upgrade::fail_code("A03");
int fail_code(const char* code, int result = FAILED);             // "A03\n"
int fail_errno(const char* code, int result = FAILED);            // perror(code), nothing closed
int fail_errno_close_all(const char* code, int result = FAILED);  // perror(code), everything closed
int fail_code_close_all(const char* code, int result = FAILED);   // "Y22\n", everything closed
int fail_format(const char* code, const char* format, ...) __attribute__((format(printf, 2, 3)));  // returns FAILED

// The bytes the "REC" pass goes through: every block that a partition
// writes or erases.
int64_t flash_byte_total(void);

}  // namespace upgrade
