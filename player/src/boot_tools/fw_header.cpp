#include "fw_header.hpp"

#include "dsa_sign.hpp"
#include "fw_fconfig.hpp"
#include "fw_names.hpp"
#include "upgrade.hpp"

#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

extern "C" {
// The strings are owned here and replaced through str_set_copy, which frees the old text.
char* fw_path = nullptr;
char* fw_product_id = nullptr;
char* fw_format_name = nullptr;
char* fw_free_text = nullptr;
int fw_main_part_end = 0;
int fw_main_part_checksum = 0;
// Counted from the start of the file; the partitions' data offsets are relative to it.
int fw_data_start = 0;
bool fw_has_persistfs = false;
char* fw_persistfs_name = nullptr;
int fw_persistfs_length = 0;
int fw_persistfs_checksum = 0;
unsigned char fw_signature[FW_SIGNATURE_MAX];
int fw_signature_length = 0;
// Running digest of the file; reopen_for_pass starts it with the header's first 256 bytes.
SHA_CTX fw_sha_ctx;
FILE* fw_input_file = nullptr;
mtd_partition_info_list* fw_partitions = nullptr;
}

namespace {

constexpr char kHwVersionPrefix[] = "hwv:";
constexpr int kMaxPartitions = 32;
constexpr int kFirstListCapacity = 4;

// A text block always ends in a NUL, even when its last string runs to
// the end of the block.
struct text_block {
  char bytes[FW_HEADER_SIZE + 1];
  char* begin() { return bytes; }
  const char* end() const { return bytes + FW_HEADER_SIZE; }
};

enum class read_result { ok, error, short_read };

read_result read_block(FILE* file, text_block& block) {
  memset(block.bytes, 0, sizeof block.bytes);
  size_t got = fread(block.bytes, 1, FW_HEADER_SIZE, file);
  if (got == FW_HEADER_SIZE) return read_result::ok;
  return ferror(file) ? read_result::error : read_result::short_read;
}

bool signature_matches(const char* signature, const char* product_id) {
  if (!product_id)
    return strncmp(signature, fw_get_file_signature_prefix(), strlen(fw_get_file_signature_prefix())) == 0;
  return fw_is_file_signature_for_product_id(signature, product_id) ||
         fw_is_file_signature_for_product_id_prefix(signature, product_id);
}

void close_reader(FILE*& file) {
  if (file) fclose(file);
  file = nullptr;
}

// Compared between the two opens of a path, to notice that it now names another file or that the
// size has changed.
struct file_identity {
  dev_t device;
  ino_t inode;
  off_t size;
};

bool identify(FILE* file, file_identity& id) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, st.st_size};
  return true;
}

bool same_file(const file_identity& a, const file_identity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size;
}

bool is_block_multiple(int64_t v) { return v % FW_BLOCK_SIZE == 0; }

// The header and what the checks learn of the file while the reader's own
// file is open.
struct header_scan {
  // Stays open during the checks; fw_read_header closes it when the header fails, read_persistfs
  // otherwise.
  FILE* file = nullptr;
  int file_size = 0;
  file_identity identity{};
  text_block header{};
};

// Opens the file and reads its header and size (A01 to A05).
int open_header(header_scan& scan, const char* path) {
  scan.file = fopen(path, "rb");
  if (!scan.file) return upgrade::fail_errno("A01");
  read_result r = read_block(scan.file, scan.header);
  if (r == read_result::error) return upgrade::fail_errno("A02");
  if (r == read_result::short_read) return upgrade::fail_code("A03");
  if (fseek(scan.file, 0, SEEK_END) != 0) return upgrade::fail_errno("A04");
  long size = ftell(scan.file);
  if (size > INT_MAX) errno = EOVERFLOW;
  if (size < 0 || size > INT_MAX || !identify(scan.file, scan.identity)) return upgrade::fail_errno("A05");
  scan.file_size = static_cast<int>(size);
  printf("Input file size: %d\n", scan.file_size);
  return 0;
}

// Header strings 2 to 5: format name, free text, main part end and its
// byte sum (A07 to A11). A copy that cannot be made fails with the
// field's code and the system's reason.
int read_main_fields(header_scan& scan, char** cursor) {
  const char* end = scan.header.end();
  char* format_name = fw_parse_next_zt_string(cursor, end);
  if (!format_name) return upgrade::fail_code("A07");
  if (!str_set_copy(&fw_format_name, format_name)) return upgrade::fail_errno("A07");
  char* free_text = fw_parse_next_zt_string(cursor, end);
  if (!free_text) return upgrade::fail_code("A08");
  if (!str_set_copy(&fw_free_text, free_text)) return upgrade::fail_errno("A08");
  char* main_end = fw_parse_next_zt_string(cursor, end);
  if (!main_end) return upgrade::fail_code("A09");
  fw_main_part_end = fw::parse_int32(main_end);
  if (fw_main_part_end > scan.file_size)
    return upgrade::fail_format("A10", "A10 (%d, %d)\n", scan.file_size, fw_main_part_end);
  char* checksum = fw_parse_next_zt_string(cursor, end);
  if (!checksum) return upgrade::fail_code("A11");
  fw_main_part_checksum = fw::parse_int32(checksum);
  fw_data_start = FW_HEADER_SIZE;
  return 0;
}

// Header string 6 against the box's hardware version (A17, A18).
int check_hw_version(char** cursor, const char* end) {
  char* hw = fw_parse_next_zt_string(cursor, end);
  if (!hw) return upgrade::fail_code("A17");
  const size_t prefix = strlen(kHwVersionPrefix);
  int supported = strncmp(hw, kHwVersionPrefix, prefix) == 0 ? fw::parse_int32(hw + prefix) : 1;
  printf("Supported hw version %d\n", supported);
  int actual = hw_version_get();
  printf("Actual hw version %d\n", actual);
  if (supported < actual) return upgrade::fail_code("A18");
  return 0;
}

mtd_partition_info_list* new_partition_list() {
  auto* list = static_cast<mtd_partition_info_list*>(calloc(1, sizeof(mtd_partition_info_list)));
  if (!list) return nullptr;
  list->items = static_cast<mtd_partition_info**>(calloc(kFirstListCapacity, sizeof(mtd_partition_info*)));
  if (!list->items) {
    free(list);
    return nullptr;
  }
  list->capacity = kFirstListCapacity;
  return list;
}

// The "nparts" parameter and the descriptors after the header (A20 to
// A37); cursor is at string 6.
int read_partition_table(header_scan& scan, char* cursor) {
  const char* end = scan.header.end();
  fw_partitions = new_partition_list();
  if (!fw_partitions) return upgrade::fail_errno("A25");
  char* nparts_text = fw_get_header_param_value(cursor, end, "nparts");
  if (!nparts_text) return upgrade::fail_code("A20");
  int nparts = fw::parse_int32(nparts_text);
  if (nparts < 1 || nparts > kMaxPartitions) return upgrade::fail_code("A21");
  printf("Total %d partitions\n", nparts);
  fw_data_start = (nparts + 1) * FW_HEADER_SIZE;
  if (fw_data_start >= scan.file_size) return upgrade::fail_code("A22");
  if (fseek(scan.file, FW_HEADER_SIZE, SEEK_SET) != 0) return upgrade::fail_code("A23");

  for (int i = 0; i < nparts; ++i)
    if (mtd_partition_info_list_add(scan.file, i, nparts, scan.file_size) != 0) return upgrade::FAILED;
  return 0;
}

// The table as a whole: some partition is mtd1_merge (A24) and some
// partition's data ends at the end of the file (A25).
int check_partition_table(const header_scan& scan) {
  bool has_merge = false;
  bool reaches_end = false;
  const int64_t data_area = static_cast<int64_t>(scan.file_size) - fw_data_start;
  for (int i = 0; i < fw_partitions->count; ++i) {
    const mtd_partition_info* p = fw_partitions->items[i];
    has_merge |= p->type == MTD_PARTITION_MTD1_MERGE;
    reaches_end |= p->data_offset + static_cast<int64_t>(p->data_blocks) * FW_BLOCK_SIZE == data_area;
  }
  if (!has_merge) return upgrade::fail_code("A24");
  if (!reaches_end) return upgrade::fail_code("A25");
  return 0;
}

void keep_signature(const header_scan& scan) {
  fw_signature_length = static_cast<unsigned char>(scan.header.bytes[FW_HEADER_SIGNED_SIZE]);
  memset(fw_signature, 0, sizeof fw_signature);
  if (fw_signature_length > 0)
    memcpy(fw_signature, scan.header.bytes + FW_HEADER_SIGNED_SIZE + 1, static_cast<size_t>(fw_signature_length));
}

// The checks that run while the reader's own file is open; 0, or 1 after
// reporting.
int read_and_check_header(header_scan& scan, const char* path, const char* product_id) {
  if (open_header(scan, path) != 0) return upgrade::FAILED;
  char* cursor = scan.header.begin();
  if (!signature_matches(cursor, product_id)) return upgrade::fail_format("A06", "A06 (%s)\n", cursor);
  if (read_main_fields(scan, &cursor) != 0 || check_hw_version(&cursor, scan.header.end()) != 0 ||
      read_partition_table(scan, cursor) != 0 || check_partition_table(scan) != 0)
    return upgrade::FAILED;
  keep_signature(scan);
  return 0;
}

// The optional persistfs part after the main part; the reader's file is
// closed on every path out.
int read_persistfs(header_scan& scan) {
  if (scan.file_size == fw_main_part_end) {
    fw_has_persistfs = false;
    puts("Persistfs part is not present");
    close_reader(scan.file);
    return 0;
  }
  if (fseek(scan.file, fw_main_part_end, SEEK_SET) != 0) {
    int rc = upgrade::fail_errno("A12");
    close_reader(scan.file);
    return rc;
  }
  // A short sub-header is caught by the verification pass; zeroing the
  // block first keeps the header's bytes from being parsed as its fields.
  text_block sub{};
  if (read_block(scan.file, sub) == read_result::error) {
    int rc = upgrade::fail_errno("A13");
    close_reader(scan.file);
    return rc;
  }
  close_reader(scan.file);
  char* cursor = sub.begin();
  if (!str_set_copy(&fw_persistfs_name, cursor)) return upgrade::fail_errno("A14");
  char* length = fw_parse_next_zt_string(&cursor, sub.end());
  if (!length) return upgrade::fail_code("A14");
  fw_persistfs_length = fw::parse_int32(length);
  char* checksum = fw_parse_next_zt_string(&cursor, sub.end());
  if (!checksum) return upgrade::fail_code("A15");
  fw_persistfs_checksum = fw::parse_int32(checksum);
  int64_t persistfs_end = static_cast<int64_t>(fw_main_part_end) + fw_persistfs_length;
  if (persistfs_end != scan.file_size)
    return upgrade::fail_format("A16", "A16 (%d, %" PRId64 ")\n", scan.file_size, persistfs_end);
  fw_has_persistfs = true;
  return 0;
}

// Opens the file again for the verification pass, which must read the very
// file whose header and table were checked.
int reopen_for_pass(const header_scan& scan, const char* path) {
  fw_input_file = fopen(path, "rb");
  if (!fw_input_file) return upgrade::fail_errno_close_all("B02");
  file_identity now{};
  if (!identify(fw_input_file, now) || !same_file(now, scan.identity)) {
    errno = ESTALE;
    return upgrade::fail_errno_close_all("B02");
  }
  printf("Input file '%s' opened\n", path);
  if (!dsa_sign_init_sha_digest(&fw_sha_ctx)) return upgrade::fail_code("B04");
  unsigned char header[FW_HEADER_SIZE];
  if (fread(header, 1, FW_HEADER_SIZE, fw_input_file) != FW_HEADER_SIZE) return upgrade::fail_errno_close_all("B05");
  if (!dsa_sign_update_sha_digest(&fw_sha_ctx, header, FW_HEADER_SIGNED_SIZE)) return upgrade::fail_code("B06");
  printf("Initial read of %d bytes from input file done\n", FW_HEADER_SIZE);
  return 0;
}

// Forgets what an earlier call learnt; A01 when the copies cannot be made.
int start_afresh(const char* path, const char* product_id) {
  if (fw_input_file) {
    fclose(fw_input_file);
    fw_input_file = nullptr;
  }
  if (!str_set_copy(&fw_path, path) || !str_set_copy(&fw_product_id, product_id) ||
      !str_set_copy(&fw_format_name, "") || !str_set_copy(&fw_free_text, ""))
    return upgrade::fail_errno("A01");
  return 0;
}

// One field of a descriptor: the next string of the block, or the
// failure code when there is none.
char* next_field(char** cursor, const text_block& block, const char* missing_code) {
  char* s = fw_parse_next_zt_string(cursor, block.end());
  if (!s) upgrade::fail_code(missing_code);
  return s;
}

}  // namespace

namespace fw {

// Text that does not start with a number gives 0, so only a caller's range check can catch it: abc
// as nparts becomes 0 and fails with A21.
int parse_int32(const char* text) {
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

}  // namespace fw

extern "C" {

int fw_read_header(const char* path, const char* product_id) {
  if (start_afresh(path, product_id) != 0) return upgrade::FAILED;
  header_scan scan;
  if (read_and_check_header(scan, fw_path, fw_product_id) != 0) {
    close_reader(scan.file);
    return upgrade::FAILED;
  }
  if (read_persistfs(scan) != 0) return upgrade::FAILED;
  if (!is_main_flash_format(fw_format_name)) return upgrade::fail_format("B01", "B01 (%s)\n", fw_format_name);
  return reopen_for_pass(scan, fw_path);
}

int mtd_partition_info_list_add(FILE* file, int index, int nparts, int file_size) {
  using upgrade::STEP_FAILED;
  printf("===== Partition #%d\n", index);
  text_block block;
  if (read_block(file, block) != read_result::ok) return upgrade::fail_code(ferror(file) ? "A25" : "A26", STEP_FAILED);
  const int64_t data_area = static_cast<int64_t>(file_size) - static_cast<int64_t>(nparts + 1) * FW_HEADER_SIZE;
  char* cursor = block.begin();
  int type;
  if (strcmp(cursor, "mtd1_merge") == 0) {
    type = MTD_PARTITION_MTD1_MERGE;
    puts("Partition type: MTD1_MERGE");
  } else if (strcmp(cursor, "normal") == 0) {
    type = MTD_PARTITION_NORMAL;
    puts("Partition type: NORMAL");
  } else {
    return upgrade::fail_code("A27", STEP_FAILED);
  }

  char* s = next_field(&cursor, block, "A28");
  if (!s) return STEP_FAILED;
  int64_t phys_start = fw::parse_int32(s);
  if (phys_start < 0 || !is_block_multiple(phys_start)) return upgrade::fail_code("A29", STEP_FAILED);
  printf("Physical start: %d\n", static_cast<int>(phys_start));

  if (!(s = next_field(&cursor, block, "A30"))) return STEP_FAILED;
  int64_t phys_length = fw::parse_int32(s);
  if (phys_length <= 0 || !is_block_multiple(phys_length)) return upgrade::fail_code("A31", STEP_FAILED);
  printf("Physical length: %d\n", static_cast<int>(phys_length));

  if (!(s = next_field(&cursor, block, "A32"))) return STEP_FAILED;
  int64_t data_offset = fw::parse_int32(s);
  if (data_offset < 0 || data_offset > data_area || !is_block_multiple(data_offset))
    return upgrade::fail_code("A33", STEP_FAILED);
  printf("Data offset: %d\n", static_cast<int>(data_offset));

  if (!(s = next_field(&cursor, block, "A34"))) return STEP_FAILED;
  int64_t data_length = fw::parse_int32(s);
  if (data_length < 0 || data_offset + data_length > data_area || !is_block_multiple(data_length) ||
      data_length > phys_length)
    return upgrade::fail_code("A35", STEP_FAILED);
  printf("Data length: %d\n", static_cast<int>(data_length));

  if (!(s = next_field(&cursor, block, "A36"))) return STEP_FAILED;
  if (strcmp(s, "0") != 0 && strcmp(s, "1") != 0) return upgrade::fail_code("A37", STEP_FAILED);
  bool erase_tail = s[0] == '1';
  printf("Erase tail: %s\n", erase_tail ? "yes" : "no");

  mtd_partition_info_list* t = fw_partitions;
  assert(t);
  auto* info = static_cast<mtd_partition_info*>(calloc(1, sizeof(mtd_partition_info)));
  if (!info || !mtd_partition_info_list_ensure_capacity(t, t->count + 1)) {
    free(info);
    return upgrade::fail_errno("A25", STEP_FAILED);
  }
  info->type = type;
  info->physical_start_block = static_cast<int>(phys_start / FW_BLOCK_SIZE);
  info->data_blocks = static_cast<int>(data_length / FW_BLOCK_SIZE);
  info->physical_blocks = static_cast<int>(phys_length / FW_BLOCK_SIZE);
  info->data_offset = static_cast<int>(data_offset);
  info->erase_tail = erase_tail;
  t->items[t->count++] = info;
  return 0;
}

bool mtd_partition_info_list_ensure_capacity(mtd_partition_info_list* t, int needed) {
  assert(t);
  if (t->capacity >= needed) return true;
  int capacity = t->capacity;
  if (capacity == 0) {
    capacity = needed;
  } else {
    while (capacity < needed) capacity = 2 * capacity + 1;
  }
  auto* items = static_cast<mtd_partition_info**>(realloc(t->items, static_cast<size_t>(capacity) * sizeof(void*)));
  if (!items) return false;
  t->items = items;
  t->capacity = capacity;
  return true;
}

// Steps over the string at the cursor and returns the one after it, or null when that one has no
// NUL before end. With ab, NUL, cd, NUL the cursor moves from 0 to 3. In a zero-filled rest it
// returns empty strings, not null, so a missing field usually shows up as an empty one.
char* fw_parse_next_zt_string(char** cursor, const char* end) {
  char* p = *cursor;
  while (p < end && *p) ++p;
  if (p >= end) {
    *cursor = const_cast<char*>(end);
    return nullptr;
  }
  char* next = p + 1;
  char* q = next;
  while (q < end && *q) ++q;
  if (q >= end) return nullptr;
  *cursor = next;
  return next;
}

// The string at the cursor itself is skipped. The cursor is a copy, so the caller's position
// stays, and the result points into the caller's block. Of two parameters with the same name the
// first wins.
char* fw_get_header_param_value(char* cursor, const char* end, const char* name) {
  const size_t name_len = strlen(name);
  for (;;) {
    char* s = fw_parse_next_zt_string(&cursor, end);
    if (!s) return nullptr;
    char* colon = strchr(s, ':');
    // The first string without a colon ends the parameter list. Both the filler numbers of
    // fw_build_header and the empty strings of zero padding do so.
    if (!colon) return nullptr;
    // Comparing the length as well keeps nparts from matching a longer name that begins with it.
    if (static_cast<size_t>(colon - s) == name_len && strncmp(s, name, name_len) == 0) return colon + 1;
  }
}

bool str_set_copy(char** variable, const char* text) {
  if (*variable == text) return true;
  char* old = *variable;
  *variable = text ? strdup(text) : nullptr;
  free(old);
  return *variable || !text;
}

}  // extern "C"
