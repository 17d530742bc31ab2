// The two test programs as shipped, started the way a shell starts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct result {
  int status = -1;
  std::string output;
};

result run(const std::string& program, const std::string& args) {
  const std::string cmd = std::string(PELMO_EMULATOR_CMD) + " " + program + " " + args + " 2>&1";
  result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string irrawread = IRRAWREAD_PATH;
const std::string irscanapp = IRSCANAPP_PATH;

TEST(Tools, UsageErrorsEndWith255) {
  // Numbers beyond the box's 32-bit long saturate there and are refused,
  // whatever the build machine's long would make of them.
  const char* bad_args[] = {"2", "0 1", "-1", "4294967297", "4294967296", "-4294967295", "2147483648"};
  for (const std::string& prog : {irrawread, irscanapp}) {
    for (const char* args : bad_args) {
      const result r = run(prog, args);
      EXPECT_EQ(r.status, 255) << prog << " " << args;
      EXPECT_EQ(r.output, "usage: " + prog + " [uir_port] -- uir_port=0,1\n") << prog << " " << args;
    }
  }
}

TEST(Tools, MissingDevice) {
  // Text that is not a number counts as port 0.
  const result raw = run(irrawread, "x");
  EXPECT_EQ(raw.status, 255);
  EXPECT_EQ(raw.output, "error opening /dev/uir0\n");

  const result scan = run(irscanapp, "1");
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.output, "error: opening /dev/uir1\nopen_uir_core() failed.\n");
}

}  // namespace
