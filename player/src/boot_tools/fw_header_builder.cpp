#include "fw_header_builder.hpp"

#include "fw_defs.hpp"
#include "fw_names.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kHwVersionPrefix[] = "hwv:";
// Parameters stay in the signed text area; filler strings reach this far.
constexpr int kHeaderParamsEnd = 256;
constexpr int kFillerStringsEnd = 156;

}  // namespace

extern "C" {

int fw_put_header_param(char* out, size_t out_size, const char* name, const char* value) {
  return fw::write_text(out, out_size, std::string(name) + ":" + value);
}

int fw_build_header(unsigned char* block, const char* free_text, int main_part_length, int checksum,
                    const char* format_name, const char* signature, int hw_version, const fw_header_params* params) {
  memset(block, 0, FW_HEADER_SIZE);
  int pos = 0;
  auto put = [&](const std::string& s) {
    if (pos + static_cast<int>(s.size()) + 1 > FW_HEADER_SIZE) return false;
    memcpy(block + pos, s.c_str(), s.size() + 1);
    pos += static_cast<int>(s.size()) + 1;
    return true;
  };
  bool main_format = is_main_flash_format(format_name);
  if (main_format && !put(signature)) return -1;
  if (!put(format_name)) return -1;
  if (main_format && !put(free_text)) return -1;
  if (!put(std::to_string(static_cast<int64_t>(main_part_length) + FW_HEADER_SIZE)) || !put(std::to_string(checksum)) ||
      !put(kHwVersionPrefix + std::to_string(hw_version)))
    return -1;
  if (params) {
    if (params->count % 2 != 0) return -1;
    for (int i = 0; i < params->count; i += 2) {
      if (!put(std::string(params->items[i]) + ":" + params->items[i + 1])) return -1;
      if (pos > kHeaderParamsEnd) return -1;
    }
  }
  srand(static_cast<unsigned>(checksum));
  while (pos < kFillerStringsEnd)
    if (!put(std::to_string(static_cast<unsigned>(rand() % 100000000)))) return -1;
  for (int i = pos > FW_HEADER_SIGNED_SIZE ? pos : FW_HEADER_SIGNED_SIZE; i < FW_HEADER_SIZE; ++i)
    block[i] = static_cast<unsigned char>(rand() & 0xFF);
  return 0;
}

}  // extern "C"
