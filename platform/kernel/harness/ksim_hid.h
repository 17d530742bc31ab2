// Test-side control of the HID core stand-in: devices as the USB
// transport would find them, the parser on its own, and what the core and
// its drivers made of a device (bound driver, fixed descriptor, fields,
// the input mapping of every usage, the input device's capability bits).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ksim::hid {

struct DeviceSpec {
  std::uint16_t bus = 0;
  std::uint32_t vendor = 0, product = 0;
  std::string name;
  std::vector<std::uint8_t> rdesc;  // what the device sends
};

enum class Mapped { driver = 1, core = 2, ignored = 3 };

struct Usage {
  unsigned report_type, report_id, field, index;
  std::uint32_t hid;
  Mapped by;
  unsigned type, code;
  int max;  // the largest code the driver returned (driver mappings)
};

struct Field {
  unsigned report_type, report_id, index, flags;
  unsigned offset, size, count;  // bits from the report's start, bits a value, values
  std::int32_t logical_min, logical_max;
  std::uint32_t application;
  std::vector<std::uint32_t> usages;
};

// Plugs a device in: the result of the probe of the driver that matched
// (0 also when no registered driver matches); id names it from then on.
long add_device(const DeviceSpec& spec, int* id);
long remove_device(int id);

// The parser alone, as if no driver had claimed the device: 0 or -1.
long parse(std::span<const std::uint8_t> rdesc, int* id);

std::string bound_driver(int id);  // "" when unbound
std::string device_name(int id);   // bus:vendor:product.sequence
// The descriptor as the transport passed it to the core in the last
// parse, after the driver's fix-up (empty before any parse).
std::vector<std::uint8_t> descriptor(int id);
std::vector<Field> fields(int id);
std::vector<Usage> mappings(int id);

// The device's input: registered, and its capability bits.
bool input_registered(int id);
bool has_event_type(int id, unsigned type);
bool has_code(int id, unsigned type, unsigned code);
std::vector<unsigned> codes(int id, unsigned type);  // every code offered, ascending

// Drivers on the bus: registered under the module name given, or not.
bool driver_registered(const std::string& name, std::string* mod_name = nullptr);
void fail_register_driver(int err);  // the next registration returns err

}  // namespace ksim::hid
