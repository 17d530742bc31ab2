// Small helpers shared by the decoder tests.
#pragma once

#include <irdecode/uir.h>

#include <array>
#include <cstdint>
#include <vector>

namespace irtest {

// What a parser wrote; bytes it did not touch keep the fill value.
struct decoded {
    int count = 0;
    std::array<uint8_t, 32> out{};
};

constexpr uint8_t untouched = 0xee;

inline decoded run(uir_decode_fn fn, const std::vector<uint32_t> &record)
{
    decoded d;
    d.out.fill(untouched);
    d.count = fn(record.data(), d.out.data());
    return d;
}

inline std::vector<uint8_t> bytes(const decoded &d, size_t n)
{
    return {d.out.begin(), d.out.begin() + ptrdiff_t(n)};
}

inline std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

} // namespace irtest
