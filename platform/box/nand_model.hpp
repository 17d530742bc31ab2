// The NAND flash behind /dev/mtd0, as the Linux MTD character device shows
// it: erase blocks of erasesize bytes in pages of writesize bytes, erased
// bytes 0xFF, programming only clears bits, one program per sub-page between
// erases, and a bad-block table that is one for the device: every open
// descriptor and every run sees a block as soon as it is marked.
//
// As the MTD character device answers: a descriptor keeps its own position;
// lseek past the end fails with EINVAL and keeps the position; a write that
// runs past the end is cut short there, and one that starts at the end fails
// with ENOSPC; a write that fails on one page leaves the pages before it
// programmed (and the position where it was); writes start and end on a
// sub-page; fsync and fdatasync fail with EINVAL; a descriptor opened
// read-only refuses write (EBADF), erase and the bad-block mark (EPERM), one
// opened write-only refuses read (EBADF). Marking a block bad does not erase
// it.
//
// Box files (name "mtd0"):
//   dev/mtd0            geometry: type, flags, size, erasesize, writesize,
//                       oobsize, subpagesize (absent or 0: one page)
//   state/mtd0.img      the flash content
//   state/mtd0.pages    one byte a sub-page: 1 once programmed since its erase
//   state/mtd0.bbt      bad blocks, one number a line
//   faults/mtd0         ops: open close info erase64 erase write read isbad
//                       markbad fsync; target: block or * (for open and
//                       close: the call's number in the program); effect: an
//                       errno name, or "short" for read and write. A write
//                       looks its faults up for each block it reaches.
//   log/mtd0.log        one line per operation; "FAULT ..." lines name
//                       misuse of the flash (a sub-page programmed twice,
//                       unaligned writes)
// Reads, programs and erases take their datasheet times on the virtual clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace box {

struct nand_geometry {
  int type = 4;            // MTD_NANDFLASH
  uint32_t flags = 0x400;  // MTD_WRITEABLE
  uint32_t size = 64u * 131072;
  uint32_t erasesize = 131072;
  uint32_t writesize = 2048;
  uint32_t oobsize = 64;
  // The smallest write the chip takes (2048-byte-page SLC chips with partial
  // programming: 512); 0 stands for one page.
  uint32_t subpagesize = 0;
};

// Creates an erased flash in the box with the given factory bad blocks.
bool nand_create(const std::string& box, const nand_geometry& geo, const std::vector<int>& bad_blocks);
std::vector<int> nand_bad_blocks(const std::string& box);
std::vector<uint8_t> nand_read_image(const std::string& box);
bool nand_write_image(const std::string& box, const std::vector<uint8_t>& image);

}  // namespace box
