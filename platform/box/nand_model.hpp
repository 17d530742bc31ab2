// The NAND flash behind /dev/mtd0, as the Linux MTD character device shows
// it: erase blocks of erasesize bytes in pages of writesize bytes, erased
// bytes 0xFF, programming only clears bits, one program per page between
// erases, and a bad-block table that outlives every open and every run.
//
// Box files (name "mtd0"):
//   dev/mtd0            geometry: type, flags, size, erasesize, writesize, oobsize
//   state/mtd0.img      the flash content
//   state/mtd0.pages    one byte a page: 1 once programmed since its erase
//   state/mtd0.bbt      bad blocks, one number a line
//   faults/mtd0         ops: open close info erase64 erase write read isbad
//                       markbad fsync; target: block or * (for open and
//                       close: the call's number in the program); effect: an errno
//                       name, or "short" for read and write
//   log/mtd0.log        one line per operation; "FAULT ..." lines name
//                       misuse of the flash (a page programmed twice,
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
};

// Creates an erased flash in the box with the given factory bad blocks.
bool nand_create(const std::string& box, const nand_geometry& geo, const std::vector<int>& bad_blocks);
std::vector<int> nand_bad_blocks(const std::string& box);
std::vector<uint8_t> nand_read_image(const std::string& box);
bool nand_write_image(const std::string& box, const std::vector<uint8_t>& image);

}  // namespace box
