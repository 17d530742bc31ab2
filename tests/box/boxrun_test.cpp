// The box's launcher: a box and a program wherever they lie, /tmp and its
// subfolders included, for root and for an ordinary user, with the same
// results; and a reason on standard error whenever a run cannot start.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "nand_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string probe = BOX_PROBE_PATH;
constexpr int kNobody = 65534;

std::string temp_folder(const std::string& name) {
  std::string tmpl = "/tmp/" + name + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

int open_entry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_D || type == FTW_DNR ? ::chmod(path, 0755) : 0;
}
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
// rm -rf, also where a test took the write permission away
void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  ::nftw(dir.c_str(), open_entry, 16, FTW_PHYS);
  ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int chown_entry(const char* path, const struct stat*, int, struct FTW*) { return ::lchown(path, kNobody, kNobody); }
void give_to_nobody(const std::string& dir) { ::nftw(dir.c_str(), chown_entry, 16, FTW_PHYS); }

// Drops from root to an ordinary user before the launcher starts.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// A checkout and a box in two folders of their own under /tmp.
class BoxUnderTmp : public testing::TestWithParam<bool> {
 protected:
  std::string checkout, boxes, dir, program;
  std::vector<std::string> launcher;  // drops to an ordinary user in the OrdinaryUser rows
  void SetUp() override {
    checkout = temp_folder("boxrun-checkout");
    boxes = temp_folder("boxrun-boxes");
    ASSERT_FALSE(checkout.empty() || boxes.empty());
    dir = boxtest::make_box("probe", boxes);
    program = checkout + "/build/box_probe";
    ASSERT_EQ(::mkdir((checkout + "/build").c_str(), 0755), 0);
    ASSERT_TRUE(box::write_file(program, box::read_file(probe).value_or("")));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_TRUE(box::nand_create(dir, {}, {}));
    ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
    ASSERT_TRUE(box::write_file(dir + "/bin/boxtool", "#!/bin/sh\necho tool ran >/tmp/tool.out\n"));
    ASSERT_EQ(::chmod((dir + "/bin/boxtool").c_str(), 0755), 0);
    if (GetParam()) {
      if (::getuid() != 0) GTEST_SKIP() << "the tests run as an ordinary user already";
      give_to_nobody(checkout);
      give_to_nobody(boxes);
      launcher = kAsNobody;
    }
  }
  void TearDown() override {
    remove_tree(checkout);
    remove_tree(boxes);
  }
  std::string top(const std::string& path) { return path.substr(5); }
};

TEST_P(BoxUnderTmp, ProgramToolsAndDevicesWorkAndTheBoxTmpIsSlash) {
  auto r =
      boxtest::run_in_box(dir, {program, "tmp:made=by the probe", "sh:/bin/boxtool", "mtd", "ls:/tmp"}, {launcher});
  ASSERT_EQ(r.status, 0) << r.err;
  // Inside, /tmp is the box's, with the folders the run needs at their names:
  // these two, and the build's and the checkout's own when they lie in /tmp.
  std::vector<std::string> inside = {top(boxes), top(checkout), "made", "tool.out"};
  for (std::string path : {probe, std::string(SOURCE_DIR)})
    if (path.rfind("/tmp/", 0) == 0) inside.push_back(top(path).substr(0, top(path).find('/')));
  std::sort(inside.begin(), inside.end());
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  std::string listing;
  for (const auto& n : inside) listing += n + "\n";
  EXPECT_EQ(r.out, "sh 0\nerasesize 131072\n" + listing);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box::read_file(dir + "/tmp/made"), "by the probe");
  EXPECT_EQ(box::read_file(dir + "/tmp/tool.out"), "tool ran\n");
  auto ops = boxtest::log_ops(dir, "mtd0");
  EXPECT_EQ(ops, (std::vector<std::string>{"open", "info", "close"})) << "the device log is the box's";
  EXPECT_EQ(boxtest::list_folder(dir + "/tmp"), (std::vector<std::string>{"made", "tool.out"}))
      << "the mount points are gone after the run";
}

// Two runs share one box: the first to start makes the mount points, and
// ending first must not take them from the run still going (a mount point
// removed outside is unmounted inside every run too).
TEST_P(BoxUnderTmp, ARunThatEndsFirstLeavesTheOthersMountPoints) {
  std::string gate[2], out[2];
  boxtest::run_result r[2];
  std::thread run[2];
  for (int i = 0; i < 2; ++i) {
    gate[i] = dir + "/tmp/gate" + std::to_string(i);
    out[i] = dir + "/out" + std::to_string(i);
    ASSERT_EQ(::mkfifo(gate[i].c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(out[i].c_str(), 0777), 0);
    if (GetParam()) give_to_nobody(out[i]);
  }
  // A FIFO opens for writing once its run waits to read it (bounded, in
  // case the run ended early).
  auto open_gate = [](const std::string& path) {
    for (int tries = 0; tries < 3000; ++tries) {
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO) return fd;
      ::usleep(10000);
    }
    return -1;
  };
  int held[2];
  for (int i = 0; i < 2; ++i) {
    std::string script = "cat /tmp/gate" + std::to_string(i) + " >/dev/null; ls " + checkout + "/build";
    run[i] = std::thread([&, i, script] {
      r[i] = boxtest::run_in_box(dir, {program, "sh:" + script}, {launcher, {}, out[i]});
    });
    held[i] = open_gate(gate[i]);
    EXPECT_GE(held[i], 0) << "run " << i << " never reached its gate: " << r[i].err;
  }
  ::close(held[0]);
  run[0].join();
  ::close(held[1]);
  run[1].join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i].status, 0) << r[i].err;
    EXPECT_EQ(r[i].out, "box_probe\nsh 0\n") << "run " << i << " still reaches the checkout";
  }
  EXPECT_EQ(boxtest::list_folder(dir + "/tmp"), (std::vector<std::string>{"gate0", "gate1"}))
      << "the last run out removes the mount points";
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsUser, BoxUnderTmp, testing::Bool(),
                         [](const auto& info) { return info.param ? "OrdinaryUser" : "Caller"; });

}  // namespace

namespace {

// A run that cannot start, or a box that fails under the program, says why
// on standard error.
struct run_setup {
  std::string box;                // the box named to the launcher
  std::vector<std::string> argv;  // the program and its arguments
  std::string env;                // further NAME=value words
};

struct failing_run {
  const char* name;
  // Prepares the box (in a folder of its own under /tmp) and the run.
  std::function<void(const std::string& box, run_setup& run)> setup;
  bool as_nobody;  // run as an ordinary user (a root test drops to one)
  int status;
  std::string err;  // standard error, or a part of it when it does not end a line; BOX stands for the box
};

std::string replace_box(std::string text, const std::string& box) {
  for (auto at = text.find("BOX"); at != std::string::npos; at = text.find("BOX", at + box.size()))
    text.replace(at, 3, box);
  return text;
}

const failing_run kFailingRuns[] = {
    {"no box", [](const std::string& box, run_setup& run) { run.box = box + "/none"; }, false, 125,
     "boxrun: no box at BOX/none\n"},
    {"no program", [](const std::string& box, run_setup& run) { run.argv[0] = box + "/none"; }, false, 127,
     "boxrun: no program at BOX/none\n"},
    {"no interposer", [](const std::string& box, run_setup& run) { run.env = "BOXRUN_PRELOAD=" + box + "/none.so"; },
     false, 125, "boxrun: the interposer BOX/none.so is missing (the program would run outside the box)\n"},
    {"no emulator", [](const std::string&, run_setup& run) { run.env = "BOXRUN_EMULATOR='no-such-emulator -L /usr'"; },
     false, 127, "boxrun: the emulator no-such-emulator is not installed\n"},
    {"a tool the launcher needs is missing",
     [](const std::string& box, run_setup& run) { run.env = "PATH=" + box + "/no-tools"; }, false, 125,
     "boxrun: unshare is not installed (util-linux, coreutils)\n"},
    {"the box's tmp holds a folder of the machine's tmp that the run needs",
     [](const std::string& box, run_setup&) {
       std::string top = box.substr(0, box.find('/', 5));
       std::string in_the_way = box + "/tmp/" + top.substr(5);
       ::mkdir(in_the_way.c_str(), 0755);
       box::write_file(in_the_way + "/file", "x");
     },
     false, 125, "is in the way of the machine's"},
    {"an unwritable box folder",
     [](const std::string& box, run_setup&) { ::chmod(box.c_str(), ::getuid() == 0 ? 0755 : 0555); }, true, 125,
     "boxrun: the box folder BOX is not writable\n"},
    {"an unwritable box tmp",
     [](const std::string& box, run_setup&) {
       if (::getuid() == 0) give_to_nobody(box);
       ::chmod((box + "/tmp").c_str(), 0555);
       if (::getuid() == 0) ::lchown((box + "/tmp").c_str(), 0, 0);
     },
     true, 125, "boxrun: BOX/tmp is not writable\n"},
    {"a device log the box cannot write",
     [](const std::string& box, run_setup&) { ::mkdir((box + "/log/mtd0.log").c_str(), 0755); }, false, 0,
     "boxsim: cannot write BOX/log/mtd0.log: Is a directory\n"},
    {"a device state the box lacks",
     [](const std::string& box, run_setup&) { ::unlink((box + "/state/mtd0.img").c_str()); }, false, 1,
     "boxsim: cannot open BOX/state/mtd0.img: No such file or directory\nmtd: No such file or directory\n"},
};

void PrintTo(const failing_run& c, std::ostream* os) { *os << c.name; }

class FailingRun : public testing::TestWithParam<failing_run> {
 protected:
  std::string work;
  void TearDown() override { remove_tree(work); }
};

TEST_P(FailingRun, SaysWhyOnStandardError) {
  const failing_run& c = GetParam();
  work = temp_folder("boxrun-errors");
  ASSERT_FALSE(work.empty());
  run_setup run;
  run.box = boxtest::make_box("failing", work);
  run.argv = {probe, "mtd"};
  ASSERT_TRUE(box::nand_create(run.box, {}, {}));
  const std::string dir = run.box;
  c.setup(dir, run);
  boxtest::run_options how{{}, run.env, work};
  if (c.as_nobody && ::getuid() == 0) {
    ::chmod(work.c_str(), 0755);
    how.launcher = kAsNobody;
  }
  auto r = boxtest::run_in_box(run.box, run.argv, how);
  EXPECT_EQ(r.status, c.status);
  std::string want = replace_box(c.err, dir);
  if (want.back() == '\n')
    EXPECT_EQ(r.err, want);
  else
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingRun, testing::ValuesIn(kFailingRuns),
                         [](const auto& info) { return boxtest::camel_name(info.param.name); });

}  // namespace
