/* Storage in a section of its own, outside the image. */
#include "binout.h"

u32 binout_bad_stash(u32 v);
static u32 stash[4] __attribute__((section(".stash")));

u32 binout_bad_stash(u32 v) {
  stash[v & 3] = v;
  return stash[(v + 1) & 3];
}
