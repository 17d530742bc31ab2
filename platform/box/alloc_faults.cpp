// Allocation failures by the box's "mem" fault script:
//
//   alloc <size|*> ENOMEM [once|always|<n>]
//
// fails a malloc, calloc or realloc that asks for that many bytes (a
// calloc's count times its size, any size for '*') with the errno named;
// "pass" uses up one count without a fault, so that a later allocation
// fails. The script is read when the program starts and counted down in
// the program; what is left of it is written back when a fault fires and
// when the program ends.
//
// Only the program's own allocations fail: the box's device models, fault
// scripts and logs run inside it too (box::own_code), but are no part of it.
//
// Sanitizer builds bring an allocator of their own, which must stay the
// program's: there the script has no effect.
#include "box_files.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

// The script, read once when the program starts, and counted down here:
// the program's allocations are far too many to read the file for each.
// It is written back when a fault fires and when the program ends, so
// that a test sees what was used up.
std::vector<box::Fault>* g_script = nullptr;
std::string* g_script_path = nullptr;
bool g_script_changed = false;
// Reading and rewriting the script allocates too.
bool g_in_script = false;

void write_back() {
  if (!g_script_changed) return;
  g_in_script = true;
  box::write_file(*g_script_path, box::format_faults(*g_script));
  g_in_script = false;
  g_script_changed = false;
}

// The effect of the first alloc fault for size, one count of it used up;
// nothing when none applies. Copied out, as the fault may go.
const char* take_alloc_fault(size_t size) {
  static char effect[32];
  for (auto it = g_script->begin(); it != g_script->end(); ++it) {
    if (it->op != "alloc" || (it->target >= 0 && it->target != static_cast<long long>(size)) || it->remaining == 0)
      continue;
    std::snprintf(effect, sizeof effect, "%s", it->effect.c_str());
    if (it->remaining > 0 && --it->remaining == 0) g_script->erase(it);
    g_script_changed = true;
    return effect;
  }
  return nullptr;
}

bool scripted_failure(size_t size) {
  if (!g_script || g_in_script || box::own_code::running()) return false;
  g_in_script = true;
  const char* effect = take_alloc_fault(size);
  g_in_script = false;
  if (!effect || std::string_view(effect) == "pass") return false;
  int e = box::errno_from_name(effect);
  write_back();
  errno = e ? e : ENOMEM;
  return true;
}

__attribute__((constructor)) void read_mem_script() {
  g_in_script = true;
  std::string dir = box::root();
  auto script = dir.empty() ? std::nullopt : box::read_file(box::faults_path(dir, "mem"));
  if (script) {
    auto faults = box::parse_faults(*script);
    bool any = false;
    for (const auto& f : faults) any |= f.op == "alloc";
    if (any) {
      g_script = new std::vector<box::Fault>(std::move(faults));
      g_script_path = new std::string(box::faults_path(dir, "mem"));
    }
  }
  g_in_script = false;
}

__attribute__((destructor)) void write_mem_script() {
  if (g_script) write_back();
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
