// The hid_kivo module through the HID core: binding by bus, vendor and
// product, the two descriptor fix-ups and the failure line, the remote's
// keys against the system's own input event codes, module life.
#include <gtest/gtest.h>

// The system's (Debian linux-libc-dev) numbers, not the stand-in's:
// linux/input.h brings linux/input-event-codes.h and the bus numbers.
#include <linux/input-event-codes.h>
#include <linux/input.h>

#include <algorithm>
#include <set>
#include <string>

#include "ksim.h"
#include "ksim_hid.h"
#include "remote_descriptors.h"

using namespace kivo_test;
using ksim::hid::Mapped;

namespace {

constexpr int kENOMEM = 12, kEBUSY = 16, kEINVAL = 22, kENODEV = 19;
constexpr std::uint16_t kBusUsb = BUS_USB, kBusBluetooth = BUS_BLUETOOTH;
constexpr std::uint32_t kVendor = 0x1997, kProduct = 0x0409;
constexpr std::uint32_t kConsumer = 0x000c0000;

const char* const kFixLine = "<6>kivo-wireless 0003:1997:0409.0001: fixing up Kivo Wireless report descriptor\n";
const char* const kFixLineV11 =
    "<6>kivo-wireless 0003:1997:0409.0001: fixing up Kivo Wireless report descriptor v1.1\n";

// The remote's consumer usages and the keys the driver gives them.
struct Key {
  std::uint16_t usage;
  unsigned code;
};
constexpr Key kKeys[] = {
    {0x001, KEY_FAVORITES}, {0x301, KEY_FAVORITES}, {0x002, KEY_MODE},   {0x302, KEY_MODE},
    {0x003, KEY_SETUP},     {0x303, KEY_SETUP},     {0x004, KEY_YELLOW}, {0x304, KEY_YELLOW},
    {0x005, KEY_RED},       {0x305, KEY_RED},       {0x006, KEY_GREEN},  {0x306, KEY_GREEN},
    {0x007, KEY_MENU},      {0x307, KEY_MENU},      {0x008, KEY_ZOOM},   {0x1b7, KEY_ZOOM},
    {0x00a, KEY_SUBTITLE},  {0x30a, KEY_SUBTITLE},  {0x00b, KEY_BLUE},   {0x30b, KEY_BLUE},
    {0x023, KEY_DATABASE},  {0x026, KEY_SLOW},      {0x0bf, KEY_SLOW},   {0x030, KEY_POWER},
    {0x0cd, KEY_PLAYPAUSE}, {0x0f5, KEY_STOP},      {0x183, KEY_AUDIO},  {0x1c2, KEY_INFO},
    {0x308, KEY_DOCUMENTS},
};

class Remote : public ::testing::Test {
 protected:
  void SetUp() override { ksim::reset(); }
  void TearDown() override {
    if (mod.handle) ksim::unload(mod);
  }

  long load() { return ksim::load(HID_KIVO_MODULE, {}, mod); }

  // Plugs the remote (or another device) in: the core's probe result.
  long plug(const Bytes& rdesc, std::uint32_t product = kProduct, std::uint16_t bus = kBusUsb,
            std::uint32_t vendor = kVendor) {
    return ksim::hid::add_device({bus, vendor, product, "Kivo Wireless remote", rdesc}, &id);
  }

  std::vector<ksim::hid::Usage> consumer_mappings() const {
    std::vector<ksim::hid::Usage> out;
    for (const auto& u : ksim::hid::mappings(id))
      if ((u.hid & 0xffff0000) == kConsumer) out.push_back(u);
    return out;
  }

  ksim::Loaded mod;
  int id = -1;
};

TEST_F(Remote, ModuleRegistersItsDriverUnderItsModuleNameAndLeavesOnUnload) {
  ASSERT_EQ(load(), 0);
  std::string mod_name;
  ASSERT_TRUE(ksim::hid::driver_registered("kivo-wireless", &mod_name));
  EXPECT_EQ(mod_name, "hid_kivo");

  ASSERT_EQ(plug(kLayoutA), 0);
  EXPECT_EQ(ksim::hid::bound_driver(id), "kivo-wireless");
  EXPECT_TRUE(ksim::hid::input_registered(id));

  ASSERT_EQ(ksim::unload(mod), 0);
  EXPECT_FALSE(ksim::hid::driver_registered("kivo-wireless"));
  EXPECT_EQ(ksim::hid::bound_driver(id), "");
  EXPECT_FALSE(ksim::hid::input_registered(id));

  // Loaded again, the driver takes the remote that is still plugged in,
  // and fixes a fresh copy of its descriptor.
  ksim::clear_log();
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(ksim::hid::bound_driver(id), "kivo-wireless");
  EXPECT_EQ(ksim::hid::descriptor(id), kFixedA);
  EXPECT_EQ(ksim::log(), kFixLine);
}

TEST_F(Remote, RegistrationFailureIsTheModulesLoadResultUnchanged) {
  for (int err : {-kENOMEM, -kEBUSY, -kEINVAL, -kENODEV}) {
    ksim::reset();
    ksim::hid::fail_register_driver(err);
    EXPECT_EQ(load(), err);
    EXPECT_EQ(mod.handle, nullptr);
    EXPECT_FALSE(ksim::hid::driver_registered("kivo-wireless"));
  }
}

TEST_F(Remote, DriverTakesOnlyTheRemoteOnUsb) {
  ASSERT_EQ(load(), 0);
  struct Other {
    std::uint16_t bus;
    std::uint32_t vendor, product;
  };
  for (Other o : {Other{kBusBluetooth, kVendor, kProduct}, Other{kBusUsb, kVendor, kProduct + 1},
                  Other{kBusUsb, kVendor + 1, kProduct}, Other{kBusUsb, 0x0409, 0x1997}}) {
    ksim::clear_log();
    EXPECT_EQ(plug(kLayoutA, o.product, o.bus, o.vendor), 0);
    EXPECT_EQ(ksim::hid::bound_driver(id), "") << o.bus << " " << o.vendor << " " << o.product;
    EXPECT_TRUE(ksim::hid::descriptor(id).empty());  // never parsed: no fix-up ran
    EXPECT_EQ(ksim::log(), "");
  }
  EXPECT_EQ(plug(kLayoutA), 0);
  EXPECT_EQ(ksim::hid::bound_driver(id), "kivo-wireless");
  EXPECT_EQ(ksim::hid::device_name(id), "0003:1997:0409.0005");
}

// ---- the report descriptor fix-up

struct FixupCase {
  const char* what;
  Bytes wire;
  Bytes fixed;
  long probe;  // the core parses what the driver leaves
  std::string first_log_line;
};

void PrintTo(const FixupCase& c, std::ostream* os) { *os << c.what; }

class Fixup : public Remote, public ::testing::WithParamInterface<FixupCase> {};

TEST_P(Fixup, ChangesExactlyTheNamedBytesAndSaysSo) {
  const FixupCase& c = GetParam();
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(plug(c.wire), c.probe);
  EXPECT_EQ(ksim::hid::descriptor(id), c.fixed);
  auto lines = ksim::log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0] + "\n", c.first_log_line);
}

const Bytes kStillNarrow88 = prefix(kLayoutA, 88);  // 2a 3c 02 at 81, one byte short
const Bytes kAlreadyWide = kFixedA;

INSTANTIATE_TEST_SUITE_P(
    Layouts, Fixup,
    ::testing::Values(
        FixupCase{"layout A", kLayoutA, kFixedA, 0, kFixLine},
        FixupCase{"version 1.1", kLayoutB, kFixedB, 0, kFixLineV11},
        // The shortest descriptors each fix takes: fixed, then refused by
        // the parser as unbalanced (their collection is cut off).
        FixupCase{"A at 89 bytes", prefix(kLayoutA, 89), prefix(kFixedA, 89), -kEINVAL, kFixLine},
        FixupCase{"B at 88 bytes", prefix(kLayoutB, 88), prefix(kFixedB, 88), -kEINVAL, kFixLineV11},
        // Neither layout: unchanged, with the bytes of the range that exist.
        FixupCase{"A at 88 bytes", kStillNarrow88, kStillNarrow88, -kEINVAL,
                  "<6>Fix Kivo Wireless failed 88 2a 3c 02 3c\n"},
        FixupCase{"already wide", kAlreadyWide, kAlreadyWide, 0, "<6>Fix Kivo Wireless failed 96 2a 00 04 00 04\n"},
        FixupCase{"B at 87 bytes", prefix(kLayoutB, 87), prefix(kLayoutB, 87), -kEINVAL,
                  "<6>Fix Kivo Wireless failed 87 02 15 00\n"},
        FixupCase{"ends inside the range", prefix(kLayoutA, 82), prefix(kLayoutA, 82), -kEINVAL,
                  "<6>Fix Kivo Wireless failed 82 2a\n"},
        FixupCase{"keyboard only", prefix(kLayoutA, 46), prefix(kLayoutA, 46), 0, "<6>Fix Kivo Wireless failed 46\n"},
        FixupCase{"empty", Bytes{}, Bytes{}, -kEINVAL, "<6>Fix Kivo Wireless failed 0\n"}),
    [](const auto& info) {
      std::string n = info.param.what;
      std::replace_if(
          n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return n;
    });

TEST_F(Remote, FixedDescriptorsParseWithTheConsumerRangeUpTo0x400) {
  ASSERT_EQ(load(), 0);
  for (const Bytes* wire : {&kLayoutA, &kLayoutB}) {
    ASSERT_EQ(plug(*wire), 0);
    auto fields = ksim::hid::fields(id);
    // modifiers, key array, system control, consumer: padding has no field
    ASSERT_EQ(fields.size(), 4u);
    const auto& consumer = fields[3];
    EXPECT_EQ(consumer.report_id, 3u);
    EXPECT_EQ(consumer.application, kConsumer | 0x01);
    EXPECT_EQ(consumer.logical_min, 0);
    EXPECT_EQ(consumer.logical_max, 0x400);
    ASSERT_EQ(consumer.usages.size(), 0x401u);
    for (std::uint32_t u = 0; u <= 0x400; ++u) ASSERT_EQ(consumer.usages[u], kConsumer | u);
    ASSERT_EQ(ksim::hid::remove_device(id), 0);
  }
}

TEST_F(Remote, FailedFixLeavesTheCoreTheNarrowRange) {
  ASSERT_EQ(load(), 0);
  // A descriptor with the range elsewhere: parsed as it came.
  Bytes moved = kLayoutA;
  moved.insert(moved.begin() + 71, {0x05, 0x0c});  // a second Usage Page (Consumer)
  ASSERT_EQ(plug(moved), 0);
  EXPECT_EQ(ksim::hid::descriptor(id), moved);
  auto fields = ksim::hid::fields(id);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[3].usages.size(), 0x23du);
  EXPECT_EQ(fields[3].logical_max, 0x23c);
  EXPECT_FALSE(ksim::hid::has_code(id, EV_KEY, KEY_DOCUMENTS));  // usage 0x308 is outside
  EXPECT_TRUE(ksim::hid::has_code(id, EV_KEY, KEY_POWER));
}

// ---- the key mapping

TEST_F(Remote, EveryTableUsageMapsToItsKeyAndEveryOtherIsLeftToTheCore) {
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(plug(kLayoutA), 0);
  auto consumer = consumer_mappings();
  ASSERT_EQ(consumer.size(), 0x401u);

  std::set<unsigned> keys;
  for (const Key& k : kKeys) {
    const auto& u = consumer[k.usage];
    ASSERT_EQ(u.hid, kConsumer | k.usage);
    EXPECT_EQ(u.by, Mapped::driver) << std::hex << k.usage;
    EXPECT_EQ(u.type, unsigned(EV_KEY)) << std::hex << k.usage;
    // Usages that share a key keep it: the driver frees the code first.
    EXPECT_EQ(u.code, k.code) << std::hex << k.usage;
    EXPECT_EQ(u.max, KEY_MAX) << std::hex << k.usage;
    keys.insert(k.code);
  }
  EXPECT_EQ(keys.size(), 18u);

  std::size_t to_core = 0;
  for (const auto& u : consumer) {
    bool in_table =
        std::any_of(std::begin(kKeys), std::end(kKeys), [&](const Key& k) { return (kConsumer | k.usage) == u.hid; });
    if (in_table) continue;
    EXPECT_EQ(u.by, Mapped::core) << std::hex << u.hid;
    EXPECT_EQ(u.type, 0u);
    ++to_core;
  }
  EXPECT_EQ(to_core, 0x401u - 29);

  // The bits the core set through the array the driver returned.
  auto offered = ksim::hid::codes(id, EV_KEY);
  EXPECT_EQ(std::set<unsigned>(offered.begin(), offered.end()), keys);
  EXPECT_TRUE(ksim::hid::has_event_type(id, EV_KEY));
  EXPECT_TRUE(ksim::hid::has_event_type(id, EV_SYN));
}

TEST_F(Remote, OtherPagesGoToTheCore) {
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(plug(kLayoutA), 0);
  std::size_t seen = 0;
  for (const auto& u : ksim::hid::mappings(id)) {
    if ((u.hid & 0xffff0000) == kConsumer) continue;
    EXPECT_EQ(u.by, Mapped::core) << std::hex << u.hid;
    ++seen;
  }
  // 8 modifiers, 256 array usages, 3 system controls
  EXPECT_EQ(seen, 8u + 256u + 3u);
}

TEST_F(Remote, UsagesAreTakenByTheirOwnPage) {
  ASSERT_EQ(load(), 0);
  const Bytes rdesc = {
      0x05, 0x01,                    // Usage Page (Generic Desktop)
      0x09, 0x06,                    // Usage (Keyboard)
      0xa1, 0x01,                    // Collection (Application)
      0x0b, 0x30, 0x00, 0x0c, 0x00,  //   Usage (Consumer Power), with its page
      0x0b, 0x31, 0x00, 0x0c, 0x00,  //   Usage (Consumer Reset), with its page
      0x0b, 0x30, 0x00, 0x09, 0x00,  //   Usage (Button 48), with its page
      0x09, 0x30,                    //   Usage (Generic Desktop X)
      0x15, 0x00,                    //   Logical Minimum (0)
      0x25, 0x01,                    //   Logical Maximum (1)
      0x75, 0x01,                    //   Report Size (1)
      0x95, 0x04,                    //   Report Count (4)
      0x81, 0x02,                    //   Input (Data,Var,Abs)
      0x95, 0x04,                    //   Report Count (4)
      0x81, 0x01,                    //   Input (Const)
      0xc0,                          // End Collection
  };
  ASSERT_EQ(plug(rdesc), 0);
  auto m = ksim::hid::mappings(id);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].hid, 0x000c0030u);
  EXPECT_EQ(m[0].by, Mapped::driver);
  EXPECT_EQ(m[0].code, unsigned(KEY_POWER));
  EXPECT_EQ(m[1].hid, 0x000c0031u);
  EXPECT_EQ(m[1].by, Mapped::core);
  EXPECT_EQ(m[2].hid, 0x00090030u);
  EXPECT_EQ(m[2].by, Mapped::core);
  EXPECT_EQ(m[3].hid, 0x00010030u);
  EXPECT_EQ(m[3].by, Mapped::core);
  EXPECT_EQ(ksim::hid::codes(id, EV_KEY), std::vector<unsigned>{KEY_POWER});
}

}  // namespace
