#include "fw_mtd1_merge.hpp"

#include "fw_block.hpp"
#include "fw_bvar.hpp"
#include "fw_header.hpp"
#include "md5.hpp"
#include "upgrade.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
// Consulted for box copies whose stored digest does not match: body_digest selects a row, which
// supplies the version and the reference digest.
wyn_legacy_image wyn_legacy_images[2] = {};
}

namespace {

using upgrade::STEP_FAILED;

constexpr int kDigestSize = 16;
constexpr int kWynPartSize = FW_BLOCK_SIZE - PHYBLOCK0_WYN;

// The digest of an image's WYN body.
void wyn_body_digest(const unsigned char* image, unsigned char digest[kDigestSize]) {
  // The range stops just before the stored digest, which therefore does not enter its own
  // calculation.
  md5_utils_calculate_bin(digest, image + PHYBLOCK0_WYN, PHYBLOCK0_WYN_DIGEST - PHYBLOCK0_WYN);
}

bool wyn_verified(const unsigned char* image) {
  unsigned char digest[kDigestSize];
  wyn_body_digest(image, digest);
  return memcmp(digest, image + PHYBLOCK0_WYN_DIGEST, kDigestSize) == 0;
}

int32_t wyn_version(const unsigned char* image) {
  const unsigned char* v = image + PHYBLOCK0_WYN_VERSION;
  uint32_t word =
      static_cast<uint32_t>(v[0]) << 24 | static_cast<uint32_t>(v[1]) << 16 | static_cast<uint32_t>(v[2]) << 8 | v[3];
  return static_cast<int32_t>(word);
}

const char* yes_no(bool b) { return b ? "yes" : "no"; }

bool areas_differ(const unsigned char* a, const unsigned char* b, int from, int to) {
  return memcmp(a + from, b + from, static_cast<size_t>(to - from)) != 0;
}

// What the box's copy of the WYN part is: its version and the digest that
// stands for it. False when it is neither verified nor a known legacy image.
struct box_wyn {
  int32_t version;
  unsigned char reference[kDigestSize];
};

// Fills wyn only when it returns true.
bool classify_box_copy(const unsigned char* copy, int block, box_wyn& wyn) {
  unsigned char d[kDigestSize];
  wyn_body_digest(copy, d);
  if (memcmp(d, copy + PHYBLOCK0_WYN_DIGEST, kDigestSize) == 0) {
    wyn.version = wyn_version(copy);
    memcpy(wyn.reference, d, kDigestSize);
    printf("Phyblock0[%d]: WYN verified, version is 0x%X\n", block, static_cast<unsigned>(wyn.version));
    return true;
  }
  for (const wyn_legacy_image& row : wyn_legacy_images) {
    if (memcmp(d, row.body_digest, kDigestSize) != 0) continue;
    wyn.version = row.version;
    memcpy(wyn.reference, row.reference_digest, kDigestSize);
    printf("Phyblock0[%d]: WYN is legacy, version is 0x%X\n", block, static_cast<unsigned>(wyn.version));
    return true;
  }
  printf("Phyblock0[%d]: invalid or unknown WYN\n", block);
  return false;
}

// Reads one whole block of the firmware file at offset into buffer.
enum class file_read { ok, seek_failed, short_read };
// Reading the block as a single item makes a partial block count as short_read. The position of
// the shared fw_input_file moves.
file_read read_file_block(long offset, unsigned char* buffer) {
  if (fseek(fw_input_file, offset, SEEK_SET) != 0) return file_read::seek_failed;
  return fread(buffer, FW_BLOCK_SIZE, 1, fw_input_file) == 1 ? file_read::ok : file_read::short_read;
}

// The command's own window on the mtd1_merge partition; it is not part of
// the state, so it closes when the command returns, after any report.
struct close_window {
  void operator()(mtd_device* window) const { mtd_device_close(window); }
};
using owned_window = std::unique_ptr<mtd_device, close_window>;

// The first match in list order; null also when no list has been read.
const mtd_partition_info* merge_partition() {
  for (int i = 0; fw_partitions && i < fw_partitions->count; ++i)
    if (fw_partitions->items[i]->type == MTD_PARTITION_MTD1_MERGE) return fw_partitions->items[i];
  return nullptr;
}

// Tries the box's copies in two logical blocks: 1 merged, -1 failed, 0 both unusable.
template <typename Merge>
int first_usable_copy(Merge merge, mtd_device* window, int block) {
  int rc = merge(window, block);
  if (rc != 0) return rc;
  return merge(window, block + 1);
}

}  // namespace

extern "C" {

int phyblock0_merge(mtd_device* window, int block) {
  printf("Trying phyblock0 from block %d\n", block);
  // The box's copy needs a block as the image does (Y09).
  fw_block copy;
  if (!copy) return upgrade::fail_errno_close_all("Y09", STEP_FAILED);
  int got = mtd_device_read(window, block, copy.data(), 1);
  if (got < 0) return 0;
  if (got == 0) return upgrade::fail_code_close_all("Y01", STEP_FAILED);
  box_wyn old{};
  if (!classify_box_copy(copy.data(), block, old)) return 0;

  unsigned char* image = g_upgrade_state->phyblock0_image;
  if (!wyn_verified(image)) return upgrade::fail_code_close_all("Y02", STEP_FAILED);
  int32_t new_version = wyn_version(image);
  bool differ = memcmp(image + PHYBLOCK0_WYN_DIGEST, old.reference, kDigestSize) != 0;
  printf("[WYN] old version: 0x%X; new version: 0x%X; body cksum differ: %s\n", static_cast<unsigned>(old.version),
         static_cast<unsigned>(new_version), yes_no(differ));
  printf("Phyblock0[%d] ipu_stage differs: %s, xbvar differs: %s\n", block,
         yes_no(areas_differ(copy.data(), image, PHYBLOCK0_IPU_STAGE, PHYBLOCK0_XBVAR)),
         yes_no(areas_differ(copy.data(), image, PHYBLOCK0_XBVAR, PHYBLOCK0_WYN)));

  if (new_version > old.version || (new_version == old.version && differ)) {
    puts("New phyblock0 merged OK (overwriting WYN)");
    return 1;
  }
  memcpy(image + PHYBLOCK0_WYN, copy.data() + PHYBLOCK0_WYN, kWynPartSize);
  puts("New phyblock0 merged OK (keeping old WYN data)");
  return 1;
}

int upgrade_mtd1_merge(void) {
  puts("Processing mtd1 partition");
  upgrade_state* st = g_upgrade_state;
  fw_block image;
  if (!image) return upgrade::fail_code_close_all("Y09", STEP_FAILED);
  st->phyblock0_image = image.release();
  fw_block bvar;
  if (!bvar) return upgrade::fail_code_close_all("Y10", STEP_FAILED);
  st->bvar_block = bvar.release();
  const mtd_partition_info* part = merge_partition();
  if (!part) return upgrade::fail_code_close_all("Y11", STEP_FAILED);
  owned_window window(mtd_device_open("/dev/mtd0", part->physical_start_block, part->physical_blocks));
  if (!window) return upgrade::fail_code_close_all("Y12", STEP_FAILED);

  switch (read_file_block(fw_data_start, st->phyblock0_image)) {
    case file_read::seek_failed:
      return upgrade::fail_code_close_all("Y13", STEP_FAILED);
    case file_read::short_read:
      return upgrade::fail_code_close_all("Y15", STEP_FAILED);
    case file_read::ok:
      break;
  }
  if (!wyn_verified(st->phyblock0_image)) return upgrade::fail_code_close_all("Y16", STEP_FAILED);
  int rc = first_usable_copy(phyblock0_merge, window.get(), 0);
  if (rc < 0) return STEP_FAILED;
  if (rc == 0) return upgrade::fail_code_close_all("Y17", STEP_FAILED);

  switch (read_file_block(fw_data_start + static_cast<long>(MTD1_BVAR_BLOCK) * FW_BLOCK_SIZE, st->bvar_block)) {
    case file_read::seek_failed:
      return upgrade::fail_code_close_all("Y18", STEP_FAILED);
    case file_read::short_read:
      return upgrade::fail_code_close_all("Y20", STEP_FAILED);
    case file_read::ok:
      break;
  }
  rc = first_usable_copy(process_zbvar, window.get(), MTD1_BVAR_BLOCK);
  if (rc == 0) return upgrade::fail_code_close_all("Y21", STEP_FAILED);
  return rc;
}

}  // extern "C"
