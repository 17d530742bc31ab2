// The decoder core against FIFOs standing in for the receiver devices: a
// record written in one piece is read back in one piece, and every device
// request fails as on a node without a driver.
#include "ir_encode.h"

#include <irdecode/uir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The errno that a request on fd gives here (qemu-user refuses requests it
// does not know with ENOSYS before any driver sees them).
int request_errno(int fd, unsigned long request) {
  errno = 0;
  ioctl(fd, request, 0UL);
  return errno;
}

class Core : public testing::Test {
 protected:
  std::string dir, dev0, dev1;
  int feed0 = -1, feed1 = -1;

  void SetUp() override {
    char tmpl[] = "/tmp/uircore.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    dev0 = dir + "/uir0";
    dev1 = dir + "/uir1";
    ASSERT_EQ(mkfifo(dev0.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dev1.c_str(), 0600), 0);
    // Read-write opens of a FIFO do not wait for a peer.
    feed0 = open(dev0.c_str(), O_RDWR);
    feed1 = open(dev1.c_str(), O_RDWR);
    ASSERT_GE(feed0, 0);
    ASSERT_GE(feed1, 0);
  }

  void TearDown() override {
    close_uir_core();
    close(feed0);
    close(feed1);
    unlink(dev0.c_str());
    unlink(dev1.c_str());
    rmdir(dir.c_str());
  }

  void open_both() {
    int id0 = -1, id1 = -1;
    ASSERT_EQ(open_uir_core(1, dev0.c_str(), &id0, 1, dev1.c_str(), &id1), 1);
    ASSERT_EQ(id0, 0);
    ASSERT_EQ(id1, 1);
  }

  static void feed(int fd, const void* data, size_t n) { ASSERT_EQ(write(fd, data, n), ssize_t(n)); }

  static void feed(int fd, const std::vector<uint32_t>& rec) { feed(fd, rec.data(), rec.size() * 4); }
};

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The descriptor other than `except` that refers to path.
int descriptor_of(const std::string& path, int except) {
  for (int fd = 0; fd < 4096; fd++) {
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (fd != except && readlink(proc.c_str(), link, sizeof link - 1) > 0 && path == link) return fd;
  }
  return -1;
}

// Comes to 0x10efef10: address 0x10, its complement 0xef, command 0xef, its complement 0x10, from
// the lowest byte up.
const uint32_t nec_code = irenc::nec_code(0x10, 0xef);

TEST_F(Core, OpenRules) {
  const std::string missing = dir + "/nothing";
  EXPECT_EQ(captured([&] { EXPECT_EQ(open_uir_core(1, missing.c_str(), nullptr, 1, missing.c_str(), nullptr), 0); }),
            "dev0_name and dev1_name are identical.\n");
  EXPECT_EQ(captured([&] { EXPECT_EQ(open_uir_core(1, nullptr, nullptr, 0, nullptr, nullptr), 0); }),
            "dev0_name NOT specified\n");
  EXPECT_EQ(captured([&] { EXPECT_EQ(open_uir_core(0, nullptr, nullptr, 1, nullptr, nullptr), 0); }),
            "dev1_name NOT specified\n");
  EXPECT_EQ(captured([&] { EXPECT_EQ(open_uir_core(1, missing.c_str(), nullptr, 0, nullptr, nullptr), 0); }),
            "error: opening " + missing + "\n");

  int id0 = -1, id1 = -1;
  EXPECT_EQ(open_uir_core(1, dev0.c_str(), &id0, 0, nullptr, &id1), 1);
  EXPECT_EQ(id0, 0);
  EXPECT_EQ(id1, 255);
  EXPECT_EQ(captured([&] { EXPECT_EQ(get_uir_scancode(unsigned(id1), nullptr), -1); }), "invalid UIR device\n");
  EXPECT_EQ(get_uir_scancode(1, nullptr), -1);  // not opened: no wait
}

TEST_F(Core, ClosedCoreFindsNoDevice) {
  EXPECT_EQ(get_uir_scancode(0, nullptr), -1);
  EXPECT_EQ(
      captured([] {
        uint32_t v = 0;
        EXPECT_EQ(do_uir_conf(0, 3, &v), -1);
      }),
      "fno = -1: UIR_IOCGETTIMEOUT failed, errno = " + std::to_string(request_errno(-1, UIR_IOCGETTIMEOUT)) + ".\n");
  open_both();
  close_uir_core();
  EXPECT_EQ(get_uir_scancode(0, nullptr), -1);
}

TEST_F(Core, NoRecordWithinOneSecond) {
  open_both();
  const time_t t0 = time(nullptr);
  EXPECT_EQ(get_uir_scancode(0, nullptr), 0);
  EXPECT_LE(time(nullptr) - t0, 3);
}

TEST_F(Core, FrameComesBackInTheLibrarysBuffer) {
  open_both();
  feed(feed1, irenc::to_record(irenc::nec_frame(nec_code), 7000));
  uint8_t* out = nullptr;
  ASSERT_EQ(get_uir_scancode(1, &out), 4);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::memcmp(out, &nec_code, 4), 0);  // the box is little-endian, as is every build host

  feed(feed1, irenc::to_record(irenc::nec_frame(nec_code), 8000));
  uint8_t* again = nullptr;
  EXPECT_EQ(get_uir_scancode(1, &again), 4);
  EXPECT_EQ(again, out);
  feed(feed1, irenc::to_record(irenc::nec_frame(nec_code), 9000));
  EXPECT_EQ(get_uir_scancode(1, nullptr), 4);
}

TEST_F(Core, MalformedRecordsAreRefused) {
  open_both();
  const std::vector<uint32_t> good = irenc::to_record(irenc::nec_frame(nec_code), 7000);
  struct bad_case {
    const char* name;
    std::vector<uint32_t> words;
    size_t bytes;
  };
  std::vector<uint32_t> too_long = good;
  too_long[0] = uint32_t(good.size() + 1);
  std::vector<uint32_t> too_short = good;
  too_short[0] = 3;
  const bad_case cases[] = {
      {"under 16 bytes", good, 15},
      {"word 0 past the words read", too_long, too_long.size() * 4},
      {"word 0 below 4", too_short, too_short.size() * 4},
      {"no parser takes it", {6, 100, 0, 0, 1234, 5678}, 24},
  };
  for (const bad_case& c : cases) {
    feed(feed0, c.words.data(), c.bytes);
    EXPECT_EQ(get_uir_scancode(0, nullptr), 0) << c.name;
  }
  // Trailing bytes beyond the words counted in word 0 are harmless.
  std::vector<uint32_t> padded = good;
  padded.push_back(0xdeadbeef);
  feed(feed0, padded.data(), padded.size() * 4 + 2);
  EXPECT_EQ(get_uir_scancode(0, nullptr), 4);
}

TEST_F(Core, ShorterCodeLeavesTheOlderBytes) {
  open_both();
  const uint8_t payload[] = {0xb1, 0xe2, 0xb0, 0x24, 0x99, 0x88, 0x77};
  feed(feed0, irenc::to_record(irenc::rc6_frame(6, 0, payload), 1000));
  uint8_t* out = nullptr;
  ASSERT_EQ(get_uir_scancode(0, &out), 20);
  const std::vector<uint8_t> rc6(out, out + 20);
  EXPECT_EQ(rc6[0], 0x1c);

  feed(feed0, irenc::to_record(irenc::nec_frame(nec_code), 2000));
  ASSERT_EQ(get_uir_scancode(0, &out), 4);
  EXPECT_EQ(std::memcmp(out, &nec_code, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(out + 4, out + 20), std::vector<uint8_t>(rc6.begin() + 4, rc6.end()));
}

TEST_F(Core, FirstParserToAnswerTakesTheRecord) {
  // Durations inside both the RC6 and the SIRC windows: RC6 (mode 0,
  // toggle 0, payload ff fe) and an 18-bit SIRC frame at once.
  std::vector<uint32_t> both{0, 0, 0, 0, 2500, 800, 500, 500, 500, 500, 500, 500, 500, 800, 1200};
  both.insert(both.end(), 28, 500);
  both[0] = uint32_t(both.size());
  const auto at = [](std::vector<uint32_t> record, uint32_t ms) {
    record[1] = ms;
    return record;
  };
  uint8_t scratch[32];
  ASSERT_EQ(uir_protocol_SIRC_parse_data(at(both, 400000).data(), scratch), 4);

  open_both();
  const std::vector<uint32_t> sirc = irenc::to_record(irenc::sirc_frame(0x123, 12), 0);
  feed(feed0, at(sirc, 450000));
  ASSERT_EQ(get_uir_scancode(0, nullptr), 4);

  feed(feed0, at(both, 500000));
  uint8_t* out = nullptr;
  ASSERT_EQ(get_uir_scancode(0, &out), 20);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x1c, 0, 0xfe, 0xff}));

  // Had the SIRC parser seen that record too, this frame 45 ms later
  // would be held back as its repeat.
  feed(feed0, at(sirc, 500045));
  EXPECT_EQ(get_uir_scancode(0, nullptr), 4);
}

TEST_F(Core, RecordBeforeTheDecodersAreBoundIsDropped) {
  // Device 1 fails to open after device 0 did: device 0 stays open, unbound.
  const std::string missing = dir + "/nothing";
  EXPECT_EQ(captured([&] { EXPECT_EQ(open_uir_core(1, dev0.c_str(), nullptr, 1, missing.c_str(), nullptr), 0); }),
            "error: opening " + missing + "\n");
  feed(feed0, irenc::to_record(irenc::nec_frame(nec_code), 1000));
  EXPECT_EQ(captured([] { EXPECT_EQ(get_uir_scancode(0, nullptr), 0); }), "uir_decode_set not initialized yet.\n");
}

TEST_F(Core, ConfigurationFailuresNameTheRequest) {
  open_both();
  const int fno = descriptor_of(dev0, feed0);
  ASSERT_GE(fno, 0);
  const unsigned long requests[] = {UIR_IOCGETDENOISETIME, UIR_IOCSETDENOISETIME, UIR_IOCGETTIMEOUT,
                                    UIR_IOCSETTIMEOUT,     UIR_IOCGETSUBSTRACT,   UIR_IOCSETSUBSTRACT};
  const std::string texts[] = {
      "ioctl UIR_IOCGETDENOISETIME", "UIR_IOCSETDENOISETIME", "UIR_IOCGETTIMEOUT",
      "UIR_IOCSETTIMEOUT",           "UIR_IOCGETSUBSTRACT",   "UIR_IOCSETSUBSTRACT",
  };
  for (unsigned conf = 1; conf <= 6; conf++) {
    uint32_t v = 5;
    EXPECT_EQ(captured([&] { EXPECT_EQ(do_uir_conf(0, conf, &v), -1); }),
              "fno = " + std::to_string(fno) + ": " + texts[conf - 1] +
                  " failed, errno = " + std::to_string(request_errno(fno, requests[conf - 1])) + ".\n")
        << conf;
  }
  for (unsigned conf : {0u, 7u}) {
    uint32_t v = 0;
    EXPECT_EQ(captured([&] { EXPECT_EQ(do_uir_conf(0, conf, &v), -1); }),
              "fno = " + std::to_string(fno) + ": unknown UIR configuration\n");
  }
  uint32_t v = 0;
  EXPECT_EQ(captured([&] { EXPECT_EQ(do_uir_conf(2, 3, &v), -1); }), "invalid UIR device\n");
}

TEST_F(Core, DescriptorAboveFdSetSizeIsWaitedOnWithPoll) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_max < FD_SETSIZE + 64) GTEST_SKIP() << "descriptor limit too low";
  const rlimit raised{FD_SETSIZE + 64, lim.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<int> fillers;
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < FD_SETSIZE + 8; fd = open("/dev/null", O_RDONLY))
    fillers.push_back(fd);

  open_both();
  feed(feed0, irenc::to_record(irenc::nec_frame(nec_code), 1000));
  EXPECT_EQ(get_uir_scancode(0, nullptr), 4);
  EXPECT_EQ(get_uir_scancode(0, nullptr), 0);

  close_uir_core();
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace
