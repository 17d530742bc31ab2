// Sizes of the firmware file format and of the flash it is written to.
#pragma once

inline constexpr int FW_BLOCK_SIZE = 131072;
inline constexpr int FW_HEADER_SIZE = 512;
// Only the header's text area is signed; the signature follows it.
inline constexpr int FW_HEADER_SIGNED_SIZE = 256;
inline constexpr int FW_SIGNATURE_MAX = 256;
