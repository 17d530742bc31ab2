/*
 * Plays a NAND flash on top of plain files: one holds the content, one a programmed flag for each
 * sub-page, one the list of bad blocks. nand_open builds a state object for each descriptor, and
 * the device table at the end hands that object to the other calls until nand_close deletes it.
 * Operations ask the fault script, do their file work, charge the virtual clock where the chip
 * would take time, and write a log line. Reads and writes report errors as -1 with errno set,
 * while the other calls return the negative errno. The functions after the table work on the files
 * directly, without an open descriptor.
 */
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
#include <sys/stat.h>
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

// Adds the array time of the pages and the bus time of the bytes, rounded down to whole
// microseconds. Reading one 2048-byte page costs 25 + 2048 * 25 / 1000 = 76.
void charge(int64_t pages, int64_t array_us, size_t bytes) {
  vclock_advance_us(pages * array_us + static_cast<int64_t>(bytes) * kBusNsPerByte / 1000);
}

// The state of one open descriptor. It owns pages_fd, while the image's descriptor is what
// nand_open returns and comes back as fd in each call. The geometry is read at the open, so a
// later change of the config file does not reach it.
struct nand {
  std::string box;
  nand_geometry geo;
  int pages_fd = -1;
  bool readable = true;
  bool writable = true;
  int64_t pos = 0;  // the descriptor's position, kept by the device as the kernel's file does
};

// The smallest unit a write may start and end on: a sub-page, or a page.
uint32_t program_unit(const nand_geometry& g) { return g.subpagesize ? g.subpagesize : g.writesize; }

std::string geometry_text(const nand_geometry& g) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "type %d\nflags %u\nsize %u\nerasesize %u\nwritesize %u\noobsize %u\nsubpagesize %u\n",
                g.type, g.flags, g.size, g.erasesize, g.writesize, g.oobsize, g.subpagesize);
  return buf;
}

// A key that the text lacks keeps the default of nand_geometry, so an empty text gives the default
// chip of 64 blocks.
nand_geometry parse_geometry(const std::string& text) {
  nand_geometry g;
  g.type = static_cast<int>(config_value(text, "type").value_or(g.type));
  g.flags = static_cast<uint32_t>(config_value(text, "flags").value_or(g.flags));
  g.size = static_cast<uint32_t>(config_value(text, "size").value_or(g.size));
  g.erasesize = static_cast<uint32_t>(config_value(text, "erasesize").value_or(g.erasesize));
  g.writesize = static_cast<uint32_t>(config_value(text, "writesize").value_or(g.writesize));
  g.oobsize = static_cast<uint32_t>(config_value(text, "oobsize").value_or(g.oobsize));
  g.subpagesize = static_cast<uint32_t>(config_value(text, "subpagesize").value_or(g.subpagesize));
  return g;
}

// The set sorts the numbers and folds a block that is listed twice.
std::set<int> load_bbt(const std::string& box) {
  std::set<int> bad;
  for (const auto& line : read_lines(state_path(box, kDev, "bbt")))
    if (!line.empty()) bad.insert(std::atoi(line.c_str()));
  return bad;
}

// The device's one bad-block table, shared by every descriptor of every
// process: read again whenever its file has changed since the last look.
const std::set<int>& bad_blocks(const std::string& box) {
  static std::string seen_box;
  static struct stat seen {};
  static std::set<int> table;
  struct stat now {};
  // A table file that cannot be examined counts as all zeros, so its appearing or vanishing also
  // shows as a change.
  if (::stat(state_path(box, kDev, "bbt").c_str(), &now) != 0) now = {};
  if (box != seen_box || now.st_ino != seen.st_ino || now.st_size != seen.st_size ||
      now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
    // The stat was taken before this load. If another process appends in between, the stored stat
    // is the older one and the next call loads again.
    table = load_bbt(box);
    seen_box = box;
    seen = now;
  }
  return table;
}

bool is_bad(const nand& n, int block) { return bad_blocks(n.box).count(block) != 0; }

void log(const nand& n, const std::string& text) { log_line(n.box, kDev, text); }

// A scripted fault for this operation: -errno, or 0 to go on. "short"
// comes back as 1.
int fault(const nand& n, const char* op, long long block) {
  auto effect = take_fault(n.box, kDev, op, block);
  if (!effect) return 0;
  // Only read and write look for the 1; the other operations test for a negative result and so go
  // on as if there were no fault.
  if (*effect == "short") return 1;
  log(n, std::string("fault ") + op + " " + std::to_string(block) + " " + *effect);
  return -fault_errno(*effect);
}

// Opens and closes are numbered from 1 in each program, so that a script
// can fail, say, the second open of a run.
int g_opens = 0;
int g_closes = 0;

long long block_of(const nand& n, int64_t pos) { return n.geo.erasesize ? pos / n.geo.erasesize : 0; }
// The block and the offset in it, as the log shows them: with 131072-byte blocks, position 133120
// becomes "1 2048".
std::string place(const nand& n, int64_t pos) {
  return std::to_string(block_of(n, pos)) + " " + std::to_string(n.geo.erasesize ? pos % n.geo.erasesize : pos);
}

int nand_open(const std::string& box, int flags, void** state) {
  auto* n = new nand;
  n->box = box;
  n->geo = parse_geometry(read_file(dev_config_path(box, kDev)).value_or(""));
  n->readable = (flags & O_ACCMODE) != O_WRONLY;
  n->writable = (flags & O_ACCMODE) != O_RDONLY;
  // The count goes up for an open that fails too, so the script's numbers follow the attempts and
  // not the successes.
  if (int f = fault(*n, "open", ++g_opens); f < 0) {
    delete n;
    return f;
  }
  std::string img = state_path(box, kDev, "img");
  std::string pages = state_path(box, kDev, "pages");
  // Opened for both directions whatever the flags ask: programming has to read the old bytes back
  // even for a write-only descriptor. The readable and writable marks enforce the caller's mode
  // instead.
  int fd = ::open(img.c_str(), O_RDWR | O_CLOEXEC);
  n->pages_fd = ::open(pages.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || n->pages_fd < 0) {
    int e = errno;
    report_box_failure("cannot open " + (fd < 0 ? img : pages), e);
    if (fd >= 0) ::close(fd);
    if (n->pages_fd >= 0) ::close(n->pages_fd);
    delete n;
    return -e;
  }
  log(*n, "open");
  *state = n;
  return fd;
}

ssize_t nand_read(void* st, int fd, void* buf, size_t count) {
  auto& n = *static_cast<nand*>(st);
  if (!n.readable) {
    errno = EBADF;
    return -1;
  }
  int f = fault(n, "read", block_of(n, n.pos));
  if (f < 0) {
    errno = -f;
    return -1;
  }
  // A short read halves what was asked for, before the cut at the end of the flash.
  if (f == 1) count /= 2;
  if (n.pos >= static_cast<int64_t>(n.geo.size)) return 0;
  count = std::min<size_t>(count, n.geo.size - static_cast<size_t>(n.pos));
  ssize_t got = ::pread(fd, buf, count, n.pos);
  // Rounds up to whole pages: with 2048-byte pages, 2049 bytes are charged as two.
  if (got > 0) charge((got + n.geo.writesize - 1) / std::max<uint32_t>(n.geo.writesize, 1), kReadPageUs, got);
  log(n, "read " + place(n, n.pos) + " " + std::to_string(got));
  // Moves only now, because the log line above needs the position where the read began. The data
  // came through pread, so the file offset of fd plays no part.
  if (got > 0) n.pos += got;
  return got;
}

// Programs one sub-page (or page) at a byte offset. Programming clears bits
// only; a unit already programmed since its erase is a misuse that real
// NAND punishes with corrupt data.
void program_unit_at(nand& n, int fd, int64_t at, const uint8_t* src, std::vector<uint8_t>& cell) {
  // cell is the caller's scratch buffer and must hold at least one unit; it is passed in so that a
  // long write allocates it once.
  const uint32_t unit = program_unit(n.geo);
  const int64_t unit_no = at / unit;
  uint8_t programmed = 0;
  ::pread(n.pages_fd, &programmed, 1, unit_no);
  ::pread(fd, cell.data(), unit, at);
  // The misuse is logged but the programming still goes on. With 2048-byte pages and 512-byte
  // sub-pages, offset 133632 is reported as sub-page 1 of page 1 of block 1.
  if (programmed) {
    std::string sub = unit == n.geo.writesize ? "" : " (sub-page " + std::to_string(at % n.geo.writesize / unit) + ")";
    log(n, "FAULT page " + std::to_string(at % n.geo.erasesize / n.geo.writesize) + " of block " +
               std::to_string(at / n.geo.erasesize) + sub + " programmed again without an erase");
  }
  // A bit can go from 1 to 0 but not back: 0x0F programmed over 0xF0 leaves 0x00. Writing 0xFF
  // changes nothing, yet the unit still counts as programmed.
  for (uint32_t i = 0; i < unit; ++i) cell[i] &= src[i];
  ::pwrite(fd, cell.data(), unit, at);
  programmed = 1;
  ::pwrite(n.pages_fd, &programmed, 1, unit_no);
}

// A write goes page by page, as the NAND layer's does: a failing page ends
// it with the error, the pages before it staying programmed and the
// descriptor's position staying where the write began.
ssize_t nand_write(void* st, int fd, const void* buf, size_t count) {
  auto& n = *static_cast<nand*>(st);
  if (!n.writable) {
    errno = EBADF;
    return -1;
  }
  const int64_t pos = n.pos;
  // Comes before the test for an empty write, so at the end of the flash even zero bytes get
  // ENOSPC.
  if (pos >= static_cast<int64_t>(n.geo.size)) {
    log(n, "write at the end refused");
    errno = ENOSPC;
    return -1;
  }
  count = std::min<size_t>(count, n.geo.size - static_cast<size_t>(pos));
  if (count == 0) return 0;
  const uint32_t unit = program_unit(n.geo);
  // The zero tests must stay first, as they keep the remainders from dividing by zero. The count
  // is checked after the cut at the end of the flash.
  if (unit == 0 || n.geo.erasesize == 0 || pos % unit != 0 || count % unit != 0) {
    log(n, "FAULT unaligned write at " + std::to_string(pos) + " of " + std::to_string(count));
    errno = EINVAL;
    return -1;
  }
  const auto* src = static_cast<const uint8_t*>(buf);
  std::vector<uint8_t> cell(unit);
  size_t done = 0;
  int failed = 0;
  // No block has this number, so the first pass of the loop asks the fault script.
  long long looked_up = -1;
  for (; done < count; done += unit) {
    const int64_t at = pos + static_cast<int64_t>(done);
    if (block_of(n, at) != looked_up) {
      looked_up = block_of(n, at);
      failed = fault(n, "write", looked_up);
      if (failed < 0) break;
      // Halves what is left and rounds down to whole units: 6144 bytes in 2048-byte units become
      // 2048. A single remaining unit becomes 0, and the write then ends with what is already
      // done.
      if (failed == 1) count = done + (count - done) / 2 / unit * unit;
      failed = 0;
      if (done >= count) break;
    }
    program_unit_at(n, fd, at, src + done, cell);
  }
  // Stands before the error return because the units ahead of a failing block were really
  // programmed and took their time. Two units of 2048 bytes cost 2 * 200 + 102 = 502 microseconds.
  charge(static_cast<int64_t>(done / unit), kProgramPageUs, done);
  if (done > 0) log(n, "write " + place(n, pos) + " " + std::to_string(done));
  // The position stays at the start, so a caller that simply writes again programs the finished
  // units a second time, which the log reports as a FAULT.
  if (failed < 0) {
    errno = -failed;
    return -1;
  }
  n.pos += static_cast<int64_t>(done);
  return static_cast<ssize_t>(done);
}

// The MTD device's seek: to any position from 0 to the size, else EINVAL
// with the position kept.
int64_t nand_lseek(void* st, int fd, int64_t offset, int whence) {
  auto& n = *static_cast<nand*>(st);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = n.pos;
      break;
    case SEEK_END:
      base = n.geo.size;
      break;
    default:
      return -EINVAL;
  }
  int64_t to = 0;
  // The builtin catches a sum that does not fit, such as SEEK_END with the largest offset. The
  // size itself is a valid position: a read there gives 0 and a write ENOSPC.
  if (__builtin_add_overflow(base, offset, &to) || to < 0 || to > static_cast<int64_t>(n.geo.size)) return -EINVAL;
  n.pos = to;
  return to;
}

// Serves both erase requests; the request name is used only in the log. Blocks go in rising order
// and the first failure ends the call, with the blocks before it left erased.
int erase_range(nand& n, int fd, uint64_t start, uint64_t length, const char* request) {
  const uint64_t es = n.geo.erasesize;
  if (!n.writable) {
    log(n, std::string(request) + " refused: read-only descriptor");
    return -EPERM;
  }
  // start is compared with the size first so that the subtraction cannot wrap. A length of zero
  // passes and erases nothing.
  if (es == 0 || start % es || length % es || start > n.geo.size || length > n.geo.size - start) {
    log(n, std::string(request) + " refused: range " + std::to_string(start) + "+" + std::to_string(length));
    return -EINVAL;
  }
  const uint32_t unit = std::max<uint32_t>(program_unit(n.geo), 1);
  std::vector<uint8_t> erased(es, 0xFF);
  // One flag byte for each unit of a block: 131072-byte blocks with 512-byte sub-pages have 256,
  // and the flags of block 2 start at byte 512 of the pages file.
  std::vector<uint8_t> clean(es / unit, 0);
  for (uint64_t at = start; at < start + length; at += es) {
    int block = static_cast<int>(at / es);
    if (int f = fault(n, "erase", block); f < 0) return f;
    // The only operation that consults the table before it touches the flash; nand_write programs
    // a bad block like any other.
    if (is_bad(n, block)) {
      log(n, "erase " + std::to_string(block) + " refused: bad block");
      return -EIO;
    }
    ::pwrite(fd, erased.data(), es, static_cast<off_t>(at));
    charge(1, kEraseBlockUs, 0);
    ::pwrite(n.pages_fd, clean.data(), clean.size(), static_cast<off_t>(at / unit));
    log(n, "erase " + std::to_string(block));
  }
  return 0;
}

// The argument points to a 64-bit byte offset, not a block number. It may lie anywhere in the
// block: 140000 gives block 1 when blocks have 131072 bytes.
int offset_to_block(const nand& n, const void* arg, int* block) {
  int64_t offset = 0;
  std::memcpy(&offset, arg, sizeof offset);
  if (n.geo.erasesize == 0 || offset < 0 || offset >= static_cast<int64_t>(n.geo.size)) return -EINVAL;
  *block = static_cast<int>(offset / n.geo.erasesize);
  return 0;
}

// Marks a block bad in the device's table, as 2.6.32's NAND layer does:
// without erasing it first.
int mark_bad(nand& n, const void* arg) {
  if (!n.writable) {
    log(n, "markbad refused: read-only descriptor");
    return -EPERM;
  }
  int block = 0;
  if (int rc = offset_to_block(n, arg, &block); rc < 0) return rc;
  if (int f = fault(n, "markbad", block); f < 0) return f;
  // A block already in the table is not added again, but the call still succeeds. The append
  // changes the file, which makes bad_blocks load it afresh at the next look, in other processes
  // too.
  if (!is_bad(n, block)) append_file(state_path(n.box, kDev, "bbt"), std::to_string(block) + "\n");
  log(n, "markbad " + std::to_string(block));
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
      // A read-only descriptor skips the script, so that erase_range refuses it with EPERM
      // whatever fault is set.
      if (n.writable)
        if (int f = fault(n, "erase64", -1); f < 0) return f;
      erase_info_user64 e;
      std::memcpy(&e, p, sizeof e);
      return erase_range(n, fd, e.start, e.length, "erase64");
    }
    // The 32-bit form has no fault of its own, only the "erase" fault that erase_range looks up
    // for each block.
    case MEMERASE: {
      erase_info_user e;
      std::memcpy(&e, p, sizeof e);
      return erase_range(n, fd, e.start, e.length, "erase32");
    }
    case MEMGETBADBLOCK: {
      int block = 0;
      if (int rc = offset_to_block(n, p, &block); rc < 0) return rc;
      if (int f = fault(n, "isbad", block); f < 0) return f;
      // The answer is a positive 1 for a bad block; errors are negative, so a caller has to tell
      // the two apart.
      return is_bad(n, block) ? 1 : 0;
    }
    case MEMSETBADBLOCK:
      return mark_bad(n, p);
    default:
      log(n, "unknown request " + std::to_string(request));
      return -ENOTTY;
  }
}

// The MTD character device has no fsync: fsync and fdatasync fail with
// EINVAL (unless a fault script answers otherwise).
int nand_fsync(void* st, int fd) {
  auto& n = *static_cast<nand*>(st);
  if (int f = fault(n, "fsync", -1); f < 0) return f;
  log(n, "fsync refused: not supported");
  return -EINVAL;
}

int nand_close(void* st, int fd) {
  auto* n = static_cast<nand*>(st);
  // A scripted fault changes only the result. The state is freed either way and must not be used
  // after a failed close.
  int f = fault(*n, "close", ++g_closes);
  log(*n, "close");
  ::close(n->pages_fd);
  delete n;
  return f < 0 ? f : 0;
}

}  // namespace

// The extern is needed for other files to link to the table, since a const at namespace scope is
// otherwise local to its file. The entries go by position, so their order must match device_model.
extern const device_model nand_device = {"/dev/mtd0", kDev,       nand_open, nand_read, nand_write, nand_ioctl,
                                         nand_fsync,  nand_close, nullptr,   nullptr,   nand_lseek};

bool nand_create(const std::string& box, const nand_geometry& geo, const std::vector<int>& bad_blocks) {
  if (!write_file(dev_config_path(box, kDev), geometry_text(geo))) return false;
  std::string erased(geo.size, '\xff');
  const uint32_t unit = program_unit(geo);
  // The default chip, 8388608 bytes in units of 2048, gets 4096 flags.
  std::string pages(unit ? geo.size / unit : 0, '\0');
  std::string bbt;
  for (int b : bad_blocks) bbt += std::to_string(b) + "\n";
  return write_file(state_path(box, kDev, "img"), erased) && write_file(state_path(box, kDev, "pages"), pages) &&
         write_file(state_path(box, kDev, "bbt"), bbt);
}

// Loads the file itself instead of asking the cached table; the result is sorted and has no
// duplicates.
std::vector<int> nand_bad_blocks(const std::string& box) {
  auto bad = load_bbt(box);
  return {bad.begin(), bad.end()};
}

std::vector<uint8_t> nand_read_image(const std::string& box) {
  auto text = read_file(state_path(box, kDev, "img")).value_or("");
  return {text.begin(), text.end()};
}

// Lays down content as if it had been programmed: every sub-page that
// holds anything but 0xFF counts as programmed.
bool nand_write_image(const std::string& box, const std::vector<uint8_t>& image) {
  nand_geometry geo = parse_geometry(read_file(dev_config_path(box, kDev)).value_or(""));
  // At least 1, because it divides the image size next. That division rounds down, so the ranges
  // scanned below stay inside the image.
  const size_t ws = std::max<uint32_t>(program_unit(geo), 1);
  std::string pages(image.size() / ws, '\0');
  for (size_t p = 0; p < pages.size(); ++p)
    pages[p] = std::any_of(image.begin() + p * ws, image.begin() + (p + 1) * ws, [](uint8_t b) { return b != 0xFF; });
  return write_file(state_path(box, kDev, "img"), std::string(image.begin(), image.end())) &&
         write_file(state_path(box, kDev, "pages"), pages);
}

}  // namespace box
