#include "scenario.hpp"

#include "box_files.hpp"

#include <algorithm>
#include <openssl/evp.h>

namespace fwtest {

const std::vector<int> kBadBlocks = {2, 12, 19};
const std::vector<bvartest::entry> kBoxStore = {
    {"a.eth_mac", "00:16:e8:01:02:03"}, {"a.pb_timing0", "1a2b", true}, {"a.serial", "BOX-7"}, {"z.mode", "old"}};
const std::vector<bvartest::entry> kFileStore = {{"a.eth_mac", "00:00:00:00:00:00"},
                                                 {"a.pb_timing0", "0000", true},
                                                 {"a.serial", "BOX-7"},
                                                 {"z.mode", "new"},
                                                 {"n.added", "1"}};

// The generator steps modulo 2^32, and each byte is bits 16 to 23 of the state. The same size and
// seed give the same bytes.
bytes pattern(size_t size, uint32_t seed) {
  bytes d(size);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& b : d) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return d;
}

bytes phyblock0(uint32_t areas_seed, uint32_t body_seed, uint32_t version, bool valid) {
  bytes image = pattern(kWyn, areas_seed);
  bytes body = pattern(kBlock - kWyn, body_seed);
  image.insert(image.end(), body.begin(), body.end());
  // The version goes in before the digest is made, because its four bytes at 0x1FFEC lie inside
  // the digested range 0xC000 to 0x1FFEF. Version 5 is stored as 00 00 00 05.
  for (int i = 0; i < 4; ++i) image[kWynVersion + i] = static_cast<uint8_t>(version >> (24 - 8 * i));
  // When valid is false, the last 16 bytes keep their pattern and so do not match the body.
  if (valid) {
    unsigned int len = 0;
    EVP_Digest(image.data() + kWyn, kWynDigest - kWyn, image.data() + kWynDigest, &len, EVP_md5(), nullptr);
  }
  return image;
}

bytes range(const bytes& b, size_t from, size_t to) { return {b.begin() + from, b.begin() + to}; }

recovery_case typical_case() {
  return {phyblock0(1, 2, 5), phyblock0(1, 2, 5), phyblock0(3, 4, 6), kBoxStore, kFileStore};
}

void scenario::make_box(const std::string& name, const std::vector<int>& bad) {
  box = std::make_unique<recovery_box>(name, 1, true, bad);
  // A test that wants another flash size sets geometry before this call; the flash is then created
  // again with the same bad blocks.
  if (geometry.size != box::nand_geometry{}.size) box::nand_create(box->dir, geometry, bad);
  bvartest::install_tool(box->dir);
}

int scenario::physical(int start, int count, int n) const {
  auto bad = box::nand_bad_blocks(box->dir);
  for (int b = start; b < start + count; ++b) {
    // Bad blocks do not use up n. With bad blocks 2, 12 and 19, logical block 2 of the window 10
    // to 15 passes 10 and 11, skips 12 and gives 13. A window with too few good blocks gives -1.
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (n-- == 0) return b;
  }
  return -1;
}

void scenario::put_logical(int part, int n, const bytes& block) {
  auto image = box::nand_read_image(box->dir);
  int b = physical(layout[static_cast<size_t>(part)].phys_start, layout[static_cast<size_t>(part)].phys_blocks, n);
  if (b < 0) return;
  std::copy(block.begin(), block.end(), image.begin() + static_cast<long>(b) * kBlock);
  box::nand_write_image(box->dir, image);
}

bytes scenario::logical(int part, int n) const {
  auto image = box::nand_read_image(box->dir);
  int b = physical(layout[static_cast<size_t>(part)].phys_start, layout[static_cast<size_t>(part)].phys_blocks, n);
  if (b < 0) return {};
  return range(image, static_cast<size_t>(b) * kBlock, static_cast<size_t>(b + 1) * kBlock);
}

void scenario::put_box_content(const recovery_case& c) {
  put_logical(0, 0, c.box_copy0);
  put_logical(0, 1, c.box_copy1);
  bytes store = bvartest::make_store(c.box_store);
  // Logical blocks 6 and 7 both get the same store; with block 2 bad they are physical blocks 7
  // and 8.
  put_logical(0, 6, store);
  put_logical(0, 7, store);
}

void scenario::build_file(const bytes& image, const bytes& store) {
  spec = file_spec{};
  file_data.clear();
  long long offset = 0;
  uint32_t seed = 100;
  for (const auto& l : layout) {
    partition p;
    p.type = l.type;
    p.phys_start = static_cast<long long>(l.phys_start) * kBlock;
    p.phys_length = static_cast<long long>(l.phys_blocks) * kBlock;
    // Partition data lies end to end in the file: with 8, 4 and 2 data blocks the offsets are 0, 8
    // and 12 blocks.
    p.data_offset = offset;
    p.data_length = static_cast<long long>(l.data_blocks) * kBlock;
    p.erase_tail = l.erase_tail ? "1" : "0";
    p.data = pattern(static_cast<size_t>(p.data_length), seed++);
    if (std::string(l.type) == "mtd1_merge") {
      std::copy(image.begin(), image.end(), p.data.begin());
      std::copy(store.begin(), store.end(), p.data.begin() + 6 * kBlock);
    }
    // The copy is taken after the first-block image and the store are laid over the pattern, so
    // file_block returns what the file really carries.
    file_data.push_back(p.data);
    spec.partitions.push_back(p);
    offset += p.data_length;
  }
  box->put_firmware(build(spec));
}

void scenario::prepare(const std::string& name, const recovery_case& c) {
  make_box(name);
  put_box_content(c);
  build_file(c.file_image, bvartest::make_store(c.file_store));
}

void scenario::prepare_demo(const std::string& name) {
  prepare(name, typical_case());
  for (int n = 0; n < kLayout[1].data_blocks; ++n) put_logical(1, n, file_block(1, n));
  box::write_file(box::log_path(box->dir, "mtd0"), "");
}

bytes scenario::file_block(int part, int n) const {
  return range(file_data[static_cast<size_t>(part)], static_cast<size_t>(n) * kBlock,
               static_cast<size_t>(n + 1) * kBlock);
}

}  // namespace fwtest
