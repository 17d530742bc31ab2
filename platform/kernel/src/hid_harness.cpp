// The harness's side of the HID core stand-in: plugging devices in as
// system calls of the kernel, and reading back what the core holds.
#include "ksim_hid.h"

#include "hid_glue.h"
#include "ksim.h"
#include "ksim_syscall.h"

namespace ksim::hid {

namespace {
// Exclusive bounds for the scan in codes(): type 1 is probed for codes 0 to 0x2ff, other types for
// 0 to 0x3f, so a higher code is not listed.
constexpr unsigned kKeyCount = 0x300, kOtherCount = 0x40;
}

long add_device(const DeviceSpec& spec, int* id) {
  // s only borrows the name and descriptor bytes; spec keeps owning them.
  ksim_hid_device_spec s{spec.bus,          spec.vendor,       spec.product,
                         spec.name.c_str(), spec.rdesc.data(), unsigned(spec.rdesc.size())};
  return detail::in_syscall([&] { return ksim_hid_add_device(&s, id); });
}

long remove_device(int id) {
  return detail::in_syscall([&] { return ksim_hid_remove_device(id); });
}

long parse(std::span<const std::uint8_t> rdesc, int* id) {
  return detail::in_syscall([&] { return ksim_hid_parse_only(rdesc.data(), unsigned(rdesc.size()), id); });
}

std::string bound_driver(int id) {
  const char* n = ksim_hid_bound_driver(id);
  // A std::string must not be built from a null pointer, so null becomes an empty string.
  return n ? n : "";
}

std::string device_name(int id) {
  const char* n = ksim_hid_device_name(id);
  return n ? n : "";
}

std::vector<std::uint8_t> descriptor(int id) {
  unsigned size = 0;
  const unsigned char* d = ksim_hid_descriptor(id, &size);
  return d ? std::vector<std::uint8_t>(d, d + size) : std::vector<std::uint8_t>{};
}

std::vector<Field> fields(int id) {
  std::vector<Field> out;
  ksim_hid_field_view v;
  // No count is asked for: the first n that gives 0 ends the loop, and v is read only after a
  // nonzero return.
  for (unsigned n = 0; ksim_hid_field_at(id, n, &v); ++n) {
    Field f{
        v.report_type,     v.report_id,       v.index,       v.flags, v.report_offset, v.report_size, v.report_count,
        v.logical_minimum, v.logical_maximum, v.application, {}};
    // The view holds just the number of usages; each one is fetched by the field's position n and
    // its own index i.
    for (unsigned i = 0; i < v.maxusage; ++i) f.usages.push_back(ksim_hid_field_usage(id, n, i));
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<Usage> mappings(int id) {
  std::vector<Usage> out;
  for (unsigned n = 0, count = ksim_hid_map_count(id); n < count; ++n) {
    const ksim_hid_map* m = ksim_hid_map_at(id, n);
    // The number in how is cast unchanged, so the values of Mapped have to match enum
    // ksim_hid_how.
    out.push_back({m->report_type, m->report_id, m->field, m->index, m->hid, Mapped(m->how), m->type, m->code, m->max});
  }
  return out;
}

bool input_registered(int id) { return ksim_hid_input_registered(id); }
// ~0u in place of a code asks about the event type itself.
bool has_event_type(int id, unsigned type) { return ksim_hid_input_bit(id, type, ~0u); }
bool has_code(int id, unsigned type, unsigned code) { return ksim_hid_input_bit(id, type, code); }

std::vector<unsigned> codes(int id, unsigned type) {
  std::vector<unsigned> out;
  unsigned count = type == 1 ? kKeyCount : kOtherCount;  // EV_KEY has the long array
  for (unsigned c = 0; c < count; ++c)
    if (ksim_hid_input_bit(id, type, c)) out.push_back(c);
  return out;
}

bool driver_registered(const std::string& name, std::string* mod_name) {
  const char* m = nullptr;
  if (!ksim_hid_driver_registered(name.c_str(), &m)) return false;
  // mod_name is optional and is written only when the driver was found.
  if (mod_name) *mod_name = m ? m : "";
  return true;
}

void fail_register_driver(int err) { ksim_hid_fail_register(err); }

}  // namespace ksim::hid
