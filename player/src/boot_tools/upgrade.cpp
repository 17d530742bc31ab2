#include "upgrade.hpp"

#include "fip.hpp"
#include "fw_header.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
upgrade_state* g_upgrade_state = nullptr;
int upgrade_command_index = 0;
int64_t upgrade_progress = 0;
int64_t upgrade_total = 0;

void upgrade_state_free(upgrade_state* state) {
  if (!state) return;
  free(state->phyblock0_image);
  free(state->bvar_block);
  if (state->device) mtd_device_close(state->device);
  free(state);
}

int upgrade_close_all(void) {
  if (fw_input_file) {
    fclose(fw_input_file);
    fw_input_file = nullptr;
  }
  int failed = 0;
  if (g_upgrade_state) {
    if (g_upgrade_state->device) {
      failed = mtd_device_close(g_upgrade_state->device) != 0;
      // Cleared so that upgrade_state_free does not close the window a second time.
      g_upgrade_state->device = nullptr;
    }
    upgrade_state_free(g_upgrade_state);
    g_upgrade_state = nullptr;
  }
  return failed;
}

void upgrade_fail_errno(const char* code) {
  // Printed before closing, which could change errno.
  perror(code);
  upgrade_close_all();
}
}

namespace upgrade {
namespace {

void show_error(const char* code) {
  // Exactly fits "ERR ", a three-character code and the terminator; a longer code would be cut.
  char text[8];
  snprintf(text, sizeof text, "ERR %s", code);
  fip_do_show_text(text);
}

}  // namespace

int fail_code(const char* code, int result) {
  fprintf(stderr, "%s\n", code);
  show_error(code);
  return result;
}

int fail_errno(const char* code, int result) {
  perror(code);
  show_error(code);
  return result;
}

int fail_errno_close_all(const char* code, int result) {
  upgrade_fail_errno(code);
  show_error(code);
  return result;
}

int fail_code_close_all(const char* code, int result) {
  fprintf(stderr, "%s\n", code);
  upgrade_close_all();
  show_error(code);
  return result;
}

int fail_format(const char* code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  show_error(code);
  return FAILED;
}

int64_t flash_byte_total(void) {
  int64_t total = 0;
  for (int i = 0; i < fw_partitions->count; ++i) {
    const mtd_partition_info* p = fw_partitions->items[i];
    total += static_cast<int64_t>(p->erase_tail ? p->physical_blocks : p->data_blocks) * FW_BLOCK_SIZE;
  }
  return total;
}

}  // namespace upgrade
