// The kernel modules of each USB role, and the order in which a reported
// role unloads the other role's modules and loads its own.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "otgswitchd.h"

namespace otgswitchd {
namespace {

constexpr Module kUsbStorage{"usb-storage", "/drivers/usb/storage/", nullptr, nullptr};
constexpr Module kEhci{"pelmox-ehci-hcd", "/drivers/usb/host/", nullptr, nullptr};
constexpr Module kUdc{"pelmo3_udc", "/drivers/usb/gadget/", nullptr, nullptr};
constexpr Module kFileStorage{"g_file_storage", "/drivers/usb/gadget/", "file=/dev/sda1", "stall=0"};

// The old role's modules go before the new role's come. The gadget driver
// uses the device controller: it is loaded after it and removed before
// it, or the controller's removal would fail. The storage module comes
// before the host controller driver in both directions.
constexpr Step kHostSteps[] = {
    {Step::Remove, &kFileStorage},
    {Step::Remove, &kUdc},
    {Step::Insert, &kUsbStorage},
    {Step::Insert, &kEhci},
};
constexpr Step kIdleSteps[] = {
    {Step::Remove, &kUsbStorage},    {Step::Remove, &kEhci}, {Step::Remove, &kFileStorage},
    {Step::PauseOneSecond, nullptr}, {Step::Remove, &kUdc},
};
constexpr Step kDeviceSteps[] = {
    {Step::Remove, &kUsbStorage},
    {Step::Remove, &kEhci},
    {Step::Insert, &kUdc},
    {Step::Insert, &kFileStorage},
};

}  // namespace

std::span<const Step> role_steps(int state) {
  switch (state) {
    case kHost:
      return kHostSteps;
    case kIdle:
      return kIdleSteps;
    case kDevice:
      return kDeviceSteps;
  }
  return {};
}

void module_file(char* file, const char* path, const Module& m) {
  std::snprintf(file, kFileSize, "%s%s%s.ko", path, m.dir, m.name);
}

void keep_module_path(char (&path)[kPathSize], const char* arg) {
  std::strncpy(path, arg, kPathSize - 1);
  path[kPathSize - 1] = '\0';
}

void act_on_state(int state, const char* path) {
  char file[kFileSize];
  for (const Step& s : role_steps(state)) {
    switch (s.op) {
      case Step::Remove:
        run_rmmod(s.module->name);
        break;
      case Step::Insert:
        module_file(file, path, *s.module);
        run_insmod(file, s.module->arg1, s.module->arg2);
        break;
      case Step::PauseOneSecond:
        sleep(1);
        break;
    }
  }
}

}  // namespace otgswitchd
