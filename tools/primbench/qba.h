// The benchmark's platform wrappers: the CPU's user-readable cycle counter
// and the random source of the test data.
#pragma once

#include <cstdint>

extern "C" {

// The cycle counter; it advances once every qba_cycles_per_count CPU cycles.
uint32_t qba_getcount(void);
extern const uint32_t qba_cycles_per_count;

// The C library's random(), never seeded: the same data on every run.
long qba_getrandom(void);
}
