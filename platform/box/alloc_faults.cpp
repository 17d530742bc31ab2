// Allocation failures by the box's "mem" fault script:
//
//   alloc <size|*> ENOMEM [once|always|<n>]
//
// fails a malloc, calloc or realloc that asks for that many bytes (a
// calloc's count times its size) with the errno named; "pass" uses up one
// count without a fault, so that a later allocation of the size fails. The
// script is read when the program starts, and only allocations of the
// sizes it names look at it again, so that the thousands of others in a
// run cost nothing.
//
// Sanitizer builds bring an allocator of their own, which must stay the
// program's: there the script has no effect.
#include "box_files.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXSIM_NO_ALLOC_FAULTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BOXSIM_NO_ALLOC_FAULTS 1
#endif

#if !defined(BOXSIM_NO_ALLOC_FAULTS)

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* old, size_t size);

namespace {

// The sizes the script names, read once; kAnySize for '*'.
constexpr int kMaxSizes = 16;
constexpr long long kAnySize = -1;
long long g_sizes[kMaxSizes];
int g_size_count = 0;
// Reading and rewriting the script allocates too.
bool g_in_script = false;

bool named(size_t size) {
  for (int i = 0; i < g_size_count; ++i)
    if (g_sizes[i] == kAnySize || g_sizes[i] == static_cast<long long>(size)) return true;
  return false;
}

bool scripted_failure(size_t size) {
  if (g_in_script || !named(size)) return false;
  g_in_script = true;
  auto effect = box::take_fault(box::root(), "mem", "alloc", static_cast<long long>(size));
  g_in_script = false;
  if (!effect || *effect == "pass") return false;
  int e = box::errno_from_name(*effect);
  errno = e ? e : ENOMEM;
  return true;
}

__attribute__((constructor)) void read_mem_script() {
  g_in_script = true;
  std::string dir = box::root();
  auto script = dir.empty() ? std::nullopt : box::read_file(box::faults_path(dir, "mem"));
  if (script)
    for (const auto& f : box::parse_faults(*script))
      if (f.op == "alloc" && g_size_count < kMaxSizes) g_sizes[g_size_count++] = f.target;
  g_in_script = false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return scripted_failure(size) ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  if (count && size <= SIZE_MAX / count && scripted_failure(count * size)) return nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) { return scripted_failure(size) ? nullptr : __libc_realloc(old, size); }

}  // extern "C"

#endif
