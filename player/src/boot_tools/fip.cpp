#include "fip.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>

extern "C" {
int fip_fd = -1;
bool fip_led_on = false;
int64_t fip_led_last_toggle_us = 0;
}

namespace {

constexpr int kPanelCells = 7;
constexpr int64_t kBlinkPeriodUs = 500000;

int64_t monotonic_us() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    perror("clock_gettime");
    return 0;
  }
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int percent_of(int64_t done, int64_t total) {
  if (total == 0) return 100;
  double percent = done * 100.0 / total;
  if (percent < 0) return 0;
  if (percent > 100) return 100;
  return static_cast<int>(percent);
}

}  // namespace

extern "C" {

void fip_do_show_text(const char* text) {
  if (fip_fd == -1) return;
  printf("fip_show_text: '%s'\n", text);
  size_t len = strlen(text);
  for (int pos = 1; pos <= kPanelCells; ++pos) {
    // Cells past the end of the text get a blank, which wipes what a longer text left there. An
    // 'A' for cell 2 is sent as 0x241.
    unsigned char c = static_cast<size_t>(pos - 1) < len ? static_cast<unsigned char>(text[pos - 1]) : ' ';
    ioctl(fip_fd, FIP_IOCTL_DISPLAY_CHAR, static_cast<unsigned long>((pos << 8) | c));
  }
}

void fip_switch_standby_led(bool on) {
  ioctl(fip_fd, FIP_IOCTL_SET_LED, on ? 0x0FUL : 0x09UL);
  ioctl(fip_fd, FIP_IOCTL_SET_LED, on ? 0x409UL : 0x40FUL);
}

void fip_blink_standby_led(void) {
  int64_t now = monotonic_us();
  if (now - fip_led_last_toggle_us < kBlinkPeriodUs) return;
  fip_led_last_toggle_us = now;
  fip_led_on = !fip_led_on;
  fip_switch_standby_led(fip_led_on);
}

void fip_show_progress(const char* name, int done, int total) { fip::show_progress(name, done, total); }

void fip_init(void) {
  puts("fip_init(): opening /dev/fip0...");
  fip_fd = open("/dev/fip0", O_RDONLY | O_NONBLOCK | O_EXCL);
  if (fip_fd < 0) {
    perror("open /dev/fip0");
    return;
  }
  puts("fip_init(): OK");
}

void fip_close(void) {
  if (fip_fd == -1) return;
  close(fip_fd);
  fip_fd = -1;
}

int fip_aux_request(int value) { return ioctl(fip_fd, FIP_IOCTL_AUX, static_cast<unsigned long>(value)); }

}  // extern "C"

namespace fip {

void show_progress(const char* name, int64_t done, int64_t total) {
  char text[8];
  snprintf(text, sizeof text, "%s %d", name, percent_of(done, total));
  fip_do_show_text(text);
  fip_blink_standby_led();
}

}  // namespace fip
