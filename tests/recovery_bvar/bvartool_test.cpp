// The box's boot-environment tool on its own: store format, operations,
// argument log and fault script.
#include "bvar_fixture.hpp"

#include "box_files.hpp"
#include "boxtest.hpp"

#include <gtest/gtest.h>

namespace {

using bvartest::entry;
using bvartest::run_tool;

// Holds both kinds of quote, two forms of command substitution, a double space and a trailing "-v"
// that looks like an option. It survives only if each layer passes it on as one argument,
// unchanged.
const std::string kHostile = "it's \"$(touch x)\"; a  b `c` -v";

class BvarTool : public ::testing::Test {
 protected:
  void SetUp() override {
    box = boxtest::make_box(::testing::UnitTest::GetInstance()->current_test_info()->name());
    store = box + "/store.bin";
    bvartest::write_bytes(
        store, bvartest::make_store({{"b.first", "one"}, {"a.pb_timing0", "0a0b0c0d", true}, {"a.text", kHostile}}));
  }
  void TearDown() override {
    if (!HasFailure()) bvartest::remove_tree(box);
  }
  std::vector<std::string> dump() {
    auto r = run_tool({"-f", store});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(r.out.substr(at, nl - at));
    return lines;
  }
  std::string box, store;
};

TEST_F(BvarTool, DumpsEntriesInStoreOrderAndGetsOne) {
  // dump keeps the tool's own order, which sorted_dump would hide: b.first was stored first and
  // must come out before the "a." keys.
  EXPECT_EQ(dump(), (std::vector<std::string>{"txt 3 b.first one", "bin 4 a.pb_timing0 0a0b0c0d",
                                              "txt " + std::to_string(kHostile.size()) + " a.text " + kHostile}));
  auto r = run_tool({"-f", store, "-k", "a.text"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "txt " + std::to_string(kHostile.size()) + " a.text " + kHostile + "\n");
  EXPECT_EQ(run_tool({"-f", store, "-k", "a.none"}).status, 1);
}

TEST_F(BvarTool, SetReplacesInPlaceOrAppendsAndUnsetRemoves) {
  // The new value starts with a dash and must still be taken as the value of -v.
  EXPECT_EQ(run_tool({"-f", store, "-k", "b.first", "-v", "-x y"}).status, 0);
  EXPECT_EQ(run_tool({"-f", store, "-b", "-k", "c.new", "-v", "00FF"}).status, 0);
  // An empty binary value is a legal entry of length 0 and does not remove the key. Its dump line
  // ends with the space that comes before the value.
  EXPECT_EQ(run_tool({"-f", store, "-b", "-k", "a.pb_timing0", "-v", ""}).status, 0);
  EXPECT_EQ(run_tool({"-f", store, "-u", "-k", "a.text"}).status, 0);
  // The replaced entries keep their places and c.new comes last, with its digits 00FF turned to
  // lower case.
  EXPECT_EQ(dump(), (std::vector<std::string>{"txt 4 b.first -x y", "bin 0 a.pb_timing0 ", "bin 2 c.new 00ff"}));
  EXPECT_EQ(bvartest::read_bytes(store).size(), 131072u);
}

// Status 1 stands for a missing key or a value that cannot be stored, such as an odd number of
// digits, and status 2 for a malformed command line or key. Each case must also print a message.
TEST_F(BvarTool, RefusedEditsLeaveTheFileAsItWas) {
  const auto before = bvartest::read_bytes(store);
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-u", "-k", "a.none"}, 1},
      {{"-b", "-k", "a.pb_timing0", "-v", "0a0"}, 1},
      {{"-b", "-k", "a.pb_timing0", "-v", "0a 0b"}, 1},
      {{"-k", "a.text", "-v", "two\nlines"}, 1},
      {{"-k", "bad key", "-v", "x"}, 2},
      {{"-u", "-v", "x"}, 2},
      {{"-q"}, 2},
      {{"-k"}, 2},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = {"-f", store};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_tool(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(run_tool({"-k", "x"}).status, 2);
  // One comparison at the end covers all the runs above, as none of them may change a byte.
  EXPECT_EQ(bvartest::read_bytes(store), before);
}

TEST_F(BvarTool, BlocksWithoutAValidStoreAreRefused) {
  auto good = bvartest::read_bytes(store);
  auto erased = std::vector<uint8_t>(131072, 0xFF);
  auto flipped = good;
  // A single changed bit is enough for the whole block to be refused.
  flipped[20] ^= 0x01;
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 65536);
  for (const auto* block : {&erased, &flipped, &cut}) {
    // Starts as true, so the false expected below can only come from sorted_dump.
    bool ok = true;
    EXPECT_TRUE(bvartest::sorted_dump(*block, &ok).empty());
    EXPECT_FALSE(ok);
  }
}

TEST_F(BvarTool, LogsEveryArgumentVectorInTheBox) {
  run_tool({"-f", store, "-k", "a.text", "-v", kHostile}, box);
  run_tool({"-f", store, "-z"}, box);
  auto ops = boxtest::log_ops(box, "bvartool");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0],
            "set '-f' " + boxtest::shell_quote(store) + " '-k' 'a.text' '-v' " + boxtest::shell_quote(kHostile));
  EXPECT_EQ(ops[1], "usage '-f' " + boxtest::shell_quote(store) + " '-z'");
}

TEST_F(BvarTool, FaultScriptFailsChosenRuns) {
  const auto before = bvartest::read_bytes(store);
  // Each line names an operation, what it must match, the fault and how often it strikes. The
  // unset rule lets one run pass and fails the next with 3, the get rule fails two runs with 4,
  // and the dump rule spoils one output.
  box::write_file(box::faults_path(box, "bvartool"),
                  "unset a.text 3 once after 1\n"
                  "get store.bin 4 2\n"
                  "dump * mangle once\n");
  auto unset = [&] { return run_tool({"-f", store, "-u", "-k", "a.text"}, box).status; };
  auto get = [&] { return run_tool({"-f", store, "-k", "b.first"}, box); };
  EXPECT_EQ(unset(), 0);  // let through
  // The run let through really removed a.text, so the store is put back for the runs that follow.
  bvartest::write_bytes(store, before);
  EXPECT_EQ(unset(), 3);
  EXPECT_EQ(bvartest::read_bytes(store), before);
  EXPECT_EQ(unset(), 0);
  EXPECT_EQ(get().status, 4);
  EXPECT_EQ(get().status, 4);
  EXPECT_EQ(get().out, "txt 3 b.first one\n");
  auto mangled = run_tool({"-f", store}, box);
  // A mangled dump still reports success; only the text is damaged, here by losing its spaces.
  EXPECT_EQ(mangled.status, 0);
  EXPECT_EQ(mangled.out.substr(0, 15), "txt3b.firstone\n");
  // Used-up rules are taken out of the script, leaving it empty. The "?" would show a script that
  // is gone altogether.
  EXPECT_EQ(box::read_file(box::faults_path(box, "bvartool")).value_or("?"), "");

  box::write_file(box::faults_path(box, "bvartool"), "set * kill always\n");
  int killed = run_tool({"-f", store, "-k", "x", "-v", "y"}, box).status;
  // The shell may run the tool in its own place, so the signal ends it and run_tool gives -1, or
  // wait for it and report 128 + 9 = 137.
  EXPECT_TRUE(killed == -1 || killed == 128 + 9) << killed;
  EXPECT_EQ(box::read_file(box::faults_path(box, "bvartool")).value_or("?"), "set * kill always\n");
}

}  // namespace
