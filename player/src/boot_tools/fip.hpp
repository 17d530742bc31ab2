// The front panel: seven character cells and the standby LED pair, through
// the panel driver's /dev/fip0.
#pragma once

#include <cstdint>

// Requests of the panel driver; each takes its argument by value.
inline constexpr unsigned long FIP_IOCTL_DISPLAY_CHAR = 0x20004602;  // _IO('F', 2)
inline constexpr unsigned long FIP_IOCTL_SET_LED = 0x2000460a;       // _IO('F', 10)
inline constexpr unsigned long FIP_IOCTL_AUX = 0x20004607;           // _IO('F', 7)

extern "C" {
extern int fip_fd;
extern bool fip_led_on;
extern int64_t fip_led_last_toggle_us;

void fip_do_show_text(const char* text);
void fip_switch_standby_led(bool on);
void fip_blink_standby_led(void);
void fip_show_progress(const char* name, int done, int total);
int fip_aux_request(int value);
}

extern "C" {
// Opens /dev/fip0; without it the run goes on and every panel call does nothing.
void fip_init(void);
void fip_close(void);
}

namespace fip {
// fip_show_progress for byte counts beyond the int range.
void show_progress(const char* name, int64_t done, int64_t total);
}  // namespace fip
