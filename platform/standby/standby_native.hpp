// The standby program's native build, loaded as the engine loads the
// image: every Program is a fresh copy, its working storage as the image
// holds it (all zero, the CEC reply address 15).
#pragma once

#include <cstdint>
#include <string>

namespace standby {

class Program {
 public:
  Program();
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // What the engine's call of the entry does: clears the scratch area of
  // local RAM and runs the switch with the parameter block at 0x60600.
  int entry() const;

  // One of the program's routines, by its C name.
  template <class Fn>
  Fn* fn(const char* name) const {
    return reinterpret_cast<Fn*>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;
  void* handle_ = nullptr;
};

}  // namespace standby
