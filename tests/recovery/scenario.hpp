// A box with a flash that has been in service, and a firmware file for it:
// the partition layout, the box's first-block copies and boot-environment
// store, and the file's images. Shared by the whole-run tests, the demo and
// the benchmark.
#pragma once

#include "bvar_fixture.hpp"
#include "nand_model.hpp"
#include "recovery_box.hpp"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fwtest {

using bytes = std::vector<uint8_t>;

bytes pattern(size_t size, uint32_t seed);

// A first-block image: ipu_stage, xbvar, and the WYN body with its
// big-endian version and (when valid) its MD5, made with OpenSSL.
inline constexpr size_t kWyn = 0x0C000, kWynVersion = 0x1FFEC, kWynDigest = 0x1FFF0;
bytes phyblock0(uint32_t areas_seed, uint32_t body_seed, uint32_t version, bool valid = true);
bytes range(const bytes& b, size_t from, size_t to);

// The partitions of the test firmware: mtd1_merge with an erase tail, and
// two normal ones, one with an erase tail.
struct layout_part {
  const char* type;
  int phys_start, phys_blocks, data_blocks;
  bool erase_tail;
};
inline constexpr layout_part kLayout[] = {
    {"mtd1_merge", 0, 10, 8, true},
    {"normal", 10, 6, 4, false},
    {"normal", 16, 4, 2, true},
};
inline constexpr int kLayoutParts = 3;
extern const std::vector<int> kBadBlocks;
extern const std::vector<bvartest::entry> kBoxStore;
extern const std::vector<bvartest::entry> kFileStore;

struct recovery_case {
  bytes box_copy0, box_copy1;  // the box's first-block copies (logical 0, 1)
  bytes file_image;            // the file's first-block image
  std::vector<bvartest::entry> box_store, file_store;
};
recovery_case typical_case();

struct scenario {
  std::vector<layout_part> layout{std::begin(kLayout), std::end(kLayout)};
  box::nand_geometry geometry;
  std::unique_ptr<recovery_box> box;
  file_spec spec;
  std::vector<bytes> file_data;  // per partition, its data

  void make_box(const std::string& name, const std::vector<int>& bad = kBadBlocks);
  // Physical block of logical block n in a window, by the box's table.
  int physical(int start, int count, int n) const;
  void put_logical(int part, int n, const bytes& block);
  bytes logical(int part, int n) const;
  void put_box_content(const recovery_case& c);
  void build_file(const bytes& image, const bytes& store);
  void prepare(const std::string& name, const recovery_case& c);
  // The README's demo: a box in service whose partition 1 already holds
  // what the file brings (a recovery cut short after it), its NAND log
  // empty.
  void prepare_demo(const std::string& name);
  bytes file_block(int part, int n) const;
};

}  // namespace fwtest
