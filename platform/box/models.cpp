// The device nodes of the simulated box.
#include "device.hpp"

#include <cstring>

namespace box {

// Constants have internal linkage by default; extern lets these names link to definitions in other
// files.
extern const device_model nand_device;
extern const device_model panel_device;
extern const device_model uir0_device;
extern const device_model uir1_device;

namespace {
const device_model* const kModels[] = {
    &nand_device,
    &panel_device,
    &uir0_device,
    &uir1_device,
};
}

const device_model* find_device_model(const char* path) {
  // The match is exact and the first one wins; a new model needs an entry in kModels.
  for (const device_model* m : kModels)
    if (std::strcmp(path, m->node) == 0) return m;
  return nullptr;
}

}  // namespace box
