// Writes firmware files for the tests: any file the format allows, signed
// with the build's test key, with a knob for breaking each field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fwtest {

inline constexpr int kBlock = 131072;

struct partition {
  std::string type = "normal";
  long long phys_start = 0;  // bytes
  long long phys_length = kBlock;
  long long data_offset = 0;  // from the start of the data area
  long long data_length = kBlock;
  std::string erase_tail = "0";
  uint8_t fill_seed = 1;  // data pattern
  // When set, the descriptor's strings verbatim instead of the fields.
  std::optional<std::vector<std::string>> strings;
  std::vector<uint8_t> data;  // when set, the data itself (data_length bytes)
  bool unterminated = false;  // no NUL after the last string: later strings are missing
};

struct file_spec {
  std::string signature = "KIVO FIRMWARE FILE [pelmo]";
  std::string format = "format2";
  std::string free_text = "test image";
  std::string hw = "hwv:1";
  std::vector<std::pair<std::string, std::string>> params;  // after nparts
  bool with_nparts = true;
  std::vector<partition> partitions;
  // persistfs part of nparts * 512 + persistfs_blocks * 131072 bytes
  // (sub-header included), laid over the end of the data area.
  bool persistfs = false;
  int persistfs_blocks = 1;
  std::string persistfs_name = "persistfs";

  // Knobs, applied while building:
  std::optional<std::vector<std::string>> header_strings;  // verbatim header strings
  std::optional<std::string> main_end, main_sum;           // header strings 4 and 5
  std::optional<std::string> persistfs_length, persistfs_sum;
  std::optional<std::vector<std::string>> persistfs_strings;
  bool header_unterminated = false;  // as partition::unterminated
  bool persistfs_unterminated = false;
  bool sign = true;
  std::string signing_key;              // PEM file of the private key; empty: the build's test key
  std::optional<int> signature_length;  // header byte 256
  // Applied to the finished file (after signing).
  std::function<void(std::vector<uint8_t>&)> tamper;
};

// A file with one mtd1_merge partition of `blocks` blocks and, if wanted,
// further normal partitions after it.
file_spec simple_spec(int merge_blocks = 8, std::vector<int> more_blocks = {});

std::vector<uint8_t> build(const file_spec& spec);
bool write(const std::string& path, const std::vector<uint8_t>& bytes);

// The signed range of a file: header bytes 0..255 and everything from 512.
std::vector<uint8_t> signed_range(const std::vector<uint8_t>& file);
uint32_t byte_sum(const std::vector<uint8_t>& bytes, size_t from, size_t to);

std::string test_private_key();
std::string test_public_key();

}  // namespace fwtest
