// The kernel stand-in's /proc: entries and directories as modules create
// and remove them, their modes, and read(2) and write(2) on their paths
// through the legacy page-and-offset protocol, as a box program sees them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "ksim.h"
#include "proc_fixture.h"
#include "proc_io.h"

namespace {

using ksim::uaddr;

using proc_io::read_all;
using proc_io::write_bytes;

class Proc : public ::testing::Test {
 protected:
  void SetUp() override { ksim::reset(); }
  void TearDown() override { EXPECT_EQ(ksim::pages_in_use(), 0u) << "every read gives its page back"; }
};

TEST_F(Proc, EntriesCarryTheirModesAndDirectoriesTheirLinks) {
  void* dir = fixture_mkdir("box", nullptr);
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(fixture_create("plain", 0, dir, FIXTURE_WHOLE_TEXT, 0, "p"), nullptr);
  ASSERT_NE(fixture_create("rw", 0666, dir, FIXTURE_WHOLE_TEXT, 1, "rw"), nullptr);
  ASSERT_NE(fixture_create("wo", 0222, dir, FIXTURE_NONE, 1, nullptr), nullptr);
  ASSERT_NE(fixture_mkdir("box/sub", nullptr), nullptr) << "a name may hold a path of existing directories";

  struct Case {
    const char* path;
    unsigned mode, nlink;
  } cases[] = {
      {"/proc/box", S_IFDIR | 0555, 3},  // its own, "..", and sub's
      {"/proc/box/plain", S_IFREG | 0444, 1},
      {"/proc/box/rw", S_IFREG | 0666, 1},
      {"/proc/box/wo", S_IFREG | 0222, 1},
      {"/proc/box/sub", S_IFDIR | 0555, 2},
      {"/proc//box/./sub/../rw", S_IFREG | 0666, 1},
  };
  for (const Case& c : cases) {
    ksim::proc::Stat st;
    ASSERT_EQ(ksim::proc::stat(c.path, &st), 0) << c.path;
    EXPECT_EQ(st.mode, c.mode) << c.path;
    EXPECT_EQ(st.nlink, c.nlink) << c.path;
    EXPECT_EQ(st.size, 0) << c.path;
  }
  std::vector<std::string> names;
  ASSERT_EQ(ksim::proc::list("/proc/box", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "wo", "rw", "plain"})) << "newest first, as the kernel lists";
  EXPECT_EQ(ksim::proc::stat("/proc/box/none", nullptr), -ENOENT);
  EXPECT_EQ(ksim::proc::stat("/proc/box/rw/x", nullptr), -ENOTDIR);
  EXPECT_EQ(ksim::proc::stat("/sys/box", nullptr), -ENOENT);
  EXPECT_EQ(ksim::proc::list("/proc/box/rw", &names), -ENOTDIR);
  EXPECT_EQ(fixture_create("nodir/x", 0644, nullptr, FIXTURE_NONE, 0, nullptr), nullptr);
  EXPECT_EQ(fixture_create("", 0644, dir, FIXTURE_NONE, 0, nullptr), nullptr);
}

TEST_F(Proc, OpenChecksTheModeForOthersAndLetsRootReadAndWrite) {
  void* dir = fixture_mkdir("box", nullptr);
  fixture_create("rw", 0666, dir, FIXTURE_WHOLE_TEXT, 1, "rw");
  fixture_create("ro", 0444, dir, FIXTURE_WHOLE_TEXT, 0, "ro");
  fixture_create("wo", 0222, dir, FIXTURE_NONE, 1, nullptr);
  fixture_create("owner", 0600, dir, FIXTURE_WHOLE_TEXT, 1, "o");
  fixture_create("rw", 0666, fixture_mkdir_mode("private", 0700, nullptr), FIXTURE_WHOLE_TEXT, 1, "p");
  struct Case {
    const char* path;
    int mask;
    unsigned uid;
    long result;
  } cases[] = {
      {"/proc/box/rw", 4, 1000, 0},
      {"/proc/box/rw", 2, 1000, 0},
      {"/proc/box/ro", 2, 1000, -EACCES},
      {"/proc/box/wo", 4, 1000, -EACCES},
      {"/proc/box/wo", 2, 1000, 0},
      {"/proc/box/owner", 4, 1000, -EACCES},
      {"/proc/box/ro", 2, 0, 0},
      {"/proc/box/wo", 4, 0, 0},
      {"/proc/box/owner", 6, 0, 0},
      {"/proc/box/ro", 1, 0, -EACCES},
      {"/proc/box", 1, 1000, 0},
      {"/proc/box", 2, 0, -EISDIR},
      {"/proc/box/none", 4, 0, -ENOENT},
      {"/procbox/rw", 4, 0, -ENOENT},
      {"/proc/private/rw", 4, 1000, -EACCES},  // no search permission on the way
      {"/proc/private/rw", 4, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ksim::proc::access(c.path, c.mask, c.uid), c.result) << c.path << " mask " << c.mask << " uid " << c.uid;
}

TEST_F(Proc, AWholeTextReaderIsServedAtEveryOffsetAndInAnyPieces) {
  fixture_create("t", 0444, nullptr, FIXTURE_WHOLE_TEXT, 0, "t");
  const std::string text = "t: first line\nsecond line\n";
  for (std::size_t chunk : {1u, 2u, 5u, 26u, 27u, 4096u, 100000u}) EXPECT_EQ(read_all("/proc/t", chunk), text) << chunk;

  uaddr buf = ksim::user_alloc(64);
  std::uint64_t pos = 3;
  EXPECT_EQ(ksim::proc::read("/proc/t", &pos, buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ksim::user_mem(buf, 4)), 4), "firs");
  EXPECT_EQ(pos, 7u);
  pos = text.size();
  EXPECT_EQ(ksim::proc::read("/proc/t", &pos, buf, 64), 0) << "the end";
  pos = 0x80000000u;
  EXPECT_EQ(ksim::proc::read("/proc/t", &pos, buf, 64), 0) << "past the legacy offset range";
}

TEST_F(Proc, AReaderThatPlacesItsPartAtStartIsReadOnePageBlockAtATime) {
  fixture_create("long", 0444, nullptr, FIXTURE_IN_PAGE, 0, nullptr);
  std::string want;
  for (long k = 0; k < fixture_long_text_size(); ++k) want += fixture_long_text_byte(k);
  EXPECT_EQ(read_all("/proc/long", 20000), want) << "one read(2), several calls of the reader";
  EXPECT_EQ(read_all("/proc/long", 1), want);

  uaddr buf = ksim::user_alloc(20000);
  std::uint64_t pos = 0;
  EXPECT_EQ(ksim::proc::read("/proc/long", &pos, buf, 20000), 10000);
  EXPECT_EQ(pos, 10000u);
}

TEST_F(Proc, ARecordReaderMovesTheOffsetByWhatItSetsInStart) {
  fixture_create("rec", 0444, nullptr, FIXTURE_RECORDS_READ, 0, nullptr);
  uaddr buf = ksim::user_alloc(8000);
  std::uint64_t pos = 0;
  // 3072 bytes a call: 384 records, twice, then the remaining 232.
  EXPECT_EQ(ksim::proc::read("/proc/rec", &pos, buf, 8000), 8000);
  EXPECT_EQ(pos, 1000u);
  std::string got(reinterpret_cast<char*>(ksim::user_mem(buf, 8000)), 8000);
  EXPECT_EQ(got.substr(0, 16), "rec0000\nrec0001\n");
  EXPECT_EQ(got.substr(7992), "rec0999\n");
  pos = 998;
  EXPECT_EQ(ksim::proc::read("/proc/rec", &pos, buf, 100), 16);
  EXPECT_EQ(pos, 1000u);
}

TEST_F(Proc, AReaderClaimingMoreThanItsPageIsServedThePageAndReported) {
  fixture_create("big", 0444, nullptr, FIXTURE_OVERCLAIMING, 0, nullptr);
  EXPECT_EQ(read_all("/proc/big", 10000), std::string(4096, 'o'));
  EXPECT_NE(ksim::log().find("<3>proc_file_read: Apparent buffer overflow!\n"), std::string::npos);
  uaddr buf = ksim::user_alloc(64);
  std::uint64_t pos = 4090;
  EXPECT_EQ(ksim::proc::read("/proc/big", &pos, buf, 64), 6);
}

TEST_F(Proc, ABadUserBufferIsEfaultAndAPartlyBadOneAShortRead) {
  fixture_create("t", 0444, nullptr, FIXTURE_WHOLE_TEXT, 0, "t");
  uaddr buf = ksim::user_alloc(64);
  ksim::user_fault(buf, buf + 64);
  std::uint64_t pos = 0;
  EXPECT_EQ(ksim::proc::read("/proc/t", &pos, buf, 64), -EFAULT);
  EXPECT_EQ(pos, 0u);
  ksim::clear_user_faults();
  ksim::user_fault(buf + 10, buf + 64);
  EXPECT_EQ(ksim::proc::read("/proc/t", &pos, buf, 64), 10);
  EXPECT_EQ(pos, 10u);
}

TEST_F(Proc, ErrorsOfReadersAndEntriesWithoutHandlers) {
  void* dir = fixture_mkdir("box", nullptr);
  fixture_create("bad", 0444, dir, FIXTURE_FAILING, 0, nullptr);
  fixture_create("wo", 0222, dir, FIXTURE_NONE, 1, nullptr);
  fixture_create("ro", 0444, dir, FIXTURE_WHOLE_TEXT, 0, "ro");
  long err = 0;
  EXPECT_EQ(read_all("/proc/box/bad", 64, &err), "");
  EXPECT_EQ(err, -EIO);
  err = 0;
  EXPECT_EQ(read_all("/proc/box/wo", 64, &err), "") << "no reader: an empty file";
  EXPECT_EQ(err, 0);
  EXPECT_EQ(write_bytes("/proc/box/ro", "x"), -EIO) << "no writer";
  std::uint64_t pos = 0;
  EXPECT_EQ(ksim::proc::read("/proc/box", &pos, ksim::user_alloc(4), 4), -EISDIR);
  EXPECT_EQ(write_bytes("/proc/box", "x"), -EISDIR);
  EXPECT_EQ(write_bytes("/proc/box/none", "x"), -ENOENT);
  ksim::fail_page_allocs(1);
  EXPECT_EQ(ksim::proc::read("/proc/box/ro", &pos, ksim::user_alloc(4), 4), -ENOMEM);
}

TEST_F(Proc, AWriterGetsTheUserBufferAndCountAndItsResultIsReturned) {
  fixture_create("w", 0666, nullptr, FIXTURE_NONE, 1, nullptr);
  EXPECT_EQ(write_bytes("/proc/w", "hello\n"), 6);
  long count = 0;
  EXPECT_STREQ(fixture_written(&count), "hello\n");
  EXPECT_EQ(count, 6);
  EXPECT_EQ(write_bytes("/proc/w", std::string(100, 'x')), 63) << "the writer's own result";
  uaddr buf = ksim::user_alloc(8);
  ksim::user_fault(buf, buf + 8);
  EXPECT_EQ(ksim::proc::write("/proc/w", buf, 8), -EFAULT);
}

TEST_F(Proc, RemovingTakesTheEntryAwayAndComplainsAboutWhatIsLeft) {
  void* dir = fixture_mkdir("box", nullptr);
  fixture_create("a", 0444, dir, FIXTURE_WHOLE_TEXT, 0, "a");
  fixture_create("b", 0444, dir, FIXTURE_WHOLE_TEXT, 0, "b");
  fixture_remove("a", dir);
  EXPECT_EQ(ksim::proc::stat("/proc/box/a", nullptr), -ENOENT);
  EXPECT_EQ(ksim::proc::stat("/proc/box/b", nullptr), 0);
  EXPECT_EQ(ksim::log(), "");

  fixture_remove("a", dir);
  EXPECT_NE(ksim::log().find("remove_proc_entry: no entry 'a' in 'box'"), std::string::npos) << ksim::log();
  ksim::clear_log();
  fixture_remove("box", nullptr);
  EXPECT_NE(ksim::log().find("removing non-empty directory '/proc/box', leaking at least 'b'"), std::string::npos)
      << ksim::log();
  EXPECT_EQ(ksim::proc::stat("/proc/box", nullptr), -ENOENT);
  ksim::proc::Stat root;
  ASSERT_EQ(ksim::proc::stat("/proc", &root), 0);
  EXPECT_EQ(root.nlink, 2u);
}

TEST_F(Proc, ADuplicateNameIsRegisteredWithAWarningAndFoundFirst) {
  fixture_create("t", 0444, nullptr, FIXTURE_WHOLE_TEXT, 0, "old");
  fixture_create("t", 0444, nullptr, FIXTURE_WHOLE_TEXT, 0, "new");
  EXPECT_NE(ksim::log().find("proc_dir_entry '/proc/t' already registered"), std::string::npos);
  EXPECT_EQ(read_all("/proc/t", 100).substr(0, 4), "new:");
}

TEST_F(Proc, CreationFailsWhereTheTestSaysAndResetEmptiesProc) {
  ksim::proc::fail_create(2);
  void* dir = fixture_mkdir("box", nullptr);
  EXPECT_NE(fixture_create("a", 0444, dir, FIXTURE_NONE, 0, nullptr), nullptr);
  EXPECT_EQ(fixture_create("b", 0444, dir, FIXTURE_NONE, 0, nullptr), nullptr);
  EXPECT_NE(fixture_create("c", 0444, dir, FIXTURE_NONE, 0, nullptr), nullptr) << "one failure only";
  ksim::reset();
  std::vector<std::string> names{"x"};
  ASSERT_EQ(ksim::proc::list("/proc", &names), 0);
  EXPECT_TRUE(names.empty());
}

}  // namespace
