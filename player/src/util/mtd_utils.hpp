// A window of physical erase blocks on a Linux MTD character device, with
// its good blocks numbered as logical blocks 0, 1, 2, ...: whole-block
// reads, erases and writes that skip bad blocks and mark a block bad when
// the device reports an I/O error on it.
//
// Failures return -1 (or NULL) with errno set and a "[MTD]" line on
// standard error.
#pragma once

struct mtd_device_info {
  int erase_size;
  int write_size;
  int total_blocks;  // device size / erase size
};

struct mtd_device {
  int _fd;  // -1 while not open
  mtd_device_info info;
  int no_erase64;         // the device refused MEMERASE64 with ENOTTY
  int consecutive_marks;  // bad-block marks since the last good erase or write
  int first_block;
  int last_block;
  int count;
};

extern "C" {
mtd_device* mtd_device_open(const char* path, int first_block, int count);
int mtd_device_close(mtd_device* dev);
int mtd_device_read(mtd_device* dev, int first, void* buffer, int count);
int mtd_device_write(mtd_device* dev, int first, const void* data, int count);
int mtd_device_erase(mtd_device* dev, int first, int count);

const mtd_device_info* mtd_device_impl_info(const mtd_device* dev);
int mtd_device_impl_sync(mtd_device* dev);
int mtd_device_impl_is_bad_block(mtd_device* dev, int block);
int mtd_device_impl_erase_block(mtd_device* dev, int block);
int mtd_device_impl_mark_bad_block(mtd_device* dev, int block);
int mtd_device_impl_read_block(mtd_device* dev, int block, void* buffer);
int mtd_device_impl_write_block(mtd_device* dev, int block, const void* data);

int mtd_device_get_physical_block(mtd_device* dev, int logical);
int mtd_device_next_good_block(mtd_device* dev, int block);
}
