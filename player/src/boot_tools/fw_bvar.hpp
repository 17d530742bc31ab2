// The boot-environment block merge: carries the box's own a.eth_mac and
// a.pb_timing0 into the firmware file's boot-environment block, or keeps
// the box's block as it is when the two stores differ in nothing else.
//
// The stores are compared through the box's boot-environment tool, sort
// and diff, over files with fixed names under /tmp (one merge at a time).
// The merge creates each of those files afresh (a stale one is removed,
// then O_EXCL | O_NOFOLLOW), so that nothing planted there in advance is
// read or written; and a value read from the store reaches the tool as one
// argument of its own, never through a shell.
#pragma once

#include "mtd_utils.hpp"

// A key that the merge carries from the box into the new block.
struct bvar_kept_key {
  char key[32];
  char value[32];        // at most 31 characters
  unsigned char binary;  // 1: written back with the tool's -b
};

inline constexpr char BVAR_TOOL_PATH[] = "/bin/setbvar2_mipsel";
inline constexpr char BVAR_OLD_BIN[] = "/tmp/upgrade_mtd_tmp.bin";
inline constexpr char BVAR_OLD_TXT[] = "/tmp/upgrade_mtd_tmp.txt";
inline constexpr char BVAR_NEW_BIN[] = "/tmp/upgrade_mtd_new_tmp.bin";
inline constexpr char BVAR_NEW_TXT[] = "/tmp/upgrade_mtd_new_tmp.txt";
inline constexpr char BVAR_DUMP_TMP[] = "/tmp/bvar_tmp.txt";

extern "C" {
// Merges the box's copy in logical block 6 or 7 of the window with the
// bvar block of g_upgrade_state. 1: the bvar block holds the block to
// write; 0: the box's copy cannot be read, try the other one; -1: failed
// (reported).
int process_zbvar(mtd_device* window, int block);

// Dumps the store in block_file, sorted on the key onwards, into text_file.
// 0, or 1 after a "Command '...' failed" line.
int bvar_tool_dump_sorted(const char* block_file, const char* text_file);
// The value of key in block_file (the text after the third blank of the
// tool's line, cut to size - 1 characters). 0, or 1 when the tool fails.
int bvar_tool_get_key(const char* block_file, const char* key, char* out, int size);
int bvar_tool_unset_key(const char* block_file, const char* key);

// Creates path afresh and writes length bytes to it. 0, or 1 after E05,
// E06 or E07 (which close everything).
int write_buffer_to_file(const void* buffer, int length, const char* path);
int file_exists(const char* path);
}
