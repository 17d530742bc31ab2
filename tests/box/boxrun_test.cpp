// The box's launcher: a box and a program wherever they lie, /tmp and its
// subfolders included, for root and for an ordinary user, with the same
// results; and a reason on standard error whenever a run cannot start.
#include "box_files.hpp"
#include "boxtest.hpp"
#include "nand_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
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

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
void remove_tree(const std::string& dir) {
  if (!dir.empty()) ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int chown_entry(const char* path, const struct stat*, int, struct FTW*) { return ::lchown(path, kNobody, kNobody); }
void give_to_nobody(const std::string& dir) { ::nftw(dir.c_str(), chown_entry, 16, FTW_PHYS); }

// Drops from root to an ordinary user before the launcher starts.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// A checkout and a box in two folders of their own under /tmp.
class BoxUnderTmp : public testing::TestWithParam<bool> {
 protected:
  std::string checkout, boxes, dir, program;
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
  }
  void TearDown() override {
    remove_tree(checkout);
    remove_tree(boxes);
  }
  std::string top(const std::string& path) { return path.substr(5); }
};

TEST_P(BoxUnderTmp, ProgramToolsAndDevicesWorkAndTheBoxTmpIsSlash) {
  std::vector<std::string> launcher;
  if (GetParam()) {
    if (::getuid() != 0) GTEST_SKIP() << "the tests run as an ordinary user already";
    give_to_nobody(checkout);
    give_to_nobody(boxes);
    launcher = kAsNobody;
  }
  auto r = boxtest::run_in_box(dir, {program, "tmp:made=by the probe", "sh:/bin/boxtool", "mtd", "ls:/tmp"}, launcher);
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

INSTANTIATE_TEST_SUITE_P(AsRootAndAsUser, BoxUnderTmp, testing::Bool(),
                         [](const auto& info) { return info.param ? "OrdinaryUser" : "Caller"; });

}  // namespace
