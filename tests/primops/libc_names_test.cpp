// strnlen and bzero carry the C library's names; the library's own
// definitions are reached through its handle, the C library's through libc's.
#include <dlfcn.h>

#include <cstring>

#include "guarded.h"
#include "primops.h"

using primops_test::Arena;

namespace {

void* own_symbol(const char* name) {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&strnlen_c), &info), 0);
  void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << info.dli_fname;
  return lib ? dlsym(lib, name) : nullptr;
}

void* libc_symbol(const char* name) {
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(libc, nullptr);
  return libc ? dlsym(libc, name) : nullptr;
}

}  // namespace

TEST(LibcNames, StrnlenMatchesTheCLibrary) {
  using Strnlen = size_t (*)(const char*, size_t);
  auto ours = reinterpret_cast<Strnlen>(own_symbol("strnlen"));
  auto theirs = reinterpret_cast<Strnlen>(libc_symbol("strnlen"));
  ASSERT_TRUE(ours && theirs);
  ASSERT_NE(reinterpret_cast<void*>(ours), reinterpret_cast<void*>(theirs));
  EXPECT_EQ(ours("abc", 10), 3u);
  EXPECT_EQ(ours("abc", 0), 0u);
  Arena a(400);
  for (int sa = 0; sa < 32; ++sa)
    for (size_t len = 0; len < 300; len += 7)
      for (size_t maxlen : {len, len + 1, len + 40, len / 2}) {
        a.fill(0x41);
        char* s = reinterpret_cast<char*>(a.at(16 + sa));
        s[len] = 0;
        ASSERT_EQ(ours(s, maxlen), theirs(s, maxlen)) << sa << " " << len << " " << maxlen;
      }
  a.fill(0x41);
  EXPECT_EQ(ours(reinterpret_cast<char*>(a.at(3)), 200), 200u);  // no zero byte: maxlen
}

TEST(LibcNames, BzeroClearsExactlyTheRange) {
  using Bzero = void (*)(void*, size_t);
  auto ours = reinterpret_cast<Bzero>(own_symbol("bzero"));
  ASSERT_NE(ours, nullptr);
  Arena a(300), ref(300);
  ours(a.at(5), 200);
  std::memset(ref.at(5), 0, 200);
  EXPECT_EQ(primops_test::first_difference(a.raw(), ref.raw()), -1);
}
