#include "fw_names.hpp"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kSignaturePrefix[] = "KIVO FIRMWARE FILE [";
constexpr char kSignatureSuffix[] = "]";
constexpr char kFileNameSuffix[] = ".kff";
constexpr char kFileNamePrefix[] = "kivo_firmware_";
constexpr char kMainFlashFormat[] = "format2";

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string file_name_prefix(const char* product_id) { return std::string(kFileNamePrefix) + product_id + "_"; }

}  // namespace

namespace fw {

int write_text(char* out, size_t out_size, const std::string& text) {
  if (out && out_size > 0) snprintf(out, out_size, "%s", text.c_str());
  return static_cast<int>(text.size());
}

}  // namespace fw

extern "C" {

const char* fw_get_file_signature_prefix(void) { return kSignaturePrefix; }
const char* fw_get_file_signature_suffix(void) { return kSignatureSuffix; }
const char* fw_get_file_name_suffix(void) { return kFileNameSuffix; }

bool is_main_flash_format(const char* format_name) { return format_name && strcmp(format_name, kMainFlashFormat) == 0; }

int fw_get_file_signature_for_product_id(char* out, size_t out_size, const char* product_id) {
  return fw::write_text(out, out_size, std::string(kSignaturePrefix) + product_id + kSignatureSuffix);
}

bool fw_is_file_signature_for_product_id(const char* signature, const char* product_id) {
  return std::string(signature) == std::string(kSignaturePrefix) + product_id + kSignatureSuffix;
}

bool fw_is_file_signature_for_product_id_prefix(const char* signature, const char* product_id) {
  std::string s(signature);
  return starts_with(s, std::string(kSignaturePrefix) + product_id + "_") && ends_with(s, kSignatureSuffix);
}

int fw_get_file_name_prefix_for_product_id_prefix(char* out, size_t out_size, const char* product_id) {
  return fw::write_text(out, out_size, file_name_prefix(product_id));
}

bool fw_is_file_name_for_product_id_prefix(const char* file_name, const char* product_id) {
  std::string prefix = file_name_prefix(product_id);
  size_t len = strlen(file_name);
  size_t suffix_len = strlen(kFileNameSuffix);
  return len >= 4 && len >= prefix.size() && strncasecmp(file_name, prefix.c_str(), prefix.size()) == 0 &&
         len >= suffix_len && strcasecmp(file_name + len - suffix_len, kFileNameSuffix) == 0;
}

}  // extern "C"
