/*
 * Holds the run's shared state, releases what it owns and reports failures. The reporting
 * functions write to standard error first and show the code on the panel last; the close_all forms
 * release the input file and the state in between. After those g_upgrade_state is null, so a
 * caller must return without using it.
 */
#include "upgrade.hpp"

#include "fip.hpp"
#include "fw_header.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
upgrade_state* g_upgrade_state = nullptr;
int upgrade_command_index = 0;
int upgrade_progress = 0;
int upgrade_total = 0;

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

void vformat(const char* format, va_list ap) { vfprintf(stderr, format, ap); }

}  // namespace

void fail_code(const char* code) {
  fprintf(stderr, "%s\n", code);
  show_error(code);
}

void fail_errno(const char* code) {
  perror(code);
  show_error(code);
}

void fail_errno_close_all(const char* code) {
  upgrade_fail_errno(code);
  show_error(code);
}

void fail_code_close_all(const char* code) {
  fprintf(stderr, "%s\n", code);
  upgrade_close_all();
  show_error(code);
}

void fail_format(const char* code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vformat(format, ap);
  va_end(ap);
  show_error(code);
}

}  // namespace upgrade
