/* Working storage that does not fit beside the program. */
#include "binout.h"

u32 binout_bad_big(u32 i);
static u8 big[8192];

u32 binout_bad_big(u32 i) {
  big[i & 8191]++;
  return big[(i + 1) & 8191];
}
