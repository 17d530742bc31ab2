// read(2) and write(2) on a /proc path of the kernel stand-in, with the
// bytes in the calling process's memory, as a user process makes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "ksim.h"

namespace proc_io {

// read(2) in pieces of chunk bytes until the end, as cat (large pieces) or
// dd bs=1 (one byte) would; err gets the first negative result.
inline std::string read_all(const std::string& path, std::size_t chunk, long* err = nullptr) {
  ksim::uaddr buf = ksim::user_alloc(chunk);
  std::string out;
  std::uint64_t pos = 0;
  for (;;) {
    long n = ksim::proc::read(path, &pos, buf, chunk);
    if (n < 0 && err) *err = n;
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(ksim::user_mem(buf, std::size_t(n))), std::size_t(n));
  }
  return out;
}

// write(2) of the bytes of text from the process's memory.
inline long write_bytes(const std::string& path, const std::string& text) {
  ksim::uaddr buf = ksim::user_alloc(text.size() + 1);
  std::memcpy(ksim::user_mem(buf, text.size() + 1), text.data(), text.size());
  return ksim::proc::write(path, buf, text.size());
}

}  // namespace proc_io
