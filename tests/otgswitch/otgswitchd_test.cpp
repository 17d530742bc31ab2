// otgswitchd's own units: the modules each reported state unloads and
// loads, the module path and file names, and how the tools are started.
// The tools here are coreutils', so that what a child received is shown
// by a program this project did not write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boxtest.hpp"
#include "otgswitchd.h"

namespace {

using otgswitchd::Step;

std::vector<std::string> render(int state, const char* path) {
  std::vector<std::string> out;
  char file[otgswitchd::kFileSize];
  for (const Step& s : otgswitchd::role_steps(state)) {
    if (s.op == Step::PauseOneSecond) {
      out.push_back("sleep 1");
      continue;
    }
    if (s.op == Step::Remove) {
      out.push_back(std::string("rmmod ") + s.module->name);
      continue;
    }
    otgswitchd::module_file(file, path, *s.module);
    std::string line = std::string("insmod ") + file;
    for (const char* a : {s.module->arg1, s.module->arg2})
      if (a) line += std::string(" ") + a;
    out.push_back(line);
  }
  return out;
}

TEST(OtgswitchdRoles, ToolSequencePerState) {
  const std::string k = "/lib/modules/k";
  struct Case {
    int state;
    std::vector<std::string> steps;
  } cases[] = {
      {0,
       {"rmmod g_file_storage", "rmmod pelmo3_udc", "insmod " + k + "/drivers/usb/storage/usb-storage.ko",
        "insmod " + k + "/drivers/usb/host/pelmox-ehci-hcd.ko"}},
      {1, {"rmmod usb-storage", "rmmod pelmox-ehci-hcd", "rmmod g_file_storage", "sleep 1", "rmmod pelmo3_udc"}},
      {2,
       {"rmmod usb-storage", "rmmod pelmox-ehci-hcd", "insmod " + k + "/drivers/usb/gadget/pelmo3_udc.ko",
        "insmod " + k + "/drivers/usb/gadget/g_file_storage.ko file=/dev/sda1 stall=0"}},
      {-1, {}},
      {3, {}},
      {4, {}},
      {5, {}},
      {-2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.state, k.c_str()), c.steps) << "state " << c.state;
}

TEST(OtgswitchdRoles, TrailingSlashGivesADoubleSlash) {
  EXPECT_EQ(render(0, "/lib/modules/k/")[2], "insmod /lib/modules/k//drivers/usb/storage/usb-storage.ko");
}

TEST(OtgswitchdRoles, LongPathIsCutAndFileNamesFit) {
  std::string arg(300, 'p');
  char path[otgswitchd::kPathSize];
  std::memset(path, 'x', sizeof path);
  otgswitchd::keep_module_path(path, arg.c_str());
  EXPECT_EQ(std::string(path), arg.substr(0, 255));
  otgswitchd::keep_module_path(path, "/short");
  EXPECT_STREQ(path, "/short");

  otgswitchd::keep_module_path(path, arg.c_str());
  for (int state : {0, 2}) {
    for (const std::string& s : render(state, path)) {
      if (s.starts_with("insmod ")) {
        EXPECT_EQ(s.substr(7, 256), arg.substr(0, 255) + "/") << s;
      }
    }
  }
  EXPECT_EQ(render(2, path)[3],
            "insmod " + arg.substr(0, 255) + "/drivers/usb/gadget/g_file_storage.ko file=/dev/sda1 stall=0");
}

// What a tool run by run_tool writes to its standard output.
class OtgswitchdTools : public ::testing::Test {
 protected:
  void SetUp() override { box = boxtest::make_box("otgswitchd_tools"); }
  // Runs argv with stdout caught in a file; returns the tool's result.
  int run(const char* tool, std::vector<const char*> argv) {
    argv.push_back(nullptr);
    std::fflush(stdout);
    int saved = dup(1);
    int fd = ::open((box + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    ::close(fd);
    int r = otgswitchd::run_tool(tool, argv.data());
    dup2(saved, 1);
    ::close(saved);
    return r;
  }
  std::string out() const {
    std::string s;
    if (FILE* f = std::fopen((box + "/out").c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  }
  std::string box;
};

TEST_F(OtgswitchdTools, ArgumentVectorExactlyAndNoShell) {
  std::string trap = box + "/pwned";
  std::string word = "/k; touch " + trap + " $(touch " + trap + ") `touch " + trap + "`";
  ASSERT_EQ(run("/usr/bin/printf", {"printf", "[%s]\\n", "insmod", word.c_str(), "file=/dev/sda1", ""}), 0);
  EXPECT_EQ(out(), "[insmod]\n[" + word + "]\n[file=/dev/sda1]\n[]\n");
  struct stat st;
  EXPECT_NE(::stat(trap.c_str(), &st), 0) << "a shell ran the word";
}

TEST_F(OtgswitchdTools, EmptyEnvironment) {
  ::setenv("OTGSWITCHD_TEST_VAR", "leak", 1);
  ASSERT_EQ(run("/usr/bin/env", {"env"}), 0);
  EXPECT_EQ(out(), "");
}

TEST_F(OtgswitchdTools, ResultIsZeroOnlyForAToolThatExitedWithZero) {
  EXPECT_EQ(run("/bin/true", {"true"}), 0);
  EXPECT_EQ(run("/bin/false", {"false"}), 1);
  EXPECT_EQ(run("/nonexistent/insmod", {"insmod"}), 1);
  EXPECT_EQ(run("/bin/sh", {"sh", "-c", "kill -KILL $$"}), 1) << "killed is not success";
}

}  // namespace
