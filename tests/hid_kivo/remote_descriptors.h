// Report descriptors of the Kivo wireless remote, item by item: the first
// layout, version 1.1 (the same items less a repeated Report Size, so that
// the consumer range sits two bytes earlier), and the forms the driver's
// fix-up turns them into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo_test {

using Bytes = std::vector<std::uint8_t>;

// Keyboard, system control and consumer control; the consumer range ends
// at usage 0x023c (bytes 81 to 83) and so does its logical range (86-88).
inline const Bytes kLayoutA = {
    0x05, 0x01,        // 0   Usage Page (Generic Desktop)
    0x09, 0x06,        // 2   Usage (Keyboard)
    0xa1, 0x01,        // 4   Collection (Application)
    0x85, 0x01,        // 6     Report ID (1)
    0x05, 0x07,        // 8     Usage Page (Keyboard/Keypad)
    0x19, 0xe0,        // 10    Usage Minimum (Left Control)
    0x29, 0xe7,        // 12    Usage Maximum (Right GUI)
    0x15, 0x00,        // 14    Logical Minimum (0)
    0x25, 0x01,        // 16    Logical Maximum (1)
    0x75, 0x01,        // 18    Report Size (1)
    0x95, 0x08,        // 20    Report Count (8)
    0x81, 0x02,        // 22    Input (Data,Var,Abs): modifier keys
    0x95, 0x01,        // 24    Report Count (1)
    0x75, 0x08,        // 26    Report Size (8)
    0x81, 0x01,        // 28    Input (Const): reserved byte
    0x95, 0x05,        // 30    Report Count (5)
    0x75, 0x08,        // 32    Report Size (8)  <- not in version 1.1
    0x15, 0x00,        // 34    Logical Minimum (0)
    0x26, 0xff, 0x00,  // 36    Logical Maximum (255)
    0x19, 0x00,        // 39    Usage Minimum (0)
    0x29, 0xff,        // 41    Usage Maximum (255)
    0x81, 0x00,        // 43    Input (Data,Array,Abs): key array
    0xc0,              // 45  End Collection
    0x05, 0x01,        // 46  Usage Page (Generic Desktop)
    0x09, 0x80,        // 48  Usage (System Control)
    0xa1, 0x01,        // 50  Collection (Application)
    0x85, 0x02,        // 52    Report ID (2)
    0x19, 0x81,        // 54    Usage Minimum (System Power Down)
    0x29, 0x83,        // 56    Usage Maximum (System Wake Up)
    0x25, 0x01,        // 58    Logical Maximum (1)
    0x75, 0x01,        // 60    Report Size (1)
    0x95, 0x03,        // 62    Report Count (3)
    0x81, 0x02,        // 64    Input (Data,Var,Abs)
    0x95, 0x05,        // 66    Report Count (5)
    0x81, 0x01,        // 68    Input (Const): padding
    0xc0,              // 70  End Collection
    0x05, 0x0c,        // 71  Usage Page (Consumer)
    0x09, 0x01,        // 73  Usage (Consumer Control)
    0xa1, 0x01,        // 75  Collection (Application)
    0x85, 0x03,        // 77    Report ID (3)
    0x19, 0x00,        // 79    Usage Minimum (0)
    0x2a, 0x3c, 0x02,  // 81    Usage Maximum (0x023c)
    0x15, 0x00,        // 84    Logical Minimum (0)
    0x26, 0x3c, 0x02,  // 86    Logical Maximum (0x023c)
    0x75, 0x10,        // 89    Report Size (16)
    0x95, 0x01,        // 91    Report Count (1)
    0x81, 0x00,        // 93    Input (Data,Array,Abs): one consumer usage
    0xc0,              // 95  End Collection
};

constexpr std::size_t kUsageMaxA = 81, kLogicalMaxA = 86;
constexpr std::size_t kRemovedInB = 32;  // Report Size (8), two bytes
constexpr std::size_t kUsageMaxB = kUsageMaxA - 2, kLogicalMaxB = kLogicalMaxA - 2;

inline Bytes without(Bytes b, std::size_t at, std::size_t n) {
  b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
  return b;
}

inline Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

// Usage Maximum (0x0400) and Logical Maximum (0x0400) in place of 0x023c.
inline Bytes widened(Bytes b, std::size_t usage_max) {
  b[usage_max + 1] = 0x00;
  b[usage_max + 2] = 0x04;
  b[usage_max + 6] = 0x00;
  b[usage_max + 7] = 0x04;
  return b;
}

inline const Bytes kLayoutB = without(kLayoutA, kRemovedInB, 2);
inline const Bytes kFixedA = widened(kLayoutA, kUsageMaxA);
inline const Bytes kFixedB = widened(kLayoutB, kUsageMaxB);

}  // namespace kivo_test
