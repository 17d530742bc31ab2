// The firmware file: a 512-byte header of NUL-terminated text fields with
// the DSA signature after its first 256 bytes, one 512-byte descriptor per
// partition, the partition data, and an optional persistfs part with its
// own 512-byte sub-header.
//
// The reader checks the header, the partition table and the persistfs
// sub-header, keeps what later steps need in the fw_ values, and leaves
// fw_input_file open at offset 512 with the SHA-1 of the signed range
// started, ready for the "CHK" pass.
#pragma once

#include <cstdio>
#include <openssl/sha.h>

#include "fw_defs.hpp"

struct mtd_partition_info {
  int type;                  // 1 mtd1_merge, 0 normal
  int physical_start_block;  // physical start / FW_BLOCK_SIZE
  int data_blocks;           // data length / FW_BLOCK_SIZE
  int physical_blocks;       // physical length / FW_BLOCK_SIZE
  int data_offset;           // bytes from the start of the data area
  bool erase_tail;           // erase the physical blocks after the data
};

inline constexpr int MTD_PARTITION_NORMAL = 0;
inline constexpr int MTD_PARTITION_MTD1_MERGE = 1;

struct mtd_partition_info_list {
  mtd_partition_info** items;
  int count;
  int capacity;
};

extern "C" {
extern char* fw_path;
extern char* fw_product_id;
extern char* fw_format_name;
extern char* fw_free_text;
extern int fw_main_part_end;
extern int fw_main_part_checksum;
extern int fw_data_start;
extern bool fw_has_persistfs;
extern char* fw_persistfs_name;
extern int fw_persistfs_length;
extern int fw_persistfs_checksum;
extern unsigned char fw_signature[FW_SIGNATURE_MAX];
extern int fw_signature_length;
extern SHA_CTX fw_sha_ctx;
extern FILE* fw_input_file;
extern mtd_partition_info_list* fw_partitions;

// 0 when the file is accepted, 1 after a reported failure.
int fw_read_header(const char* path, const char* product_id);
// Parses descriptor `index` at the file's position into fw_partitions;
// 0, or -1 after a reported failure.
int mtd_partition_info_list_add(FILE* file, int index, int nparts, int file_size);
// False when the list could not grow (it is left as it was).
bool mtd_partition_info_list_ensure_capacity(mtd_partition_info_list* list, int needed);

char* fw_parse_next_zt_string(char** cursor, const char* end);
char* fw_get_header_param_value(char* cursor, const char* end, const char* name);

// Replaces the held string by a copy of text (NULL for NULL); false when
// the copy could not be made (the variable then holds NULL).
bool str_set_copy(char** variable, const char* text);
}

namespace fw {
// Decimal text as a 32-bit signed number: leading blanks and a sign
// accepted, stops at the first non-digit, saturates beyond the int range.
int parse_int32(const char* text);
}  // namespace fw
