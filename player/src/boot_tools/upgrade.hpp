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
extern int upgrade_progress;
extern int upgrade_total;

void upgrade_state_free(upgrade_state* state);
int upgrade_close_all(void);
void upgrade_fail_errno(const char* code);
}

namespace upgrade {

// The three report forms; each ends with "ERR <code>" on the panel.
void fail_code(const char* code);             // "A03\n"
void fail_errno(const char* code);            // perror(code), nothing closed
void fail_errno_close_all(const char* code);  // perror(code), everything closed
void fail_code_close_all(const char* code);   // "Y22\n", everything closed
void fail_format(const char* code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace upgrade
