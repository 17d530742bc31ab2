#include "fw_mtd1_merge.hpp"

#include "fip.hpp"
#include "fw_bvar.hpp"
#include "fw_commands.hpp"
#include "fw_header.hpp"
#include "md5.hpp"
#include "upgrade.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
wyn_legacy_image wyn_legacy_images[2] = {};
}

namespace {

constexpr int kDigestSize = 16;
constexpr int kWynPartSize = FW_BLOCK_SIZE - PHYBLOCK0_WYN;

// The digest of an image's WYN body.
void wyn_body_digest(const unsigned char* image, unsigned char digest[kDigestSize]) {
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
file_read read_file_block(long offset, unsigned char* buffer) {
  if (fseek(fw_input_file, offset, SEEK_SET) != 0) return file_read::seek_failed;
  return fread(buffer, FW_BLOCK_SIZE, 1, fw_input_file) == 1 ? file_read::ok : file_read::short_read;
}

// Reports a command 1 failure; the window is not part of the state, so it
// is closed here.
int fail(const char* code, mtd_device* window) {
  upgrade::fail_code_close_all(code);
  if (window) mtd_device_close(window);
  return -1;
}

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
  std::unique_ptr<unsigned char, decltype(&free)> copy(static_cast<unsigned char*>(malloc(FW_BLOCK_SIZE)), free);
  int got = mtd_device_read(window, block, copy.get(), 1);
  if (got < 0) return 0;
  if (got == 0) {
    upgrade::fail_code_close_all("Y01");
    return -1;
  }
  box_wyn old{};
  if (!classify_box_copy(copy.get(), block, old)) return 0;

  unsigned char* image = g_upgrade_state->phyblock0_image;
  if (!wyn_verified(image)) {
    upgrade::fail_code_close_all("Y02");
    return -1;
  }
  int32_t new_version = wyn_version(image);
  bool differ = memcmp(image + PHYBLOCK0_WYN_DIGEST, old.reference, kDigestSize) != 0;
  printf("[WYN] old version: 0x%X; new version: 0x%X; body cksum differ: %s\n", static_cast<unsigned>(old.version),
         static_cast<unsigned>(new_version), yes_no(differ));
  printf("Phyblock0[%d] ipu_stage differs: %s, xbvar differs: %s\n", block,
         yes_no(areas_differ(copy.get(), image, PHYBLOCK0_IPU_STAGE, PHYBLOCK0_XBVAR)),
         yes_no(areas_differ(copy.get(), image, PHYBLOCK0_XBVAR, PHYBLOCK0_WYN)));

  if (new_version > old.version || (new_version == old.version && differ)) {
    puts("New phyblock0 merged OK (overwriting WYN)");
    return 1;
  }
  memcpy(image + PHYBLOCK0_WYN, copy.get() + PHYBLOCK0_WYN, kWynPartSize);
  puts("New phyblock0 merged OK (keeping old WYN data)");
  return 1;
}

int upgrade_mtd1_merge(void) {
  puts("Processing mtd1 partition");
  upgrade_state* st = g_upgrade_state;
  st->phyblock0_image = static_cast<unsigned char*>(malloc(FW_BLOCK_SIZE));
  if (!st->phyblock0_image) return fail("Y09", nullptr);
  st->bvar_block = static_cast<unsigned char*>(malloc(FW_BLOCK_SIZE));
  if (!st->bvar_block) return fail("Y10", nullptr);
  const mtd_partition_info* part = merge_partition();
  if (!part) return fail("Y11", nullptr);
  mtd_device* window = mtd_device_open("/dev/mtd0", part->physical_start_block, part->physical_blocks);
  if (!window) return fail("Y12", nullptr);

  switch (read_file_block(fw_data_start, st->phyblock0_image)) {
    case file_read::seek_failed:
      return fail("Y13", window);
    case file_read::short_read:
      return fail("Y15", window);
    case file_read::ok:
      break;
  }
  if (!wyn_verified(st->phyblock0_image)) return fail("Y16", window);
  int rc = first_usable_copy(phyblock0_merge, window, 0);
  if (rc < 0) {
    mtd_device_close(window);
    return -1;
  }
  if (rc == 0) return fail("Y17", window);

  switch (read_file_block(fw_data_start + static_cast<long>(MTD1_BVAR_BLOCK) * FW_BLOCK_SIZE, st->bvar_block)) {
    case file_read::seek_failed:
      return fail("Y18", window);
    case file_read::short_read:
      return fail("Y20", window);
    case file_read::ok:
      break;
  }
  rc = first_usable_copy(process_zbvar, window, MTD1_BVAR_BLOCK);
  if (rc == 0) return fail("Y21", window);
  mtd_device_close(window);
  return rc;
}

}  // extern "C"
