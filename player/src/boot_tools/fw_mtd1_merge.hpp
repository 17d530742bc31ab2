// Command 1: the first-block image (phyblock0) and the boot-environment
// block that command 2 writes into the mtd1_merge partition, taken from the
// firmware file and merged with what the box holds. It only reads the flash.
//
// phyblock0: the ipu_stage area (0x00000), the xbvar area (0x08000) and
// the WYN part (0x0C000): its body up to 0x1FFEF, whose last four bytes are
// the big-endian version, and the MD5 of the body at 0x1FFF0.
#pragma once

#include <cstdint>

#include "mtd_utils.hpp"

inline constexpr int PHYBLOCK0_IPU_STAGE = 0x00000;
inline constexpr int PHYBLOCK0_XBVAR = 0x08000;
inline constexpr int PHYBLOCK0_WYN = 0x0C000;
inline constexpr int PHYBLOCK0_WYN_VERSION = 0x1FFEC;
inline constexpr int PHYBLOCK0_WYN_DIGEST = 0x1FFF0;
inline constexpr int MTD1_BVAR_BLOCK = 6;

// An older WYN image whose trailer is not the MD5 of its body.
struct wyn_legacy_image {
  int32_t version;                     // the version such an image counts as
  unsigned char body_digest[16];       // MD5 of its body
  unsigned char reference_digest[16];  // what stands for it against the file's digest
};
static_assert(sizeof(wyn_legacy_image) == 36);

extern "C" {
// Product data: the known legacy images (rows of zeros match none).
extern wyn_legacy_image wyn_legacy_images[2];

// Command 1: both merged images into the state; 1, or -1 after a
// reported failure. It only reads the flash.
int upgrade_mtd1_merge(void);
// Merges the box's copy in logical block 0 or 1 of the window into the
// state's phyblock0 image: 1 merged, 0 this copy is unusable (try the
// other), -1 after a reported failure.
int phyblock0_merge(mtd_device* window, int block);
}
