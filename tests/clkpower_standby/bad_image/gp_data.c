/* A small variable that -G8 would reach through gp. */
#include "binout.h"

u32 binout_bad_counter(void);
static u32 counter;

u32 binout_bad_counter(void) { return ++counter; }
