// fwrescue: recovers or upgrades the box's NAND flash from a signed
// firmware file.
//
//   fwrescue <firmware file> [<product id>]
//
// Exit status 0 when the recovery finished, 1 on any failure.
#include "fip.hpp"
#include "fw_commands.hpp"
#include "fw_header.hpp"
#include "fw_verify.hpp"
#include "upgrade.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kBlinkSteps = 5;
constexpr useconds_t kBlinkStepUs = 500000;
constexpr int kCommandCount = 2;

// Takes 5 steps of 500000 microseconds, about 2.5 seconds a call, and nothing else runs meanwhile.
void blink_for_a_while() {
  for (int i = 0; i < kBlinkSteps; ++i) {
    fip_blink_standby_led();
    usleep(kBlinkStepUs);
  }
}

int run_commands() {
  upgrade_total = upgrade::flash_byte_total();
  upgrade_state_free(g_upgrade_state);
  // The record holds command 1's images (Y09 when there is no room).
  g_upgrade_state = static_cast<upgrade_state*>(calloc(1, sizeof(upgrade_state)));
  if (!g_upgrade_state) return upgrade::fail_errno_close_all("Y09");
  upgrade_progress = 0;
  upgrade_command_index = 0;
  for (;;) {
    fip::show_progress("REC", upgrade_progress, upgrade_total);
    int rc = upgrade_commands[upgrade_command_index]();
    if (rc < 0) return 1;
    if (rc == 0) continue;
    if (++upgrade_command_index >= kCommandCount) return 0;
    printf("Switch to the next command (%d)\n", upgrade_command_index);
  }
}

// The order matters: the commands run only after the byte sums and the signature have passed.
int recover(const char* path, const char* product_id) {
  if (fw_read_header(path, product_id) != 0) return 1;
  if (fw_verify_file() != 0) return 1;
  if (run_commands() != 0) return 1;
  puts("All commands executed, finalizing");
  upgrade_close_all();
  puts("Files are closed");
  sync();
  sync();
  puts("Recovery finished");
  fip_do_show_text("OK");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* path = argv[1];
  // An empty second argument counts as no product id.
  const char* product_id = argc > 2 && argv[2][0] ? argv[2] : nullptr;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setvbuf(stderr, nullptr, _IOLBF, 0);

  fip_init();
  fip_do_show_text("RECOVER");
  blink_for_a_while();
  printf("Recovery started (%s)\n", path);
  if (product_id) puts(product_id);

  int result = recover(path, product_id);

  blink_for_a_while();
  fip_switch_standby_led(false);
  fip_close();
  return result;
}
