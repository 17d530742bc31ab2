// knode NODE OP...: a small box program that drives a device node the way
// the box's programs do, one system call per op, and prints one line per
// op: "<op> <result> <errno name or 0> [bytes in hex]".
//
//   probe HALF             the flash's init request with {HALF, 0}: prints the words after
//   rw REQ ADDR SIZE       a read request with {ADDR, SIZE, buffer}: prints the buffer
//   write ADDR HEX         the write request with {ADDR, size, buffer}
//   erase REQ N            an erase request of sector or block N
//   ioctl REQ ARG          a request with a plain number
//   stats REQ              a request with a pointer to 7 words: prints them
//   badptr REQ             a request whose pointer is in a page this process cannot touch
//   read N                 read(2) of N bytes
//   writefile TEXT         write(2) of TEXT
//   sleep MS               usleep of MS milliseconds
//   usleep US              usleep of US microseconds
//   reopen                 closes the node and opens it again
//   pidfile PATH           writes this process's id to PATH
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kWrite = 0x20005205;

const char* errname(int e) {
  switch (e) {
    case 0:
      return "0";
    case EFAULT:
      return "EFAULT";
    case EINVAL:
      return "EINVAL";
    case ENOTTY:
      return "ENOTTY";
    case ENXIO:
      return "ENXIO";
    case EINTR:
      return "EINTR";
    case ENODEV:
      return "ENODEV";
    case EIO:
      return "EIO";
    case EPERM:
      return "EPERM";
    case EBUSY:
      return "EBUSY";
    case EAGAIN:
      return "EAGAIN";
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
  }
  return "E?";
}

unsigned long num(const char* s) { return std::strtoul(s, nullptr, 0); }

std::string hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

void show(const char* op, long r, int err, const std::string& data = "") {
  std::printf("%s %ld %s%s%s\n", op, r, r < 0 ? errname(err) : "0", data.empty() ? "" : " ", data.c_str());
  std::fflush(stdout);
}

// Read and write where the caller may; a node only root may write
// (/proc/cpuinfo for an ordinary user) is opened for reading.
int open_node(const char* node) {
  int fd = ::open(node, O_RDWR);
  if (fd < 0 && errno == EACCES) fd = ::open(node, O_RDONLY);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: knode NODE OP...\n");
    return 2;
  }
  const char* node = argv[1];
  int fd = open_node(node);
  if (fd < 0) {
    std::printf("open -1 %s\n", errname(errno));
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::string op = argv[i];
    auto arg = [&](int k) { return i + k < argc ? argv[i + k] : "0"; };
    if (op == "probe") {
      std::uint32_t rec[2] = {std::uint32_t(num(arg(1))), 0};
      long r = ::ioctl(fd, 0x20005200, rec);
      show("probe", r, errno, hex(reinterpret_cast<std::uint8_t*>(rec), sizeof rec));
      i += 1;
    } else if (op == "rw") {
      std::vector<std::uint8_t> buf(num(arg(3)));
      std::uint32_t rec[3] = {std::uint32_t(num(arg(2))), std::uint32_t(buf.size()),
                              std::uint32_t(std::uintptr_t(buf.data()))};
      // The record holds 32-bit addresses, as on the box; on a 64-bit
      // build machine the buffer is found through a low mapping.
      void* low = nullptr;
      if (sizeof(void*) > 4) {
        low = ::mmap(reinterpret_cast<void*>(0x30000000), buf.size() + 1, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        rec[2] = std::uint32_t(std::uintptr_t(low));
      }
      long r = ::ioctl(fd, unsigned(num(arg(1))), rec);
      int e = errno;
      if (low) std::memcpy(buf.data(), low, buf.size());
      show("rw", r, e, hex(buf.data(), buf.size()));
      if (low) ::munmap(low, buf.size() + 1);
      i += 3;
    } else if (op == "write") {
      std::string h = arg(2);
      std::vector<std::uint8_t> data(h.size() / 2);
      for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(std::stoul(h.substr(2 * k, 2), nullptr, 16));
      void* mem = data.data();
      if (sizeof(void*) > 4) {
        mem = ::mmap(reinterpret_cast<void*>(0x30000000), data.size() + 1, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        std::memcpy(mem, data.data(), data.size());
      }
      std::uint32_t rec[3] = {std::uint32_t(num(arg(1))), std::uint32_t(data.size()),
                              std::uint32_t(std::uintptr_t(mem))};
      long r = ::ioctl(fd, kWrite, rec);
      show("write", r, errno);
      if (mem != data.data()) ::munmap(mem, data.size() + 1);
      i += 2;
    } else if (op == "erase") {
      long r = ::ioctl(fd, unsigned(num(arg(1))), num(arg(2)));
      show("erase", r, errno);
      i += 2;
    } else if (op == "ioctl") {
      long r = ::ioctl(fd, unsigned(num(arg(1))), num(arg(2)));
      show("ioctl", r, errno);
      i += 2;
    } else if (op == "stats") {
      std::uint32_t w[7] = {};
      long r = ::ioctl(fd, unsigned(num(arg(1))), w);
      std::string s;
      for (std::uint32_t v : w) s += (s.empty() ? "" : ",") + std::to_string(v);
      show("stats", r, errno, s);
      i += 1;
    } else if (op == "badptr") {
      void* p = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      long r = ::ioctl(fd, unsigned(num(arg(1))), p);
      show("badptr", r, errno);
      i += 1;
    } else if (op == "read") {
      std::vector<std::uint8_t> buf(num(arg(1)));
      long r = ::read(fd, buf.data(), buf.size());
      show("read", r, errno, r > 0 ? std::string(reinterpret_cast<char*>(buf.data()), std::size_t(r)) : "");
      i += 1;
    } else if (op == "writefile") {
      std::string t = arg(1);
      long r = ::write(fd, t.data(), t.size());
      show("writefile", r, errno);
      i += 1;
    } else if (op == "sleep") {
      ::usleep(useconds_t(num(arg(1)) * 1000));
      i += 1;
    } else if (op == "usleep") {
      ::usleep(useconds_t(num(arg(1))));
      i += 1;
    } else if (op == "pidfile") {
      if (FILE* f = std::fopen(arg(1), "w")) {
        std::fprintf(f, "%d\n", int(getpid()));
        std::fclose(f);
      }
      i += 1;
    } else if (op == "reopen") {
      ::close(fd);
      fd = open_node(node);
      show("reopen", fd < 0 ? -1 : 0, errno);
    } else {
      std::fprintf(stderr, "knode: unknown op %s\n", op.c_str());
      return 2;
    }
  }
  return ::close(fd) == 0 ? 0 : 1;
}
