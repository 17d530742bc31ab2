// zbvar_run NEW_BLOCK OUT FIRST COUNT
//
// Runs the boot-environment merge in the box as command 1 does: the file's
// block from NEW_BLOCK, the box's copies in logical blocks 6 and 7 of the
// window FIRST..FIRST+COUNT-1 on /dev/mtd0. Writes the merged block to OUT.
// Exit status 0 merged, 3 neither copy usable, 1 failed (code reported),
// 2 bad set-up.
#include "fw_bvar.hpp"
#include "fw_defs.hpp"
#include "upgrade.hpp"

#include <cstdio>
#include <cstdlib>

static bool load(const char* path, unsigned char* block) {
  FILE* f = std::fopen(path, "rb");
  bool ok = f && std::fread(block, FW_BLOCK_SIZE, 1, f) == 1;
  if (f) std::fclose(f);
  return ok;
}

static bool store(const char* path, const unsigned char* block) {
  FILE* f = std::fopen(path, "wb");
  bool ok = f && std::fwrite(block, FW_BLOCK_SIZE, 1, f) == 1;
  return f && std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setvbuf(stderr, nullptr, _IOLBF, 0);
  g_upgrade_state = static_cast<upgrade_state*>(std::calloc(1, sizeof(upgrade_state)));
  g_upgrade_state->bvar_block = static_cast<unsigned char*>(std::malloc(FW_BLOCK_SIZE));
  if (!load(argv[1], g_upgrade_state->bvar_block)) return 2;
  mtd_device* window = mtd_device_open("/dev/mtd0", std::atoi(argv[3]), std::atoi(argv[4]));
  if (!window) return 2;
  int result = 0;
  for (int block = 6; block <= 7 && result == 0; ++block) {
    result = process_zbvar(window, block);
    std::printf("process_zbvar(%d) = %d\n", block, result);
  }
  mtd_device_close(window);
  if (result == 1 && !store(argv[2], g_upgrade_state->bvar_block)) return 2;
  upgrade_close_all();
  return result == 1 ? 0 : result == 0 ? 3 : 1;
}
