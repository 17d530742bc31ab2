// The IR receivers behind /dev/uir0 and /dev/uir1. Each read returns one
// pulse record whole (a datagram: a shorter buffer gets the record's first
// bytes, the rest is dropped); select and poll see a record as readable
// once its time has come; six requests get and set the driver's denoise
// time, time-out and "substract" value.
//
// Box files (names "uir0", "uir1"):
//   dev/uirN            present when the receiver exists; key value lines
//                       "denoise", "timeout", "substract" give the driver's
//                       values at first use
//   state/uirN.values   the driver's values after the last set request
//   state/uirN.script   what the receiver will see, one entry a line:
//                         [+MS] record TIME XTAL D0 D1 ...  a pulse record;
//                                    TIME in ms or "now" (the virtual clock)
//                         [+MS] raw HEX                     exactly these bytes
//                         [+MS] signal N                    the process gets
//                                    signal N (a person pressing ^C)
//                       +MS: the entry is due MS ms of virtual time after the
//                       previous one was taken (or after the open)
//   state/uirN.taken    how many entries earlier opens have taken
//   faults/uirN         ops: open, read, ioctl (target: the request's number
//                       0 to 5); effect: an errno name, or for read "short"
//                       (the first 8 bytes only) or "empty" (0 bytes)
//   log/uirN.log        "open", "read <bytes> bytes", "get <what> <value>",
//                       "set <what> <value>", "signal <n>", "close", faults
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace box {

struct uir_values {
  uint32_t denoise = 0x100;
  uint32_t timeout = 100;
  uint32_t substract = 0;
};

// Creates receiver N (0 or 1) with the driver's starting values.
bool uir_create(const std::string& box, int n, const uir_values& values = {});

// Appends entries to receiver N's script.
bool uir_feed(const std::string& box, int n, const std::vector<std::string>& entries);

// One scripted pulse record: TIME, XTAL and the durations.
std::string uir_record_entry(uint32_t time_ms, uint32_t xtal, const std::vector<uint32_t>& durations,
                             uint32_t delay_ms = 0);

uir_values uir_read_values(const std::string& box, int n);

}  // namespace box
