// Heap strings and allocated copies.
#include "common.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// The test links with --wrap=realloc: every realloc of the library comes
// through here, and a test can record the sizes asked for.
extern "C" void* __real_realloc(void* p, size_t size);

namespace {

struct {
  bool on;
  size_t count;
  size_t sizes[32];
} realloc_log;

}  // namespace

extern "C" void* __wrap_realloc(void* p, size_t size) {
  if (realloc_log.on && realloc_log.count < std::size(realloc_log.sizes)) realloc_log.sizes[realloc_log.count++] = size;
  return __real_realloc(p, size);
}

namespace {

// Records the realloc sizes for the lifetime of the object.
struct ReallocRecorder {
  ReallocRecorder() { realloc_log = {true, 0, {}}; }
  ~ReallocRecorder() { realloc_log.on = false; }
  std::vector<size_t> sizes() const { return {realloc_log.sizes, realloc_log.sizes + realloc_log.count}; }
};

// A heap string variable that frees itself.
struct HeapString {
  char* s = nullptr;
  HeapString() = default;
  explicit HeapString(const char* text) : s(strdup(text)) {}
  ~HeapString() { std::free(s); }
  HeapString(const HeapString&) = delete;
  HeapString& operator=(const HeapString&) = delete;
};

std::string reference_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string reference_format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

TEST(CommonHeapStrings, FormatGrowsByDoublingFrom64) {
  HeapString h;
  std::string long_arg(191, 'x');
  {
    ReallocRecorder rec;
    sprintf_shared(&h.s, "%s-%08d", long_arg.c_str(), 42);
    EXPECT_EQ(rec.sizes(), (std::vector<size_t>{64, 128, 256}));
  }
  EXPECT_EQ(std::strlen(h.s), 200u);

  ReallocRecorder rec;
  sprintf_shared(&h.s, "%d", 7);
  EXPECT_EQ(rec.sizes(), (std::vector<size_t>{64})) << "every call starts again at 64 bytes";
  EXPECT_STREQ(h.s, "7");
}

TEST(CommonHeapStrings, EveryAttemptFormatsTheSameArguments) {
  // Three attempts over a mixed argument list: a list reused after
  // vsnprintf consumed it would print garbage on the later ones.
  std::string pad(150, '.');
  HeapString h;
  sprintf_shared(&h.s, "%s|%d|%s|%lld|%.3f|%c|%s", pad.c_str(), -12345, "partition", 123456789012LL, 2.5, 'Z',
                 pad.c_str());
  EXPECT_EQ(h.s, reference_format("%s|%d|%s|%lld|%.3f|%c|%s", pad.c_str(), -12345, "partition", 123456789012LL, 2.5,
                                  'Z', pad.c_str()));

  char* fresh = sprintf_new("%s:%u:%s", pad.c_str(), 4096u, pad.c_str());
  EXPECT_EQ(fresh, pad + ":4096:" + pad);
  std::free(fresh);
}

TEST(CommonHeapStrings, FormatsIntoAnEmptyText) {
  char* s = sprintf_new("%s", "");
  EXPECT_STREQ(s, "");
  std::free(s);
}

TEST(CommonHeapStringsDeathTest, FormatFailureReportsAndAborts) {
  // A wide character that the C locale cannot encode makes vsnprintf fail.
  auto fail = [] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    char* s = nullptr;
    sprintf_shared(&s, "%ls", L"\u00e9");
  };
  EXPECT_EXIT(fail(), testing::KilledBySignal(SIGABRT),
              "vsprintf_shared failed: format = '%ls', n = -1, s = 64\n\\*\\*\\*\n.*\\*\\*\\*\n");
}

TEST(CommonHeapStrings, ReplaceFirstFromOffset) {
  struct {
    const char* text;
    int start;
    const char *pattern, *replacement;
    int want_ret;
    const char* want;
  } cases[] = {
      {"hello world", 0, "o", "0", 5, "hell0 world"},
      {"hello world", 5, "o", "0", 8, "hello w0rld"},
      {"hello world", 0, "world", "there, box", 16, "hello there, box"},
      {"hello world", 0, "hello ", "", 0, "world"},
      {"hello world", 0, "xyz", "!", -1, "hello world"},
      {"hello world", 8, "o", "0", -1, "hello world"},
      {"abc", 3, "", "!", 4, "abc!"},
      {"abc", 3, "c", "!", -1, "abc"},
      {"abc", 4, "", "!", -1, "abc"},
      {"abc", 1000, "c", "!", -1, "abc"},
      {"abc", -1, "a", "!", -1, "abc"},
  };
  for (const auto& c : cases) {
    HeapString h(c.text);
    EXPECT_EQ(str_replace(&h.s, c.start, c.pattern, c.replacement), c.want_ret)
        << c.text << " @" << c.start << " " << c.pattern;
    EXPECT_STREQ(h.s, c.want);
  }
  char* none = nullptr;
  EXPECT_EQ(str_replace(&none, 0, "a", "b"), -1);
  EXPECT_EQ(none, nullptr);
}

TEST(CommonHeapStrings, ReplaceAll) {
  struct {
    const char *text, *pattern, *replacement;
    int want_count;
    const char* want;
  } cases[] = {
      {"aaa", "a", "aa", 3, "aaaaaa"},    {"aaa", "a", "", 3, ""},     {"abcabc", "bc", "X", 2, "aXaX"},
      {"a.b.c", ".", "::", 2, "a::b::c"}, {"abc", "x", "y", 0, "abc"}, {"abc", "", "y", 0, "abc"},
  };
  for (const auto& c : cases) {
    HeapString h(c.text);
    EXPECT_EQ(str_replace_all(&h.s, c.pattern, c.replacement), c.want_count) << c.text;
    EXPECT_STREQ(h.s, c.want);
  }
}

TEST(CommonHeapStrings, Prepend) {
  HeapString none;
  EXPECT_STREQ(str_prepend(&none.s, "abc"), "abc");
  HeapString h("world");
  str_prepend(&h.s, "hello ");
  EXPECT_STREQ(h.s, "hello world");
  HeapString self("ab");
  str_prepend(&self.s, self.s);
  EXPECT_STREQ(self.s, "abab");
}

TEST(CommonHeapStrings, SplitWalksTheTokens) {
  const char* cursor = "a,b";
  str_span t = str_split_next(&cursor, ",");
  EXPECT_EQ(std::string(t.str, t.len), "a");
  t = str_split_next(&cursor, ",");
  EXPECT_EQ(std::string(t.str, t.len), "b");
  EXPECT_EQ(cursor, nullptr);
  t = str_split_next(&cursor, ",");
  ASSERT_NE(t.str, nullptr);
  EXPECT_EQ(t.len, 0);

  std::vector<std::string> tokens;
  for (const char* c = "p1::p2::::p4::"; c != nullptr;) {
    t = str_split_next(&c, "::");
    tokens.emplace_back(t.str, t.len);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"p1", "p2", "", "p4", ""}));

  const char* whole = "a,b";
  t = str_split_next(&whole, "");
  EXPECT_EQ(std::string(t.str, t.len), "a,b") << "an empty separator never occurs";
  EXPECT_EQ(whole, nullptr);
}

TEST(CommonAllocCopy, CopiesTheFirstElements) {
  const int src[] = {1, 2, 3, 4};
  void* p = reinterpret_cast<void*>(1);
  mem_alloc_copy(&p, src, 0, 0, sizeof(int));
  EXPECT_EQ(p, nullptr);
  mem_alloc_copy(&p, src, -3, 2, sizeof(int));
  EXPECT_EQ(p, nullptr);

  mem_alloc_copy(&p, src, 6, 3, sizeof(int));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, src, 3 * sizeof(int)), 0);
  std::free(p);

  mem_alloc_copy(&p, nullptr, 5, 0, 1);
  ASSERT_NE(p, nullptr);
  std::free(p);

  // A count beyond the capacity copies no more than fits.
  mem_alloc_copy(&p, src, 2, 4, sizeof(int));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, src, 2 * sizeof(int)), 0);
  std::free(p);
}

TEST(CommonAllocCopyDeathTest, SizeBeyondTheAddressSpaceIsFatal) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "capacity times element size always fits a 64-bit size_t";
  void* p = nullptr;
  auto alloc = [&] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    mem_alloc_copy(&p, nullptr, 0x10000, 0, 0x10000);
  };
  EXPECT_EXIT(alloc(), testing::ExitedWithCode(1), "### FATAL ERROR: out of memory");
}

}  // namespace
