#include "fw_write.hpp"

#include "fw_block.hpp"
#include "fw_header.hpp"
#include "fw_mtd1_merge.hpp"
#include "upgrade.hpp"

#include <cstdio>
#include <cstring>

namespace {

using upgrade::STEP_FAILED;

int block_limit(const mtd_partition_info* p) { return p->erase_tail ? p->physical_blocks : p->data_blocks; }

void settle(int blocks) {
  upgrade_progress += static_cast<int64_t>(blocks) * FW_BLOCK_SIZE;
  g_upgrade_state->block_index += blocks;
}

// The merged images stand in for the file's data in logical blocks 0, 1
// (first-block image) and 6, 7 (boot-environment block) of mtd1_merge.
const unsigned char* merged_source(const mtd_partition_info* p, int block) {
  if (p->type != MTD_PARTITION_MTD1_MERGE) return nullptr;
  if (block == 0 || block == 1) return g_upgrade_state->phyblock0_image;
  if (block == MTD1_BVAR_BLOCK || block == MTD1_BVAR_BLOCK + 1) return g_upgrade_state->bvar_block;
  return nullptr;
}

// Erases one erase-tail block; with no good block left in the window the
// rest of the zone counts as done.
int erase_tail_block(const mtd_partition_info* p) {
  upgrade_state* st = g_upgrade_state;
  int erased = mtd_device_erase(st->device, st->block_index, 1);
  if (erased < 0) return upgrade::fail_code_close_all("Y22", STEP_FAILED);
  if (erased == 1) {
    printf("[upgrade] erased block [%d, %d]\n", st->partition_index, st->block_index);
    settle(1);
    return 0;
  }
  int rest = p->physical_blocks - st->block_index;
  for (int j = 0; j < rest; ++j)
    printf("[upgrade] erased block [%d, %d] (skipped)\n", st->partition_index, st->block_index + j);
  settle(rest);
  return 0;
}

}  // namespace

extern "C" {

int upgrade_write_block(void) {
  upgrade_state* st = g_upgrade_state;
  const mtd_partition_info* p = fw_partitions->items[st->partition_index];
  const int b = st->block_index;
  // The block from the file and the block read back from the flash, kept
  // for the whole run; without them no block can be read (Y25).
  static fw_block from_file, on_flash;
  if (!from_file || !on_flash) return upgrade::fail_errno_close_all("Y25", STEP_FAILED);

  const unsigned char* source = merged_source(p, b);
  if (!source) {
    long offset = static_cast<long>(fw_data_start) + p->data_offset + static_cast<long>(b) * FW_BLOCK_SIZE;
    if (fseek(fw_input_file, offset, SEEK_SET) != 0) return upgrade::fail_code_close_all("Y24", STEP_FAILED);
    if (fread(from_file.data(), FW_BLOCK_SIZE, 1, fw_input_file) != 1)
      return upgrade::fail_code_close_all("Y25", STEP_FAILED);
    source = from_file.data();
  }

  int got = mtd_device_read(st->device, b, on_flash.data(), 1);
  if (got == 0) return upgrade::fail_code_close_all("Y26", STEP_FAILED);
  if (got == 1 && memcmp(on_flash.data(), source, FW_BLOCK_SIZE) == 0) {
    printf("[upgrade] skipped block [%d, %d]\n", st->partition_index, b);
    settle(1);
    return 1;
  }

  int written = mtd_device_write(st->device, b, source, 1);
  if (written < 0) return upgrade::fail_code_close_all("Y27", STEP_FAILED);
  if (written == 0) return upgrade::fail_code_close_all("Y28", STEP_FAILED);
  // A fresh window for the next block starts its count of bad-block marks
  // in a row anew.
  int closed = mtd_device_close(st->device);
  st->device = nullptr;
  if (closed != 0) return upgrade::fail_code_close_all("Y29", STEP_FAILED);
  printf("[upgrade] written block [%d, %d]\n", st->partition_index, b);
  settle(1);
  return 1;
}

int upgrade_write_partitions(void) {
  upgrade_state* st = g_upgrade_state;
  while (st->partition_index < fw_partitions->count) {
    const mtd_partition_info* p = fw_partitions->items[st->partition_index];
    if (!st->device) {
      st->device = mtd_device_open("/dev/mtd0", p->physical_start_block, p->physical_blocks);
      if (!st->device) return upgrade::fail_code_close_all("Y30", STEP_FAILED);
    }
    if (st->block_index < block_limit(p)) {
      if (st->block_index < p->data_blocks) return upgrade_write_block() < 0 ? -1 : 0;
      return erase_tail_block(p);
    }
    int closed = mtd_device_close(st->device);
    st->device = nullptr;
    if (closed != 0) return upgrade::fail_code_close_all("Y31", STEP_FAILED);
    st->block_index = 0;
    ++st->partition_index;
  }
  return 1;
}

}  // extern "C"
