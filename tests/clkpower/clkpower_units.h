// The clock and standby driver's units as the tests call them: the kernel
// C functions (declared here with the C library's fixed-width types) and
// the records they share with the standby program.
#pragma once

#include <cstdint>

#include "freq_profile.h"

extern "C" {
std::uint32_t pelmox_get_sys_freq(std::uint32_t pll, std::uint32_t mux);
std::uint32_t frequency_to_pll(std::uint32_t freq, std::uint32_t k);
extern const std::uint8_t ratios_table[12][3];
extern const std::uint8_t dividers[3][12];
extern const std::uint8_t binout[0x2c90];

int set_freq_profile(const freq_profile* profile, std::uint32_t* key, const std::uint32_t* ir_keys,
                     const std::uint32_t* fip_keys, const std::uint32_t* cec_addr,
                     const std::uint32_t* cec_logical_addr, const std::uint32_t* gpio_pins, std::uint32_t mask,
                     std::uint32_t* cycles_lo, std::uint32_t* cycles_hi, std::uint32_t* cycle_last,
                     const std::uint32_t* expiry_lo, const std::uint32_t* expiry_hi, const std::uint32_t* actions);

// The standby writer's form: the caller holds freq_mutex and has turned
// interrupts off already.
int __set_freq_profile(const freq_profile* profile, std::uint32_t* key, const std::uint32_t* ir_keys,
                       const std::uint32_t* fip_keys, const std::uint32_t* cec_addr,
                       const std::uint32_t* cec_logical_addr, const std::uint32_t* gpio_pins, std::uint32_t mask,
                       std::uint32_t* cycles_lo, std::uint32_t* cycles_hi, std::uint32_t* cycle_last,
                       const std::uint32_t* expiry_lo, const std::uint32_t* expiry_hi, const std::uint32_t* actions);
extern struct mutex freq_mutex;
void mutex_lock(struct mutex* lock);
void mutex_unlock(struct mutex* lock);
unsigned long __local_irq_save(void);
void __local_irq_restore(unsigned long flags);

int ir_poll_open(void);
int ir_poll_close(void);
int uir_poll_open(std::uint32_t sysclk);
int uir_poll_close(void);
int fip_wait_ready(void);
void fip_user_display(std::uint32_t addr, std::uint32_t data);
int fip_display_character(std::uint32_t position, signed char c);
int fip_poll_open(void);
int fip_poll_close(void);
int eth_poll_open(std::uint32_t macs);
int eth_poll_close(std::uint32_t macs);
int eth_suspend(std::uint32_t macs);
int eth_resume(std::uint32_t macs);
int cec_poll_open(std::uint32_t sysclk);
int cec_poll_close(void);
}
