#include "fw_builder.hpp"

#include <cstring>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace fwtest {
namespace {

// Size of the main header, of each partition descriptor and of the persistfs sub-header alike.
constexpr size_t kHeader = 512;

// Lays the strings end to end; in an unterminated block one more string
// runs to the block's end, so it is never complete.
void put_strings(std::vector<uint8_t>& block, size_t limit, const std::vector<std::string>& strings,
                 bool unterminated = false) {
  size_t pos = 0;
  for (const auto& s : strings) {
    // The extra 1 is the string's NUL, which must fit below the limit too. The block comes in
    // zeroed, so the bytes after the last string read as empty strings.
    if (pos + s.size() + 1 > limit) throw std::runtime_error("fw_builder: strings do not fit: " + s);
    std::memcpy(block.data() + pos, s.c_str(), s.size() + 1);
    pos += s.size() + 1;
  }
  // Fills up to the end of the block, not to limit, so that no NUL is left after the last complete
  // string.
  if (unterminated) std::memset(block.data() + pos, 'x', block.size() - pos);
}

// Given data must be exactly data_length bytes long, because build sizes the file by data_length
// but copies the whole vector. Otherwise the bytes come from a generator seeded by fill_seed, so
// the same seed and length give the same data in each run.
std::vector<uint8_t> partition_data(const partition& p) {
  if (!p.data.empty()) return p.data;
  std::vector<uint8_t> d(static_cast<size_t>(p.data_length));
  // The multiplication spreads small neighbouring seeds far apart. The loop then uses bits 16 to
  // 23 of each state, since the low bits of such a generator repeat after short periods.
  uint32_t x = p.fill_seed * 2654435761u + 1;
  for (size_t i = 0; i < d.size(); ++i) {
    x = x * 1103515245u + 12345u;
    d[i] = static_cast<uint8_t>(x >> 16);
  }
  return d;
}

std::vector<std::string> descriptor_strings(const partition& p) {
  if (p.strings) return *p.strings;
  return {p.type,
          std::to_string(p.phys_start),
          std::to_string(p.phys_length),
          std::to_string(p.data_offset),
          std::to_string(p.data_length),
          p.erase_tail};
}

std::vector<uint8_t> dsa_sign_digest(const std::string& key_path, const unsigned char* digest, size_t len) {
  FILE* f = std::fopen(key_path.c_str(), "r");
  if (!f) throw std::runtime_error("fw_builder: no test key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_owner(key, EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  size_t sig_len = 0;
  if (!key || !ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &sig_len, digest, len) <= 0)
    throw std::runtime_error("fw_builder: cannot sign");
  std::vector<uint8_t> sig(sig_len);
  if (EVP_PKEY_sign(ctx.get(), sig.data(), &sig_len, digest, len) <= 0) throw std::runtime_error("fw_builder: sign");
  sig.resize(sig_len);
  return sig;
}

}  // namespace

// Places the partitions end to end, both on the flash and in the data area. With 8 merge blocks
// and {2}, the second partition starts at 1048576 in both and is 262144 bytes long.
file_spec simple_spec(int merge_blocks, std::vector<int> more_blocks) {
  file_spec s;
  partition merge;
  merge.type = "mtd1_merge";
  merge.phys_start = 0;
  merge.phys_length = static_cast<long long>(merge_blocks) * kBlock;
  merge.data_length = merge.phys_length;
  s.partitions.push_back(merge);
  long long phys = merge.phys_length;
  long long off = merge.data_length;
  // The merge partition keeps the default seed 1, so counting from 2 gives each partition
  // different data.
  uint8_t seed = 2;
  for (int blocks : more_blocks) {
    partition p;
    p.phys_start = phys;
    p.phys_length = static_cast<long long>(blocks) * kBlock;
    p.data_offset = off;
    p.data_length = p.phys_length;
    p.fill_seed = seed++;
    s.partitions.push_back(p);
    phys += p.phys_length;
    off += p.data_length;
  }
  return s;
}

std::vector<uint8_t> build(const file_spec& spec) {
  const size_t nparts = spec.partitions.size();
  const size_t data_start = (nparts + 1) * kHeader;
  size_t area = 0;
  for (const auto& p : spec.partitions)
    area = std::max(area, static_cast<size_t>(std::max(0LL, p.data_offset + p.data_length)));
  std::vector<uint8_t> file(data_start + area, 0);

  for (size_t i = 0; i < nparts; ++i) {
    std::vector<uint8_t> d(kHeader, 0);
    put_strings(d, kHeader, descriptor_strings(spec.partitions[i]), spec.partitions[i].unterminated);
    std::memcpy(file.data() + (i + 1) * kHeader, d.data(), kHeader);
    const auto& p = spec.partitions[i];
    if (p.data_offset >= 0 && p.data_length > 0) {
      auto data = partition_data(p);
      std::memcpy(file.data() + data_start + p.data_offset, data.data(), data.size());
    }
  }

  size_t main_end = file.size();
  if (spec.persistfs) {
    size_t p_len = nparts * kHeader + static_cast<size_t>(spec.persistfs_blocks) * kBlock;
    if (p_len > file.size() - data_start) throw std::runtime_error("fw_builder: persistfs larger than the data area");
    main_end = file.size() - p_len;
    uint32_t s2 = byte_sum(file, main_end + kHeader, file.size());
    std::vector<uint8_t> sub(kHeader, 0);
    put_strings(sub, kHeader,
                spec.persistfs_strings.value_or(
                    std::vector<std::string>{spec.persistfs_name, spec.persistfs_length.value_or(std::to_string(p_len)),
                                             spec.persistfs_sum.value_or(std::to_string(static_cast<int32_t>(s2)))}),
                spec.persistfs_unterminated);
    std::memcpy(file.data() + main_end, sub.data(), kHeader);
  }

  uint32_t s1 = byte_sum(file, kHeader, main_end);
  std::vector<std::string> strings;
  if (spec.header_strings) {
    strings = *spec.header_strings;
  } else {
    strings = {spec.signature,
               spec.format,
               spec.free_text,
               spec.main_end.value_or(std::to_string(main_end)),
               spec.main_sum.value_or(std::to_string(static_cast<int32_t>(s1))),
               spec.hw};
    if (spec.with_nparts) strings.push_back("nparts:" + std::to_string(nparts));
    for (const auto& [k, v] : spec.params) strings.push_back(k + ":" + v);
  }
  std::vector<uint8_t> header(kHeader, 0);
  put_strings(header, 256, strings);
  std::memcpy(file.data(), header.data(), kHeader);
  // an unterminated header is broken before any signature could matter
  if (spec.header_unterminated) {
    std::vector<uint8_t> text(kHeader, 0);
    put_strings(text, kHeader, strings, true);
    std::memcpy(file.data(), text.data(), kHeader);
    return file;
  }

  if (spec.sign) {
    auto range = signed_range(file);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(range.data(), range.size(), digest);
    auto sig = dsa_sign_digest(spec.signing_key.empty() ? test_private_key() : spec.signing_key, digest, sizeof digest);
    file[256] = static_cast<uint8_t>(sig.size());
    std::memcpy(file.data() + 257, sig.data(), sig.size());
  }
  if (spec.signature_length) file[256] = static_cast<uint8_t>(*spec.signature_length);
  if (spec.tamper) spec.tamper(file);
  return file;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Leaves out bytes 256 to 511, where the signature itself is stored; a file of 2048 bytes gives
// 1792. The file must be at least one header long.
std::vector<uint8_t> signed_range(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> r;
  r.reserve(256 + file.size() - kHeader);
  r.insert(r.end(), file.begin(), file.begin() + 256);
  r.insert(r.end(), file.begin() + kHeader, file.end());
  return r;
}

// Adds modulo 2^32 and stops at the end of the data when to lies beyond it; an empty range gives
// 0.
uint32_t byte_sum(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  uint32_t sum = 0;
  for (size_t i = from; i < to && i < bytes.size(); ++i) sum += bytes[i];
  return sum;
}

std::string test_private_key() { return FW_TEST_PRIVATE_KEY; }
std::string test_public_key() {
  std::string k = FW_TEST_PRIVATE_KEY;
  // Replaces the four characters of ".pem", so key.pem becomes key.pub.pem; the build's path has
  // to end that way.
  return k.substr(0, k.size() - 4) + ".pub.pem";
}

}  // namespace fwtest
