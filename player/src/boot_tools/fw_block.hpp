// One flash block of bytes, owned. It comes from malloc like every buffer
// of the program, and an allocation may fail: its users check it.
#pragma once

#include "fw_defs.hpp"

#include <cstdlib>
#include <memory>

class fw_block {
 public:
  fw_block() : bytes_(static_cast<unsigned char*>(std::malloc(FW_BLOCK_SIZE))) {}
  explicit operator bool() const { return bytes_ != nullptr; }
  unsigned char* data() const { return bytes_.get(); }
  // Hands the bytes to an owner that frees them with free().
  unsigned char* release() { return bytes_.release(); }

 private:
  struct free_bytes {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char[], free_bytes> bytes_;
};
