// The wake-up setting entries: the number syntax their writers share,
// what each stores and reads back, the key tables, and writes that are
// long, faulty or stop short of what lies in the caller's memory.
#include "clkpower_module.h"

using namespace clkpower_module;

namespace {

class Settings : public Module {
 protected:
  void SetUp() override {
    Module::SetUp();
    load_ok();
  }
};

// What a single-value writer stores, read back through gpio_pins ("0x%lx").
TEST_F(Settings, ASingleValueIsTheFirstNumberInDecimalOrHex) {
  struct Case {
    const char* text;
    const char* reads;  // after a preset 0x77
  } cases[] = {
      {"0x1A", "0x1a\n"},
      {"0X1a", "0x1a\n"},
      {"26", "0x1a\n"},
      {"0x", "No GPIO pin(s) defined.\n"},
      {"0xg5", "No GPIO pin(s) defined.\n"},
      {"12abc 34", "0xc\n"},
      {"0x123456789", "0x23456789\n"},
      {"4294967296", "No GPIO pin(s) defined.\n"},
      {"4294967295", "0xffffffff\n"},
      {"-5", "0x5\n"},
      {"x12", "0xc\n"},
      {"  007\n", "0x7\n"},
      {"0012", "0xc\n"},  // a leading 0 alone is no octal prefix
      {"\n", "0x77\n"},
      {"", "0x77\n"},
      {"none", "0x77\n"},
      {"0", "No GPIO pin(s) defined.\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(echo("gpio_pins", "0x77"), 4);
    EXPECT_EQ(echo("gpio_pins", c.text), long(std::strlen(c.text))) << '"' << c.text << '"';
    EXPECT_EQ(cat("gpio_pins"), c.reads) << '"' << c.text << '"';
  }
}

TEST_F(Settings, EachEntryReadsBackItsValue) {
  struct Case {
    const char* entry;
    const char* text;
    const char* reads;
  } cases[] = {
      {"cec_addr", "0x1000", "0x1000\n"},
      {"cec_addr", "0", "No CEC address defined.\n"},
      {"cec_logical_addr", "4", "0x4\n"},
      {"cec_logical_addr", "0", "0x0\n"},
      {"cec_logical_addr", "15", "No CEC address defined.\n"},
      {"cec_logical_addr", "16", "0x10\n"},
      {"gpio_pins", "0x30001", "0x30001\n"},
      {"timer", "10", "10 seconds\n"},
      {"timer", "\n", "10 seconds\n"},
      {"timer", "0", "No timer defined.\n"},
      {"timer", "2147483647", "2147483647 seconds\n"},
      {"timer", "4294967295", "-1 seconds\n"},  // printed as the box's 32-bit long
      {"reboot", "0", "resume after wakeup\n"},
      {"reboot", "7", "reboot after wakeup\n"},
      {"reboot", "yes", "reboot after wakeup\n"},
      {"reboot", "0x0", "resume after wakeup\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(echo(c.entry, c.text), long(std::strlen(c.text))) << c.entry << " \"" << c.text << '"';
    EXPECT_EQ(cat(c.entry), c.reads) << c.entry << " \"" << c.text << '"';
  }
}

TEST_F(Settings, AKeyTableHoldsEveryNumberUpTo32) {
  struct Case {
    const char* text;
    const char* reads;
  } cases[] = {
      {"0x10,0x20;30", "0x10 0x20 0x1e \n"},
      {"12abc 34", "0xc 0x22 \n"},
      {"0xg5", "0x5 \n"},  // 0, then 5
      {"0xf708fb04\n", "0xf708fb04 \n"},
      {"0 0 7", "0x7 \n"},  // zero words are not listed
      {"0", "No FIP key defined.\n"},
      {"   \n", "No FIP key defined.\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(echo("fip_table", "1 2 3 4"), 7);
    EXPECT_EQ(echo("fip_table", c.text), long(std::strlen(c.text))) << '"' << c.text << '"';
    EXPECT_EQ(cat("fip_table"), c.reads) << '"' << c.text << '"';
  }
  std::string forty, first32;
  for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + " ";
  for (int i = 1; i <= 32; ++i)
    first32 += "0x" + [](int v) {
      char b[16];
      std::snprintf(b, sizeof b, "%x", v);
      return std::string(b);
    }(i) + " ";
  EXPECT_EQ(echo("ir_table", forty), long(forty.size()));
  EXPECT_EQ(cat("ir_table"), first32 + "\n");
  EXPECT_EQ(cat("fip_table"), "No FIP key defined.\n") << "the tables are separate";
}

// 32 keys written in one go in the longest 0x form, one separator each.
TEST_F(Settings, ThirtyTwoFullKeysFitInOneWrite) {
  std::string text, reads;
  for (int i = 0; i < 32; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", 0xf0000000u | unsigned(i + 1) * 0x01010101u);
    text += key;
    text += i == 31 ? "\n" : ",";
    std::snprintf(key, sizeof key, "0x%x ", 0xf0000000u | unsigned(i + 1) * 0x01010101u);
    reads += key;
  }
  ASSERT_EQ(text.size(), 352u);
  EXPECT_EQ(echo("ir_table", text), 352);
  EXPECT_EQ(cat("ir_table"), reads + "\n");
  EXPECT_EQ(dd("ir_table"), reads + "\n");
}

// What lies past the written count in the caller's memory is never parsed,
// and a write far longer than the writer's buffer is taken without reading
// or writing past it (the sanitizer build checks the second).
TEST_F(Settings, OnlyTheWrittenBytesAreParsedAndLongWritesAreBounded) {
  uaddr buf = ksim::user_alloc(16);
  std::memcpy(ksim::user_mem(buf, 8), "12345678", 8);
  EXPECT_EQ(ksim::proc::write(kDir + "timer", buf, 2), 2);
  EXPECT_EQ(cat("timer"), "12 seconds\n");
  EXPECT_EQ(ksim::proc::write(kDir + "fip_table", buf, 3), 3);
  EXPECT_EQ(cat("fip_table"), "0x7b \n");

  std::string huge = std::string(5000, ' ') + "77";
  EXPECT_EQ(echo("timer", huge), 5002) << "the count, also for text past the buffer";
  EXPECT_EQ(cat("timer"), "12 seconds\n");
  std::string many;
  while (many.size() < 8000) many += "0x1234 ";
  EXPECT_EQ(echo("ir_table", many), long(many.size()));
  std::string reads;
  for (int i = 0; i < 32; ++i) reads += "0x1234 ";
  EXPECT_EQ(cat("ir_table"), reads + "\n");
}

TEST_F(Settings, AFailedCopyKeepsTheTable) {
  ASSERT_EQ(echo("ir_table", "0x10 0x20"), 9);
  uaddr buf = ksim::user_alloc(32);
  std::memcpy(ksim::user_mem(buf, 6), "0x30 5", 6);
  ksim::user_fault(buf + 3, buf + 32);
  EXPECT_EQ(ksim::proc::write(kDir + "ir_table", buf, 6), -EFAULT);
  EXPECT_EQ(cat("ir_table"), "0x10 0x20 \n");
  EXPECT_EQ(ksim::proc::write(kDir + "timer", buf, 6), -EFAULT);
  EXPECT_EQ(cat("timer"), "No timer defined.\n");
}

}  // namespace
