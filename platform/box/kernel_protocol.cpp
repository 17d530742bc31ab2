// One message per packet, for both ends of the box's kernel connection.
#include "kernel_protocol.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace kproto {

bool send_msg(int fd, const Msg& m, const void* data, std::size_t len) {
  Msg h = m;
  h.len = std::uint32_t(len);
  std::string buf(reinterpret_cast<const char*>(&h), sizeof h);
  if (len) buf.append(static_cast<const char*>(data), len);
  for (;;) {
    ssize_t n = ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == ssize_t(buf.size());
  }
}

bool recv_msg(int fd, Msg& m, std::string& data) {
  // One buffer a thread, room for the largest packet and the slack a
  // truncated one would show
  static thread_local std::string buf;
  buf.resize(sizeof(Msg) + kMaxData + 4096);
  ssize_t n;
  do n = ::recv(fd, buf.data(), buf.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < ssize_t(sizeof m)) return false;
  std::memcpy(&m, buf.data(), sizeof m);
  data.assign(buf.data() + sizeof m, std::size_t(n) - sizeof m);
  return true;
}

}  // namespace kproto
