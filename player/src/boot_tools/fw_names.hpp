// The firmware file's names: the signature text that names its product in
// header string 1, the main flash format, and the file names that boxes
// look for.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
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
}

namespace fw {
// A text into a bounded output, as the writers above return it.
int write_text(char* out, size_t out_size, const std::string& text);
}  // namespace fw
