#include "standby_native.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace standby {

Program::Program() {
  if (dlopen(BINOUT_NATIVE_PATH, RTLD_NOW | RTLD_NOLOAD))
    throw std::logic_error("the standby program is already loaded: one copy at a time");
  handle_ = dlopen(BINOUT_NATIVE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

Program::~Program() {
  if (handle_) dlclose(handle_);
}

int Program::entry() const { return fn<int()>("binout_native_entry")(); }

void* Program::symbol(const char* name) const {
  void* p = dlsym(handle_, name);
  if (!p) throw std::runtime_error(std::string("standby program has no ") + name);
  return p;
}

}  // namespace standby
