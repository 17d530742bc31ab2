// The HDMI-CEC responder: which received frames wake the box, which get
// an answer and how it is packed, and the transmitter's results.
#include <optional>

#include "standby_fixture.hpp"

namespace standby_test {
namespace {

constexpr uint32_t kStatus = 0x11804, kPrescaler = 0x1180C, kTime = 0x11810, kTxHeader = 0x1183C, kTxData = 0x11840,
                   kRx = 0x11860;
// Flags of the status word. The responder acknowledges one by writing the same bit back. The
// transmitter's result sits between them and the low bits, from bit 24 up.
constexpr uint32_t kRxFrame = 1u << 28, kTxDone = 1u << 29, kRxExtra = 1u << 30, kAcked = 1u << 31;
// The time register counts at half this rate, 9 MHz, so the expected values are 9000 per
// millisecond.
constexpr uint32_t kSysclk = 18000000;
constexpr uint32_t kLa = 4;

// A frame as sent: the header byte, the bytes after it and the start command. The command's upper
// part is the length in bits, ten for each byte with the header counted: three bytes give 4 * 10 =
// 0x28, so 0x2801 with the start bit.
struct Frame {
  uint32_t header;
  std::vector<uint8_t> bytes;
  uint32_t command;
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
  os << std::hex << "header " << f.header << " cmd " << f.command << " bytes";
  // Widened because a uint8_t would print as a character.
  for (uint8_t b : f.bytes) os << ' ' << unsigned(b);
  return os;
}

class Cec : public Standby {
 protected:
  void SetUp() override {
    Standby::SetUp();
    chipsim::poke(kPrescaler, 1);  // as cec_poll_open leaves it
  }

  // One pass with the status word st (and a received frame when given).
  uint32_t pass(uint32_t st, uint32_t pa = 0x00000001) {
    chipsim::poke(kStatus, st);
    // Cleared right before the call, so sent, commands and times report the writes of this one
    // pass.
    chipsim::clear_log();
    return program->fn<CecPollFn>("binout_cec_poll")(pa, kLa, kSysclk);
  }
  // Lays a frame out as the receiver would and runs one pass on it. Two bytes share a word, the
  // first in the low half, and 0x100 above a byte marks the last one: {0x44, 0x40} becomes
  // 0x01400044. There is room for 16 bytes.
  uint32_t receive(uint32_t initiator, uint32_t destination, std::vector<uint8_t> bytes, uint32_t pa = 0x00000001,
                   uint32_t st_extra = 0) {
    std::array<uint32_t, 9> rx{};
    // A frame without bytes ends at its header, so the end mark goes here: 0x104 for a poll from 0
    // to 4.
    rx[0] = initiator << 4 | destination | (bytes.empty() ? 0x100 : 0);
    for (size_t k = 0; k < bytes.size(); ++k) {
      const unsigned shift = 16 * (k % 2);
      rx[1 + k / 2] |= uint32_t(bytes[k]) << shift | (k + 1 == bytes.size() ? 0x100u << shift : 0);
    }
    // All nine words are written, so nothing of an earlier, longer frame is left behind.
    for (size_t i = 0; i < rx.size(); ++i) chipsim::poke(kRx + 4 * uint32_t(i), rx[i]);
    return pass(kRxFrame | st_extra, pa);
  }

  // The frame this pass sent, from the register writes.
  std::optional<Frame> sent() const {
    std::optional<uint32_t> header, command;
    std::map<uint32_t, uint32_t> data;
    for (const chipsim::Access& a : chipsim::writes(0x11800, 0x11900)) {
      if (a.addr == kTxHeader) header = a.value;
      // Bit 0 starts a transmission. Acknowledgements go to the same register with that bit clear
      // and are not taken for one.
      if (a.addr == kStatus && (a.value & 1)) command = a.value;
      if (a.addr >= kTxData && a.addr < kTxData + 32) data[a.addr] = a.value;
    }
    if (!command) return std::nullopt;
    // A start without a header write gets all ones, which no expected frame has.
    Frame f{header.value_or(~0u), {}, *command};
    // The reverse of the length rule: 0x3201 holds 50 bits, five bytes with the header, so four
    // follow it.
    const uint32_t n = ((*command >> 8) / 10) - 1;
    for (uint32_t k = 0; k < n; ++k) f.bytes.push_back(uint8_t(data[kTxData + 4 * (k / 2)] >> (16 * (k % 2))));
    return f;
  }
  // Status writes of the last pass in order, acknowledgements and start commands alike.
  std::vector<uint32_t> commands() const {
    std::vector<uint32_t> v;
    for (const chipsim::Access& a : chipsim::writes(kStatus, kStatus + 4)) v.push_back(a.value);
    return v;
  }
  std::vector<uint32_t> times() const {
    std::vector<uint32_t> v;
    for (const chipsim::Access& a : chipsim::writes(kTime, kTime + 4)) v.push_back(a.value);
    return v;
  }
};

struct RuleCase {
  const char* what;
  uint32_t initiator, destination;
  std::vector<uint8_t> bytes;
  uint32_t pa;
  uint32_t result;
  std::optional<Frame> answer;
};

TEST_F(Cec, RuleTable) {
  // The refusal of opcode 0x44: from 4 to 0, opcode 0x00, then the refused opcode and a reason of
  // 1.
  const Frame abort_44{0x40, {0x00, 0x44, 0x01}, 0x2801};
  const RuleCase cases[] = {
      {"power key to me", 0, kLa, {0x44, 0x40}, 1, 0x10, {}},
      {"power key to another", 0, 5, {0x44, 0x40}, 1, 0, {}},
      {"another key to me", 0, kLa, {0x44, 0x41}, 1, 0, abort_44},
      {"play forward to me", 0, kLa, {0x41, 0x24}, 1, 0x10, {}},
      {"play forward from 15", 15, kLa, {0x41, 0x24}, 1, 0, Frame{0x4F, {0x00, 0x41, 0x01}, 0x2801}},
      {"play still to me", 0, kLa, {0x41, 0x25}, 1, 0, Frame{0x40, {0x00, 0x41, 0x01}, 0x2801}},
      {"stream path to me", 0, 15, {0x86, 0x10, 0x00}, 1, 0x10, {}},
      {"stream path elsewhere", 0, 15, {0x86, 0x20, 0x00}, 1, 0, {}},
      {"stream path not from the TV", 1, 15, {0x86, 0x10, 0x00}, 1, 0, {}},
      {"stream path addressed to me", 0, kLa, {0x86, 0x10, 0x00}, 1, 0, Frame{0x40, {0x00, 0x86, 0x01}, 0x2801}},
      {"routing change to me", 0, 15, {0x80, 0x10, 0x00, 0x21, 0x00}, 0x00000102, 0x10, {}},
      {"routing change elsewhere", 0, 15, {0x80, 0x10, 0x00, 0x22, 0x00}, 0x00000102, 0, {}},
      {"give physical address", 0, kLa, {0x83}, 1, 0, Frame{0x4F, {0x84, 0x10, 0x00, 0x04}, 0x3201}},
      {"give physical address 2.1.0.0", 0, kLa, {0x83}, 0x00000102, 0, Frame{0x4F, {0x84, 0x21, 0x00, 0x04}, 0x3201}},
      {"give physical address broadcast", 0, 15, {0x83}, 1, 0, {}},
      {"give power status", 0, kLa, {0x8F}, 1, 0, Frame{0x40, {0x90, 0x01}, 0x1E01}},
      {"give power status from 15", 15, kLa, {0x8F}, 1, 0, Frame{0x4F, {0x00, 0x8F, 0x01}, 0x2801}},
      {"give power status to another", 0, 5, {0x8F}, 1, 0, {}},
      {"polling frame", 0, kLa, {}, 1, 0, Frame{0x40, {0x00, 0x00, 0x01}, 0x2801}},
      {"feature abort to me", 0, kLa, {0x00, 0x44, 0x01}, 1, 0, Frame{0x40, {0x00, 0x00, 0x01}, 0x2801}},
      {"anything else broadcast", 0, 15, {0x36}, 1, 0, {}},
      {"anything else to another", 0, 3, {0x36}, 1, 0, {}},
  };
  for (const RuleCase& c : cases) {
    // Released first, because the assignment alone would build the new program while the old one
    // still exists.
    program.reset();
    program = std::make_unique<standby::Program>();  // fresh responder state
    chipsim::poke(kPrescaler, 1);
    // The transmitter is idle in all these passes, so the wake result and the answer both come
    // from the same pass.
    EXPECT_EQ(receive(c.initiator, c.destination, c.bytes, c.pa), c.result) << c.what;
    EXPECT_EQ(sent(), c.answer) << c.what;
  }
}

TEST_F(Cec, ReceivedFrameIsAcknowledged) {
  // The power key wakes the box without an answer, so no start command mixes with the
  // acknowledgements compared here.
  receive(0, kLa, {0x44, 0x40}, 1, kRxExtra);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{kRxFrame, kRxExtra}));
  receive(0, kLa, {0x44, 0x40});
  EXPECT_EQ(commands(), (std::vector<uint32_t>{kRxFrame}));
}

TEST_F(Cec, AnswerWaitsForAnIdleTransmitter) {
  EXPECT_EQ(receive(0, kLa, {0x8F}, 1, 0x1), 0u);  // transmitter busy
  EXPECT_FALSE(sent());
  pass(0x2);  // held: the time register is reprogrammed, nothing sent
  EXPECT_FALSE(sent());
  // 43.2 ms at 9 MHz.
  EXPECT_EQ(times(), (std::vector<uint32_t>{388800}));
  pass(0);
  EXPECT_EQ(sent(), (Frame{0x40, {0x90, 0x01}, 0x1E01}));
}

TEST_F(Cec, OneMessagePerPassPhysicalAddressFirst) {
  // Both requests arrive while the transmitter is busy, so both answers are pending at the next
  // idle pass. The later request is answered first.
  receive(0, kLa, {0x8F}, 1, 0x1);
  receive(0, kLa, {0x83}, 1, 0x1);
  pass(0);
  EXPECT_EQ(sent(), (Frame{0x4F, {0x84, 0x10, 0x00, 0x04}, 0x3201}));
  pass(0);
  EXPECT_EQ(sent(), (Frame{0x40, {0x90, 0x01}, 0x1E01}));
}

TEST_F(Cec, DeliveredAnswerEndsTheTransmission) {
  receive(0, kLa, {0x8F});
  ASSERT_TRUE(sent());
  pass(kTxDone | kAcked);  // result 0, acknowledged
  EXPECT_EQ(commands(), (std::vector<uint32_t>{kTxDone, kAcked}));
  EXPECT_EQ(times(), (std::vector<uint32_t>{183600}));  // 20.4 ms at 9 MHz
  // A finished answer must not stay pending: idle passes send nothing more.
  for (int i = 0; i < 3; ++i) {
    pass(0);
    EXPECT_FALSE(sent());
  }
}

// The retry counter starts at 0 and must not wrap: an error with no retry
// left ends the transmission instead of retrying for ever.
TEST_F(Cec, ErrorWithoutRetriesGivesUp) {
  receive(0, kLa, {0x8F});
  ASSERT_TRUE(sent());
  pass(kTxDone | 3u << 24);
  EXPECT_EQ(times(), (std::vector<uint32_t>{129600}));  // 14.4 ms
  EXPECT_FALSE(sent());
  // Idle passes would give a wrapped counter its chance to send again.
  for (int i = 0; i < 20; ++i) {
    pass(0);
    ASSERT_FALSE(sent()) << "pass " << i;
  }
}

// After a lost arbitration (result 7) the answer is sent again, five times
// at most, and each retry is the responder's own frame, not one received.
TEST_F(Cec, RetriesResendTheOwnFrameFiveTimes) {
  const Frame answer{0x40, {0x90, 0x01}, 0x1E01};
  receive(0, kLa, {0x8F});
  ASSERT_EQ(sent(), answer);
  pass(kTxDone | 7u << 24);
  // After a lost arbitration the first status write is bit 31, although the status word did not
  // carry it.
  EXPECT_EQ(commands().front(), kAcked);
  EXPECT_EQ(sent(), answer);
  // Starts at 1 for the retry just seen. Passes 0 to 3 bring it to 5, and pass 4 finds no retry
  // left.
  int resent = 1, gave_up_at = -1;
  for (int i = 0; i < 10; ++i) {
    if (i == 1) {
      // a frame for someone else arrives with the error result
      receive(0, 3, {0x36}, 1, kTxDone | 3u << 24);
    } else {
      pass(kTxDone | 3u << 24);
    }
    if (auto f = sent()) {
      EXPECT_EQ(*f, answer) << "retry " << resent;
      ++resent;
    }
    // Later matches overwrite earlier ones, so a final 4 also means that none of passes 5 to 9
    // gave up a second time.
    if (times() == std::vector<uint32_t>{129600}) gave_up_at = i;  // 14.4 ms: no retry left
  }
  EXPECT_EQ(resent, 5);
  EXPECT_EQ(gave_up_at, 4);
}

}  // namespace
}  // namespace standby_test
