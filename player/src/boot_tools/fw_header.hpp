// The firmware file: a 512-byte header of NUL-terminated text fields with
// the DSA signature after its first 256 bytes, one 512-byte descriptor per
// partition, the partition data, and an optional persistfs part with its
// own 512-byte sub-header.
#pragma once

#include <cstddef>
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

// name, value, name, value, ...
struct fw_header_params {
  const char* const* items;
  int count;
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

int fw_read_header(const char* path, const char* product_id);
int mtd_partition_info_list_add(FILE* file, int index, int nparts, int file_size);
void mtd_partition_info_list_ensure_capacity(mtd_partition_info_list* list, int needed);

char* fw_parse_next_zt_string(char** cursor, const char* end);
char* fw_get_header_param_value(char* cursor, const char* end, const char* name);

const char* fw_get_file_signature_prefix(void);
const char* fw_get_file_signature_suffix(void);
const char* fw_get_file_name_suffix(void);
bool is_main_flash_format(const char* format_name);

// The writers take the size of their output buffer and, like snprintf,
// return the length of the whole text (which was cut when it did not fit).
int fw_get_file_signature_for_product_id(char* out, size_t out_size, const char* product_id);
bool fw_is_file_signature_for_product_id(const char* signature, const char* product_id);
bool fw_is_file_signature_for_product_id_prefix(const char* signature, const char* product_id);
int fw_get_file_name_prefix_for_product_id_prefix(char* out, size_t out_size, const char* product_id);
bool fw_is_file_name_for_product_id_prefix(const char* file_name, const char* product_id);
int fw_put_header_param(char* out, size_t out_size, const char* name, const char* value);
int fw_build_header(unsigned char* block, const char* free_text, int main_part_length, int checksum,
                    const char* format_name, const char* signature, int hw_version, const fw_header_params* params);

int hw_version_get(void);
int rct_value_get(void);
void fconfig_read_int(const char* path, int* value);
void str_set_copy(char** variable, const char* text);
}

namespace fw {
// Decimal text as a 32-bit signed number: leading blanks and a sign
// accepted, stops at the first non-digit, saturates beyond the int range.
int parse_int32(const char* text);
}  // namespace fw
