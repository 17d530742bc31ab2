// The "CHK" pass over the firmware file: byte sums and DSA signature.
#pragma once

#include <cstdint>

extern "C" {
int fw_verify_file(void);
void fw_checksum_block(const unsigned char* data, int length, uint32_t* sum);
}
