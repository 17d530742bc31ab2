// What a box program's interposer and the box's kernel process say to
// each other: one message per packet on a SOCK_SEQPACKET socket, a fixed
// header (the same on every architecture, so that the host's module tools
// can speak it too) and up to kMaxData bytes after it.
//
// A program's thread opens its own connection (Hello) and makes its
// system calls on it; while a call runs, the kernel may ask for the
// caller's memory (CopyIn, CopyOut), which the interposer answers
// (CopyDone) before the call's Reply comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kproto {

enum Op : std::uint32_t {
  Hello = 1,      // a = pid, b = uid; data: the program's name
  Open = 2,       // a = minor, b = open flags; data: the node's major or chrdev name
  Release = 3,    // file
  Read = 4,       // file, a = buffer, b = count
  Write = 5,      // file, a = buffer, b = count
  Ioctl = 6,      // file, a = request, b = argument
  Poll = 7,       // file, a = events (box bits), b = time-out in ms (-1: none)
  ProcOpen = 8,   // b = open flags; data: the /proc path
  Sleep = 9,      // a = microseconds of kernel time to let pass
  Tool = 10,      // data: argv words, "\0"-separated, then "\0\0", then the environment
  Reply = 100,    // result; data: a tool's output
  CopyIn = 101,   // a = user address, b = count: send me those bytes
  CopyOut = 102,  // a = user address, b = count; data: store these bytes there
  CopyDone = 103  // result = bytes not copied; data: the bytes of a CopyIn
};

struct Msg {
  std::uint32_t op = 0;
  std::int32_t file = -1;
  std::int64_t result = 0;
  std::uint64_t a = 0, b = 0, c = 0;
  std::uint64_t elapsed_ns = 0;  // kernel time the call took (Reply)
  std::uint32_t len = 0;         // bytes of data after the header
  std::uint32_t pad = 0;
};
static_assert(sizeof(Msg) == 56, "the header is the same on every architecture");

inline constexpr std::size_t kMaxData = 32768;

// One message and its data, sent or received as one packet; false when the
// connection is gone (or a packet is shorter than a header).
bool send_msg(int fd, const Msg& m, const void* data, std::size_t len);
bool recv_msg(int fd, Msg& m, std::string& data);

// Open's answer for a /proc path that the kernel does not hold: the
// program opens the machine's own.
inline constexpr std::int64_t kNotMine = -100000;

// The socket's name in the abstract namespace, from the box's real path.
inline std::string socket_name(const std::string& box) {
  std::string name = "pelmo-kernel:";
  if (box.size() <= 90) return name + box;
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char ch : box) h = (h ^ ch) * 1099511628211ULL;
  char hex[17];
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
  hex[16] = 0;
  return name + hex;
}

}  // namespace kproto
