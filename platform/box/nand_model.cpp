#include "nand_model.hpp"

#include "box_files.hpp"
#include "device.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <set>
#include <unistd.h>

namespace box {
namespace {

constexpr const char* kDev = "mtd0";

// Times of a small-page SLC NAND datasheet, charged to the virtual clock:
// array read per page, program per page, block erase, and the 8-bit bus.
constexpr int64_t kReadPageUs = 25;
constexpr int64_t kProgramPageUs = 200;
constexpr int64_t kEraseBlockUs = 2000;
constexpr int64_t kBusNsPerByte = 25;

void charge(int64_t pages, int64_t array_us, size_t bytes) {
  vclock_advance_us(pages * array_us + static_cast<int64_t>(bytes) * kBusNsPerByte / 1000);
}

struct nand {
  std::string box;
  nand_geometry geo;
  int pages_fd = -1;
  std::set<int> bad;
};

std::string geometry_text(const nand_geometry& g) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "type %d\nflags %u\nsize %u\nerasesize %u\nwritesize %u\noobsize %u\n", g.type,
                g.flags, g.size, g.erasesize, g.writesize, g.oobsize);
  return buf;
}

nand_geometry parse_geometry(const std::string& text) {
  nand_geometry g;
  g.type = static_cast<int>(config_value(text, "type").value_or(g.type));
  g.flags = static_cast<uint32_t>(config_value(text, "flags").value_or(g.flags));
  g.size = static_cast<uint32_t>(config_value(text, "size").value_or(g.size));
  g.erasesize = static_cast<uint32_t>(config_value(text, "erasesize").value_or(g.erasesize));
  g.writesize = static_cast<uint32_t>(config_value(text, "writesize").value_or(g.writesize));
  g.oobsize = static_cast<uint32_t>(config_value(text, "oobsize").value_or(g.oobsize));
  return g;
}

std::set<int> load_bbt(const std::string& box) {
  std::set<int> bad;
  for (const auto& line : read_lines(state_path(box, kDev, "bbt")))
    if (!line.empty()) bad.insert(std::atoi(line.c_str()));
  return bad;
}

void log(const nand& n, const std::string& text) { log_line(n.box, kDev, text); }

// A scripted fault for this operation: -errno, or 0 to go on. "short"
// comes back as 1.
int fault(const nand& n, const char* op, long long block) {
  auto effect = take_fault(n.box, kDev, op, block);
  if (!effect) return 0;
  if (*effect == "short") return 1;
  log(n, std::string("fault ") + op + " " + std::to_string(block) + " " + *effect);
  return -fault_errno(*effect);
}

// Opens and closes are numbered from 1 in each program, so that a script
// can fail, say, the second open of a run.
int g_opens = 0;
int g_closes = 0;

long long block_of(const nand& n, off_t pos) { return n.geo.erasesize ? pos / n.geo.erasesize : 0; }

int nand_open(const std::string& box, int flags, void** state) {
  auto* n = new nand;
  n->box = box;
  n->geo = parse_geometry(read_file(dev_config_path(box, kDev)).value_or(""));
  if (int f = fault(*n, "open", ++g_opens); f < 0) {
    delete n;
    return f;
  }
  int fd = ::open(state_path(box, kDev, "img").c_str(), O_RDWR | O_CLOEXEC);
  n->pages_fd = ::open(state_path(box, kDev, "pages").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || n->pages_fd < 0) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    if (n->pages_fd >= 0) ::close(n->pages_fd);
    delete n;
    return -e;
  }
  n->bad = load_bbt(box);
  log(*n, "open");
  *state = n;
  return fd;
}

ssize_t nand_read(void* st, int fd, void* buf, size_t count) {
  auto& n = *static_cast<nand*>(st);
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  long long block = block_of(n, pos);
  int f = fault(n, "read", block);
  if (f < 0) {
    errno = -f;
    return -1;
  }
  if (f == 1) count /= 2;
  if (pos >= static_cast<off_t>(n.geo.size)) return 0;
  count = std::min<size_t>(count, n.geo.size - static_cast<size_t>(pos));
  ssize_t got = ::pread(fd, buf, count, pos);
  if (got > 0) {
    ::lseek(fd, pos + got, SEEK_SET);
    charge((got + n.geo.writesize - 1) / std::max<uint32_t>(n.geo.writesize, 1), kReadPageUs, static_cast<size_t>(got));
  }
  log(n, "read " + std::to_string(block) + " " + std::to_string(pos % n.geo.erasesize) + " " + std::to_string(got));
  return got;
}

// Programming a page clears bits only; a page already programmed since its
// erase is a misuse that real NAND punishes with corrupt data.
ssize_t nand_write(void* st, int fd, const void* buf, size_t count) {
  auto& n = *static_cast<nand*>(st);
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  long long block = block_of(n, pos);
  const uint32_t ws = n.geo.writesize;
  if (ws == 0 || pos % ws != 0 || count % ws != 0 || pos + count > n.geo.size) {
    log(n, "FAULT unaligned write at " + std::to_string(pos) + " of " + std::to_string(count));
    errno = EINVAL;
    return -1;
  }
  int f = fault(n, "write", block);
  if (f < 0) {
    errno = -f;
    return -1;
  }
  if (f == 1) count = (count / 2) / ws * ws;
  const auto* src = static_cast<const uint8_t*>(buf);
  std::vector<uint8_t> page(ws);
  for (size_t done = 0; done < count; done += ws) {
    off_t at = pos + static_cast<off_t>(done);
    long long page_no = at / ws;
    uint8_t programmed = 0;
    ::pread(n.pages_fd, &programmed, 1, page_no);
    ::pread(fd, page.data(), ws, at);
    if (programmed)
      log(n, "FAULT page " + std::to_string(page_no % (n.geo.erasesize / ws)) + " of block " +
                 std::to_string(at / n.geo.erasesize) + " programmed again without an erase");
    for (uint32_t i = 0; i < ws; ++i) page[i] &= src[done + i];
    ::pwrite(fd, page.data(), ws, at);
    programmed = 1;
    ::pwrite(n.pages_fd, &programmed, 1, page_no);
  }
  ::lseek(fd, pos + static_cast<off_t>(count), SEEK_SET);
  charge(static_cast<int64_t>(count / ws), kProgramPageUs, count);
  log(n, "write " + std::to_string(block) + " " + std::to_string(pos % n.geo.erasesize) + " " + std::to_string(count));
  return static_cast<ssize_t>(count);
}

int erase_range(nand& n, int fd, uint64_t start, uint64_t length, const char* request) {
  const uint64_t es = n.geo.erasesize;
  if (es == 0 || start % es || length == 0 || length % es || start + length > n.geo.size) {
    log(n, std::string(request) + " refused: range " + std::to_string(start) + "+" + std::to_string(length));
    return -EINVAL;
  }
  std::vector<uint8_t> erased(es, 0xFF);
  std::vector<uint8_t> clean(es / std::max<uint32_t>(n.geo.writesize, 1), 0);
  for (uint64_t at = start; at < start + length; at += es) {
    int block = static_cast<int>(at / es);
    if (int f = fault(n, "erase", block); f < 0) return f;
    if (n.bad.count(block)) {
      log(n, "erase " + std::to_string(block) + " refused: bad block");
      return -EIO;
    }
    ::pwrite(fd, erased.data(), es, static_cast<off_t>(at));
    charge(1, kEraseBlockUs, 0);
    ::pwrite(n.pages_fd, clean.data(), clean.size(), static_cast<off_t>(at / std::max<uint32_t>(n.geo.writesize, 1)));
    log(n, "erase " + std::to_string(block));
  }
  return 0;
}

int offset_to_block(const nand& n, const void* arg, int* block) {
  int64_t offset = 0;
  std::memcpy(&offset, arg, sizeof offset);
  if (n.geo.erasesize == 0 || offset < 0 || offset >= static_cast<int64_t>(n.geo.size)) return -EINVAL;
  *block = static_cast<int>(offset / n.geo.erasesize);
  return 0;
}

int nand_ioctl(void* st, int fd, unsigned long request, uintptr_t arg) {
  auto& n = *static_cast<nand*>(st);
  void* p = reinterpret_cast<void*>(arg);
  switch (request) {
    case MEMGETINFO: {
      if (int f = fault(n, "info", -1); f < 0) return f;
      mtd_info_user info{};
      info.type = static_cast<uint8_t>(n.geo.type);
      info.flags = n.geo.flags;
      info.size = n.geo.size;
      info.erasesize = n.geo.erasesize;
      info.writesize = n.geo.writesize;
      info.oobsize = n.geo.oobsize;
      std::memcpy(p, &info, sizeof info);
      log(n, "info");
      return 0;
    }
    case MEMERASE64: {
      if (int f = fault(n, "erase64", -1); f < 0) return f;
      erase_info_user64 e;
      std::memcpy(&e, p, sizeof e);
      return erase_range(n, fd, e.start, e.length, "erase64");
    }
    case MEMERASE: {
      erase_info_user e;
      std::memcpy(&e, p, sizeof e);
      return erase_range(n, fd, e.start, e.length, "erase32");
    }
    case MEMGETBADBLOCK: {
      int block = 0;
      if (int rc = offset_to_block(n, p, &block); rc < 0) return rc;
      if (int f = fault(n, "isbad", block); f < 0) return f;
      return n.bad.count(block) ? 1 : 0;
    }
    case MEMSETBADBLOCK: {
      int block = 0;
      if (int rc = offset_to_block(n, p, &block); rc < 0) return rc;
      if (int f = fault(n, "markbad", block); f < 0) return f;
      if (n.bad.insert(block).second) append_file(state_path(n.box, kDev, "bbt"), std::to_string(block) + "\n");
      log(n, "markbad " + std::to_string(block));
      return 0;
    }
    default:
      log(n, "unknown request " + std::to_string(request));
      return -ENOTTY;
  }
}

int nand_fsync(void* st, int fd) {
  auto& n = *static_cast<nand*>(st);
  if (int f = fault(n, "fsync", -1); f < 0) return f;
  log(n, "fsync");
  return 0;
}

int nand_close(void* st, int fd) {
  auto* n = static_cast<nand*>(st);
  int f = fault(*n, "close", ++g_closes);
  log(*n, "close");
  ::close(n->pages_fd);
  delete n;
  return f < 0 ? f : 0;
}

}  // namespace

extern const device_model nand_device = {"/dev/mtd0", kDev,       nand_open,  nand_read, nand_write,
                                         nand_ioctl,  nand_fsync, nand_close, nullptr};

bool nand_create(const std::string& box, const nand_geometry& geo, const std::vector<int>& bad_blocks) {
  if (!write_file(dev_config_path(box, kDev), geometry_text(geo))) return false;
  std::string erased(geo.size, '\xff');
  std::string pages(geo.writesize ? geo.size / geo.writesize : 0, '\0');
  std::string bbt;
  for (int b : bad_blocks) bbt += std::to_string(b) + "\n";
  return write_file(state_path(box, kDev, "img"), erased) && write_file(state_path(box, kDev, "pages"), pages) &&
         write_file(state_path(box, kDev, "bbt"), bbt);
}

std::vector<int> nand_bad_blocks(const std::string& box) {
  auto bad = load_bbt(box);
  return {bad.begin(), bad.end()};
}

std::vector<uint8_t> nand_read_image(const std::string& box) {
  auto text = read_file(state_path(box, kDev, "img")).value_or("");
  return {text.begin(), text.end()};
}

// Lays down content as if it had been programmed: every page that holds
// anything but 0xFF counts as programmed.
bool nand_write_image(const std::string& box, const std::vector<uint8_t>& image) {
  nand_geometry geo = parse_geometry(read_file(dev_config_path(box, kDev)).value_or(""));
  const size_t ws = std::max<uint32_t>(geo.writesize, 1);
  std::string pages(image.size() / ws, '\0');
  for (size_t p = 0; p < pages.size(); ++p)
    pages[p] = std::any_of(image.begin() + p * ws, image.begin() + (p + 1) * ws, [](uint8_t b) { return b != 0xFF; });
  return write_file(state_path(box, kDev, "img"), std::string(image.begin(), image.end())) &&
         write_file(state_path(box, kDev, "pages"), pages);
}

}  // namespace box
