// The header builder of the writing side: the 512-byte header block of a
// firmware file, before a signature is placed in it.
#pragma once

#include <cstddef>

// name, value, name, value, ...
struct fw_header_params {
  const char* const* items;
  int count;
};

extern "C" {
int fw_put_header_param(char* out, size_t out_size, const char* name, const char* value);
// 0, or -1 when a text does not fit where the format puts it.
int fw_build_header(unsigned char* block, const char* free_text, int main_part_length, int checksum,
                    const char* format_name, const char* signature, int hw_version, const fw_header_params* params);
}
