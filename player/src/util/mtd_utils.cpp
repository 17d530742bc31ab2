#include "mtd_utils.hpp"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__mips__)
// The requests as the box's kernel numbers them.
static_assert(MEMGETINFO == 0x40204d01);
static_assert(MEMERASE64 == 0x80104d14);
static_assert(MEMERASE == 0x80084d02);
static_assert(MEMGETBADBLOCK == 0x80084d0b);
static_assert(MEMSETBADBLOCK == 0x80084d0c);
#endif

namespace {

// A window of at most two marks in a row; the third attempt gives up.
constexpr int kMaxConsecutiveMarks = 3;

// A null or closed handle is a programming error here, not a reported failure: the asserts
// disappear when NDEBUG is defined.
void check_open(const mtd_device* dev) {
  assert(dev);
  assert(dev->_fd != -1);
}

bool block_on_device(const mtd_device* dev, int block) { return block >= 0 && block < dev->info.total_blocks; }

// The cast comes before the multiplication, so the product is formed in 64 bits and cannot
// overflow int.
int64_t block_offset64(const mtd_device* dev, int block) { return static_cast<int64_t>(block) * dev->info.erase_size; }

// Reads and writes position the device with a 32-bit offset: windows lie in
// the first 2 GiB of the device.
bool seek_to_block(mtd_device* dev, int block) {
  // With 128 KiB erase blocks, block 16383 starts at 2147352576 and passes, while block 16384
  // starts at 2147483648, one above INT32_MAX, and is refused before the device is touched.
  int64_t wanted = block_offset64(dev, block);
  if (wanted > INT32_MAX) {
    errno = EINVAL;
    return false;
  }
  errno = 0;
  return lseek(dev->_fd, static_cast<off_t>(wanted), SEEK_SET) == static_cast<off_t>(wanted);
}

// The block lookups return last_block + 1 when nothing is left, which ends the callers' loops
// here. A failed lookup's -1 is not beyond the window; a block operation then refuses it with
// EINVAL.
bool beyond_window(const mtd_device* dev, int block) { return block > dev->last_block; }

// Marks an I/O-failed block bad; false after reporting a failed mark.
bool mark_after_io_error(mtd_device* dev, int block) {
  if (mtd_device_impl_mark_bad_block(dev, block) == 0) return true;
  int err = errno;
  fprintf(stderr, "[MTD] error marking bad block %d: %d %s\n", block, err, strerror(err));
  return false;
}

// The next good block after b, or -1 after reporting a failed query.
int advance(mtd_device* dev, int b) {
  int next = mtd_device_next_good_block(dev, b);
  if (next < 0) fprintf(stderr, "[MTD] cannot get next logical block %d\n", next);
  return next;
}

// Moves one whole block at the block's position: interrupted and
// would-block calls are repeated for the same bytes, a call that moves
// nothing ends early. The bytes moved, or -1.
template <typename Transfer>
int transfer_block(mtd_device* dev, int block, const char* verb, Transfer transfer) {
  // One seek is enough for the whole block, because each successful transfer moves the file
  // position on by the bytes it handled.
  if (!seek_to_block(dev, block)) {
    fprintf(stderr, "[MTD]: seek to block %d failed %s\n", block, strerror(errno));
    return -1;
  }
  int done = 0;
  while (done < dev->info.erase_size) {
    errno = 0;
    ssize_t n = transfer(done, dev->info.erase_size - done);
    // Neither done nor the file position has changed, so the next turn asks for the same remaining
    // bytes.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      fprintf(stderr, "[MTD]: %s block %d failed %s\n", verb, block, strerror(errno));
      return -1;
    }
    // The caller sees a result below erase_size and has to treat it as a short transfer; no error
    // is reported here.
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

}  // namespace

extern "C" {

mtd_device* mtd_device_open(const char* path, int first_block, int count) {
  if (count <= 0 || first_block < 0) return nullptr;
  auto* dev = static_cast<mtd_device*>(calloc(1, sizeof(mtd_device)));
  if (!dev) {
    fprintf(stderr, "[MTD]: cannot allocate the device record %s\n", strerror(errno));
    return nullptr;
  }
  dev->_fd = -1;
  errno = 0;
  dev->_fd = open(path, O_RDWR);
  if (dev->_fd < 0) {
    fprintf(stderr, "[MTD]: cannot open path %s\n", strerror(errno));
    free(dev);
    return nullptr;
  }
  mtd_info_user info;
  memset(&info, 0, sizeof info);
  if (ioctl(dev->_fd, MEMGETINFO, &info) < 0) {
    fprintf(stderr, "[MTD]: cannot collect device info\n");
    mtd_device_close(dev);
    return nullptr;
  }
  if (info.type == MTD_ABSENT || info.erasesize == 0) {
    fprintf(stderr, "[MTD]: unexpected device type\n");
    mtd_device_close(dev);
    errno = EINVAL;
    return nullptr;
  }
  dev->info.erase_size = static_cast<int>(info.erasesize);
  dev->info.write_size = static_cast<int>(info.writesize);
  dev->info.total_blocks = static_cast<int>(info.size / info.erasesize);
  dev->first_block = first_block;
  // 64-bit, so that a window at the top of the int range cannot wrap.
  int64_t last = static_cast<int64_t>(first_block) + count - 1;
  dev->last_block = static_cast<int>(last > INT32_MAX ? INT32_MAX : last);
  dev->count = count;
  if (last >= dev->info.total_blocks) {
    fprintf(stderr, "[MTD]: invalid partition size\n");
    mtd_device_close(dev);
    return nullptr;
  }
  return dev;
}

// Frees the handle whatever close returns, so the pointer must not be used again even after -1. A
// handle that was never opened is just freed and counts as success.
int mtd_device_close(mtd_device* dev) {
  if (!dev) return -1;
  if (dev->_fd == -1) {
    free(dev);
    return 0;
  }
  int rc;
  do {
    errno = 0;
    rc = close(dev->_fd);
  } while (rc < 0 && errno == EINTR);
  // Saved because free and fprintf may change errno before it is handed back to the caller.
  int err = errno;
  dev->_fd = -1;
  free(dev);
  if (rc < 0) {
    fprintf(stderr, "[MTD]: close error %s\n", strerror(err));
    errno = err;
    return -1;
  }
  return 0;
}

const mtd_device_info* mtd_device_impl_info(const mtd_device* dev) {
  check_open(dev);
  return &dev->info;
}

int mtd_device_impl_sync(mtd_device* dev) {
  check_open(dev);
  return fsync(dev->_fd);
}

// Gives 0 for a good block, a positive value for a bad one and -1 for a failed query, so callers
// must test for a negative result before treating it as true or false.
int mtd_device_impl_is_bad_block(mtd_device* dev, int block) {
  check_open(dev);
  if (!block_on_device(dev, block)) {
    errno = EINVAL;
    return -1;
  }
  errno = 0;
  loff_t offset = block_offset64(dev, block);
  int rc = ioctl(dev->_fd, MEMGETBADBLOCK, &offset);
  if (rc < 0) {
    fprintf(stderr, "[MTD]: get bad block failed for block %d\n", block);
    return -1;
  }
  return rc;
}

// Counts logical down on good blocks only. If the window starts at 10 and block 11 is bad, logical
// 0, 1 and 2 are blocks 10, 12 and 13. The numbering follows the current marks: marking a block
// bad shifts every later logical number by one physical good block.
int mtd_device_get_physical_block(mtd_device* dev, int logical) {
  if (logical < 0) return dev->last_block + 1;
  for (int b = dev->first_block; b <= dev->last_block; ++b) {
    int bad = mtd_device_impl_is_bad_block(dev, b);
    if (bad < 0) {
      fprintf(stderr, "[MTD]: checking for bad block %d failed\n", b);
      return -1;
    }
    if (bad == 0 && logical-- == 0) return b;
  }
  return dev->last_block + 1;
}

int mtd_device_next_good_block(mtd_device* dev, int block) {
  for (int b = block + 1; b <= dev->last_block; ++b) {
    int bad = mtd_device_impl_is_bad_block(dev, b);
    if (bad < 0) {
      fprintf(stderr, "[MTD]: checking for bad block %d failed\n", b);
      return -1;
    }
    if (bad == 0) return b;
  }
  return dev->last_block + 1;
}

int mtd_device_impl_erase_block(mtd_device* dev, int block) {
  check_open(dev);
  if (!block_on_device(dev, block)) {
    errno = EINVAL;
    return -1;
  }
  uint64_t start = static_cast<uint64_t>(block_offset64(dev, block));
  uint64_t length = static_cast<uint64_t>(dev->info.erase_size);
  if (!dev->no_erase64) {
    erase_info_user64 erase64 = {start, length};
    errno = 0;
    if (ioctl(dev->_fd, MEMERASE64, &erase64) == 0) return 0;
    // ENOTTY means the driver does not know the request, so later erases go straight to the 32-bit
    // form. Other failures also fall through to it, but the 64-bit request is tried again next
    // time.
    if (errno == ENOTTY) dev->no_erase64 = 1;
  }
  // The 32-bit request cannot express a range that ends above UINT32_MAX; narrowing it would erase
  // a different block.
  if (start + length > UINT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  erase_info_user erase32 = {static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
  if (ioctl(dev->_fd, MEMERASE, &erase32) == 0) return 0;
  int err = errno;
  fprintf(stderr, "[MTD]: erase block failed for block %d\n", block);
  // Restored after the message, because mtd_device_erase and mtd_device_write decide from EIO
  // whether to mark the block bad.
  errno = err;
  return -1;
}

int mtd_device_impl_mark_bad_block(mtd_device* dev, int block) {
  check_open(dev);
  if (!block_on_device(dev, block)) {
    errno = EINVAL;
    return -1;
  }
  // Counts the attempt before the request is made: with a limit of 3, two marks in a row reach the
  // device and the third is refused without touching it. This keeps a failing device from having
  // its whole window marked.
  if (++dev->consecutive_marks >= kMaxConsecutiveMarks) {
    fprintf(stderr, "[MTD]: too many bad blocks marked\n");
    return -1;
  }
  errno = 0;
  loff_t offset = block_offset64(dev, block);
  if (ioctl(dev->_fd, MEMSETBADBLOCK, &offset) < 0) {
    int err = errno;
    fprintf(stderr, "[MTD]: mark bad block failed for block %d\n", block);
    errno = err;
    return -1;
  }
  return 0;
}

int mtd_device_impl_read_block(mtd_device* dev, int block, void* buffer) {
  check_open(dev);
  if (!buffer) {
    errno = EBADR;
    return -1;
  }
  if (block < 0 || block >= dev->info.total_blocks || dev->info.erase_size <= 0) {
    errno = EINVAL;
    return -1;
  }
  auto* at = static_cast<char*>(buffer);
  return transfer_block(dev, block, "read",
                        [&](int done, int rest) { return read(dev->_fd, at + done, static_cast<size_t>(rest)); });
}

// Does not erase. Flash must be erased before it is programmed, which mtd_device_write does just
// before calling this.
int mtd_device_impl_write_block(mtd_device* dev, int block, const void* data) {
  check_open(dev);
  if (!data) {
    errno = EBADR;
    return -1;
  }
  const int es = dev->info.erase_size;
  const int ws = dev->info.write_size;
  // The block has to be a whole number of write units, since the transfer always covers a full
  // erase block.
  if (block < 0 || block >= dev->info.total_blocks || es < 1 || ws < 1 || es % ws != 0) {
    errno = EINVAL;
    return -1;
  }
  const auto* at = static_cast<const char*>(data);
  return transfer_block(dev, block, "write",
                        [&](int done, int rest) { return write(dev->_fd, at + done, static_cast<size_t>(rest)); });
}

int mtd_device_erase(mtd_device* dev, int first, int count) {
  int b = mtd_device_get_physical_block(dev, first);
  int erased = 0;
  while (!beyond_window(dev, b) && count > 0) {
    // Cleared so that the EIO test below sees only this erase's error.
    errno = 0;
    if (mtd_device_impl_erase_block(dev, b) == 0) {
      --count;
      ++erased;
      dev->consecutive_marks = 0;
    } else if (errno != EIO) {
      return -1;
    } else {
      fprintf(stderr, "[MTD] erase IO error mark block as bad %d\n", b);
      // A block marked here does not use up count, so the erase extends to a further good block in
      // the window.
      if (!mark_after_io_error(dev, b)) return -1;
    }
    b = advance(dev, b);
    if (b < 0) return -1;
  }
  return erased;
}

int mtd_device_write(mtd_device* dev, int first, const void* data, int count) {
  const auto* at = static_cast<const char*>(data);
  int b = mtd_device_get_physical_block(dev, first);
  int written = 0;
  // Each block is erased and then written. Data moves on only after a full write, so when a block
  // is marked bad the next good one receives the same bytes.
  while (!beyond_window(dev, b) && count > 0) {
    errno = 0;
    if (mtd_device_impl_erase_block(dev, b) != 0) {
      if (errno != EIO) return -1;
      fprintf(stderr, "[MTD] erase IO error mark block as bad %d\n", b);
      if (!mark_after_io_error(dev, b)) return -1;
    } else {
      int rc = mtd_device_impl_write_block(dev, b, at);
      if (rc == dev->info.erase_size) {
        at += dev->info.erase_size;
        ++written;
        --count;
        // Cleared only by a completed write. A good erase followed by a failed write still adds to
        // the run of marks.
        dev->consecutive_marks = 0;
      } else {
        int err = errno;
        fprintf(stderr, "[MTD] Error writing block %d: %d %d %s\n", b, rc, err, strerror(err));
        // Only a failed call with EIO blames the block. A short write or another error stops the
        // whole operation and leaves the block unmarked.
        if (!(rc == -1 && err == EIO)) {
          fprintf(stderr, "[MTD] short write on %d\n", b);
          return -1;
        }
        fprintf(stderr, "[MTD] write IO error mark block as bad %d\n", b);
        if (!mark_after_io_error(dev, b)) return -1;
      }
    }
    b = advance(dev, b);
    if (b < 0) return -1;
  }
  return written;
}

int mtd_device_read(mtd_device* dev, int first, void* buffer, int count) {
  auto* at = static_cast<char*>(buffer);
  int b = mtd_device_get_physical_block(dev, first);
  int done = 0;
  while (!beyond_window(dev, b)) {
    if (done == count) return done;
    int rc = mtd_device_impl_read_block(dev, b, at);
    // Reading never marks a block: an error or a short read ends the call with -1, even if earlier
    // blocks are already in the buffer.
    if (rc != dev->info.erase_size) {
      int err = errno;
      fprintf(stderr, "[MTD] Error reading block %d: %d %d %s\n", b, rc, err, strerror(err));
      return -1;
    }
    b = advance(dev, b);
    if (b < 0) return -1;
    at += dev->info.erase_size;
    ++done;
  }
  return done;
}

}  // extern "C"
