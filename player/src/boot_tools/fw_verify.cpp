#include "fw_verify.hpp"

#include "dsa_sign.hpp"
#include "fip.hpp"
#include "fw_block.hpp"
#include "fw_header.hpp"
#include "upgrade.hpp"

namespace {

struct pass_sums {
  uint32_t running = 0;
  uint32_t expected = 0;
  bool in_persistfs = false;
};

// With a persistfs part: check the main part's sum, take the sub-header
// into the digest only, and start summing the persistfs data.
int enter_persistfs(pass_sums& sums) {
  if (sums.running != sums.expected)
    return upgrade::fail_format("C03", "C03 (%d, %d)\n", static_cast<int>(sums.running),
                                static_cast<int>(sums.expected));
  unsigned char sub_header[FW_HEADER_SIZE];
  if (fread(sub_header, 1, FW_HEADER_SIZE, fw_input_file) != FW_HEADER_SIZE)
    return upgrade::fail_errno_close_all("C07");
  if (!dsa_sign_update_sha_digest(&fw_sha_ctx, sub_header, FW_HEADER_SIZE)) return upgrade::fail_code("C08");
  printf("%d bytes read in input file after main flash part\n", FW_HEADER_SIZE);
  sums.running = 0;
  sums.expected = static_cast<uint32_t>(fw_persistfs_checksum);
  sums.in_persistfs = true;
  return 0;
}

}  // namespace

extern "C" {

int fw_verify_file(void) {
  // Byte counts in 64 bits, so that no sum of header values can overflow.
  const int64_t main_length = static_cast<int64_t>(fw_main_part_end) - FW_HEADER_SIZE;
  const int64_t total = fw_has_persistfs ? main_length + fw_persistfs_length - FW_HEADER_SIZE : main_length;
  pass_sums sums;
  sums.expected = static_cast<uint32_t>(fw_main_part_checksum);
  upgrade_progress = 0;
  // Without its buffer the pass cannot read: C02, with the system's reason.
  fw_block buffer;
  if (!buffer) return upgrade::fail_errno_close_all("C02");

  for (;;) {
    fip::show_progress("CHK", upgrade_progress, total);
    size_t got = fread(buffer.data(), 1, FW_BLOCK_SIZE, fw_input_file);
    if (ferror(fw_input_file)) return upgrade::fail_errno_close_all("C02");
    const int count = static_cast<int>(got);
    printf("%d bytes read from input file\n", count);
    if (count > 0) upgrade_progress += count;
    fw_checksum_block(buffer.data(), count, &sums.running);
    dsa_sign_update_sha_digest(&fw_sha_ctx, buffer.data(), count);
    // A persistfs part without data ends in an empty read that leaves the
    // count at the main part's end: the sub-header was taken already.
    if (upgrade_progress == main_length && !sums.in_persistfs) {
      if (!fw_has_persistfs) break;
      if (enter_persistfs(sums) != 0) return 1;
      if (count < FW_BLOCK_SIZE) break;
      continue;
    }
    if (count < FW_BLOCK_SIZE) break;
  }
  puts("All data is checksummed");
  if (sums.running != sums.expected)
    return upgrade::fail_format("C05", "C05 (%d, %d)\n", static_cast<int>(sums.running),
                                static_cast<int>(sums.expected));
  unsigned char digest[SHA_DIGEST_LENGTH];
  if (!dsa_sign_final_sha_digest(&fw_sha_ctx, digest)) return upgrade::fail_code("C09");
  if (!fw_verify_dsa_signature(digest, SHA_DIGEST_LENGTH, fw_signature, fw_signature_length))
    return upgrade::fail_code("C10");
  if (fseek(fw_input_file, FW_HEADER_SIZE, SEEK_SET) != 0) return upgrade::fail_errno_close_all("C06");
  printf("Seek to %d in input file done\n", FW_HEADER_SIZE);
  return 0;
}

}  // extern "C"
