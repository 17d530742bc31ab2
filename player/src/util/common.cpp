// common: string, number and buffer helpers of the recovery tree.

// The in-place edits guard their callers' invariants with assert(), and
// those guards must hold in every build the box runs, release included.
#undef NDEBUG
#include "common.hpp"

#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace fw_common {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::span<const char> chars_of(str_span range) {
  if (range.str == nullptr || range.len <= 0) return {};
  return {range.str, static_cast<size_t>(range.len)};
}

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

// Removes the first n characters; the rest, terminator included, moves up.
void drop_front(char* text, size_t n) { std::memmove(text, text + n, std::strlen(text + n) + 1); }

void* resize_or_die(void* p, size_t size) {
  void* q = std::realloc(p, size);
  if (q == nullptr) MY_fatal_error("out of memory");
  return q;
}

// The whole text must be the number; returns false for none, an empty text
// or anything left after it.
template <typename T, typename Conv>
bool parse_whole(const char* text, Conv convert, T& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  T value = convert(text, &end);
  if (end == text || *end != '\0') return false;
  out = value;
  return true;
}

bool parse_decimal(const char* text, long long& out) {
  return parse_whole(
      text, [](const char* s, char** end) { return std::strtoll(s, end, 10); }, out);
}

constexpr std::array<const char*, 2> yes_no_texts{"yes", "no"};
constexpr std::array<const char*, 3> auto_yes_no_texts{"auto", "yes", "no"};
constexpr std::array<const char*, 2> bool_texts{"no", "yes"};
constexpr std::array<const char*, 2> enabled_disabled_texts{"enabled", "disabled"};

template <size_t N>
const char* text_at(const std::array<const char*, N>& texts, int value) {
  if (value < 0 || static_cast<size_t>(value) >= N) return nullptr;
  return texts[static_cast<size_t>(value)];
}

// (x * y + q / 2) / q, exact also where x * y needs more than 64 bits.
// Needs q < 2^63 and a quotient that fits 64 bits.
uint64_t mul_div_round(uint64_t x, uint64_t y, uint64_t q) {
  const uint64_t half = q / 2;
  if (y == 0 || x <= (UINT64_MAX - half) / y) return (x * y + half) / q;

  // 128-bit product from 32-bit halves (there is no __int128 on mipsel).
  constexpr uint64_t low32 = 0xffffffffu;
  const uint64_t ll = (x & low32) * (y & low32);
  const uint64_t lh = (x & low32) * (y >> 32);
  const uint64_t hl = (x >> 32) * (y & low32);
  const uint64_t hh = (x >> 32) * (y >> 32);
  const uint64_t mid = (ll >> 32) + (lh & low32) + (hl & low32);
  uint64_t lo = (mid << 32) | (ll & low32);
  uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  lo += half;
  hi += lo < half;

  uint64_t quotient = 0;
  uint64_t rem = 0;
  for (int bit = 127; bit >= 0; bit--) {
    const uint64_t next = bit >= 64 ? hi >> (bit - 64) : lo >> bit;
    rem = rem << 1 | (next & 1);
    quotient <<= 1;
    if (rem >= q) {
      rem -= q;
      quotient |= 1;
    }
  }
  return quotient;
}

// The scramble key; changing it breaks buffers scrambled before.
constexpr std::array<unsigned char, 32> scramble_table{
    0x5a, 0x13, 0xc7, 0x88, 0x2e, 0xf1, 0x64, 0x9b, 0x07, 0xd3, 0x4c, 0xa5, 0x71, 0x3e, 0xe9, 0x26,
    0xb8, 0x5f, 0x02, 0x97, 0xcd, 0x40, 0x1b, 0x6a, 0xf4, 0x83, 0x39, 0xae, 0x55, 0x0c, 0xd6, 0x7f,
};

void xor_second_half(unsigned char* buf, size_t len) {
  for (size_t i = len / 2; i < len; i++) buf[i] ^= scramble_table[i % scramble_table.size()];
}

// Reads the second half as it stands, so it must be scrambled at this point.
void mix_first_half(unsigned char* buf, size_t len) {
  const size_t half = len / 2;
  for (size_t j = 0; j < half; j++) buf[j] ^= buf[half + j] ^ scramble_table[j % scramble_table.size()];
}

[[noreturn]] void report_format_failure(const char* format, int n, size_t size, va_list args) {
  std::printf("vsprintf_shared failed: format = '%s', n = %d, s = %d\n", format, n, static_cast<int>(size));
  std::puts("***");
  va_list again;
  va_copy(again, args);
  std::vfprintf(stdout, format, again);
  va_end(again);
  std::puts("***");
  // abort() does not flush stdio; the report must not be lost when
  // standard output is a file or a pipe.
  std::fflush(stdout);
  std::abort();
}

}  // namespace
}  // namespace fw_common

using namespace fw_common;

extern "C" {

const char* str_from_yes_no(int value) { return text_at(yes_no_texts, value); }
const char* str_from_auto_yes_no(int value) { return text_at(auto_yes_no_texts, value); }
const char* str_from_bool(int value) { return text_at(bool_texts, value); }
const char* str_from_enabled_disabled(int value) { return text_at(enabled_disabled_texts, value); }

int enum_text_count(enum_text_fn text_of) {
  int n = 0;
  while (text_of(n) != nullptr) n++;
  return n;
}

int enum_value_from_text(enum_text_fn text_of, const char* text, int def) {
  if (text == nullptr) return def;
  for (int value = 0;; value++) {
    const char* t = text_of(value);
    if (t == nullptr) return def;
    if (std::strcmp(t, text) == 0) return value;
  }
}

int str_parse_int(const char* text, int def) {
  // strtoll and an explicit clamp give the same result whether long is
  // 32 or 64 bits wide.
  long long value = 0;
  if (!parse_decimal(text, value)) return def;
  if (value > INT_MAX || value < INT_MIN) {
    errno = ERANGE;
    return value > 0 ? INT_MAX : INT_MIN;
  }
  return static_cast<int>(value);
}

int str_parse_int_n(const char* chars, int count, int def) {
  constexpr int max_chars = 31;
  if (count <= 0) return def;
  char text[max_chars + 1];
  size_t n = static_cast<size_t>(count < max_chars ? count : max_chars);
  std::memcpy(text, chars, n);
  text[n] = '\0';
  return str_parse_int(text, def);
}

int64_t str_parse_int64(const char* text, int64_t def) {
  long long value = 0;
  return parse_decimal(text, value) ? value : def;
}

double str_parse_double(const char* text, double def) {
  double value = 0;
  return parse_whole(
             text, [](const char* s, char** end) { return std::strtod(s, end); }, value)
             ? value
             : def;
}

int hex_char_to_nibble(char c) {
  int u = std::toupper(static_cast<unsigned char>(c));
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

int hex_to_buf(const char* text, unsigned char* out) {
  size_t len = std::strlen(text);
  if (len % 2 != 0) return -1;
  for (size_t i = 0; i < len; i += 2) {
    int hi = hex_char_to_nibble(text[i]);
    int lo = hex_char_to_nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return -1;
    out[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return 0;
}

void buf_to_hex_upper(const unsigned char* bytes, int count, char* out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < count; i++) {
    *out++ = digits[bytes[i] >> 4];
    *out++ = digits[bytes[i] & 0x0f];
  }
  *out = '\0';
}

const char* buf_find_char(str_span range, char c) {
  for (const char& b : chars_of(range))
    if (b == c) return &b;
  return nullptr;
}

const char* buf_find_last_char(str_span range, char c) {
  auto chars = chars_of(range);
  for (size_t i = chars.size(); i-- > 0;)
    if (chars[i] == c) return &chars[i];
  return nullptr;
}

// A zero byte always "occurs" in a set: it is the set's own terminator.
const char* buf_find_any_of(str_span range, const char* set) {
  for (const char& b : chars_of(range))
    if (b == '\0' || std::strchr(set, b) != nullptr) return &b;
  return nullptr;
}

int buf_all_of(str_span range, const char* set) {
  for (char b : chars_of(range))
    if (b != '\0' && std::strchr(set, b) == nullptr) return 0;
  return 1;
}

int buf_is_blank(str_span range) {
  for (char b : chars_of(range))
    if (!is_space(b)) return 0;
  return 1;
}

str_span str_span_trim_right(str_span range) {
  int len = range.len > 0 ? range.len : 0;
  while (len > 0 && is_space(range.str[len - 1])) len--;
  return {range.str, len};
}

str_span str_span_trim(str_span range) {
  int len = range.len > 0 ? range.len : 0;
  int start = 0;
  while (start < len && is_space(range.str[start])) start++;
  return str_span_trim_right({range.str + start, len - start});
}

const char* str_trim_left(const char* text) {
  while (is_space(*text)) text++;
  return text;
}

void str_trim_right(char* text) {
  for (size_t len = std::strlen(text); len > 0 && is_space(text[len - 1]); len--) text[len - 1] = '\0';
}

char* str_trim(char* text) {
  str_trim_right(text);
  drop_front(text, static_cast<size_t>(str_trim_left(text) - text));
  return text;
}

void str_to_upper(char* text) {
  for (; *text; text++) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void str_to_lower(char* text) {
  for (; *text; text++) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

int str_cut_left(char* text, int n) {
  // A negative count would move the text to before its own buffer.
  if (n < 0 || ::strnlen(text, static_cast<size_t>(n)) < static_cast<size_t>(n)) return 0;
  drop_front(text, static_cast<size_t>(n));
  return 1;
}

int str_cut_prefix(char* text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return 0;
  drop_front(text, n);
  return 1;
}

void MY_replace_char(char* text, int pos, char c) {
  assert(0 <= pos && text[pos] != 0);
  text[pos] = c;
}

void MY_insert_char(char* text, int text_len, int pos, char c) {
  assert(!text[text_len]);
  assert(0 <= pos && pos <= text_len);
  std::memmove(text + pos + 1, text + pos, static_cast<size_t>(text_len - pos) + 1);
  text[pos] = c;
}

void MY_remove_prev_char(char* text, int pos) {
  assert(pos > 0);
  drop_front(text + pos - 1, 1);
}

char* vsprintf_shared(char** s, const char* format, va_list args) {
  // Every call starts again at 64 bytes, even over a longer string.
  for (size_t size = 64;; size *= 2) {
    *s = static_cast<char*>(resize_or_die(*s, size));
    // vsnprintf consumes the list it is given: each attempt formats
    // from a fresh copy.
    va_list attempt;
    va_copy(attempt, args);
    int n = std::vsnprintf(*s, size, format, attempt);
    va_end(attempt);
    if (n >= 0 && static_cast<size_t>(n) < size) return *s;
    if (n < 0) report_format_failure(format, n, size, args);
  }
}

char* sprintf_shared(char** s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* result = vsprintf_shared(s, format, args);
  va_end(args);
  return result;
}

char* vsprintf_new(const char* format, va_list args) {
  char* s = nullptr;
  return vsprintf_shared(&s, format, args);
}

char* sprintf_new(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* result = vsprintf_new(format, args);
  va_end(args);
  return result;
}

int str_replace(char** s, int start, const char* pattern, const char* replacement) {
  if (*s == nullptr || start < 0) return -1;
  size_t len = std::strlen(*s);
  // An offset past the terminator would start the search in foreign memory.
  if (static_cast<size_t>(start) > len) return -1;
  const char* hit = std::strstr(*s + start, pattern);
  if (hit == nullptr) return -1;
  size_t at = static_cast<size_t>(hit - *s);
  size_t pattern_len = std::strlen(pattern);
  size_t replacement_len = std::strlen(replacement);
  if (replacement_len > pattern_len)
    *s = static_cast<char*>(resize_or_die(*s, len - pattern_len + replacement_len + 1));
  char* place = *s + at;
  std::memmove(place + replacement_len, place + pattern_len, len - at - pattern_len + 1);
  std::memcpy(place, replacement, replacement_len);
  return static_cast<int>(at + replacement_len);
}

int str_replace_all(char** s, const char* pattern, const char* replacement) {
  // An empty pattern matches everywhere, also in what was just inserted,
  // and the loop would never end.
  if (*pattern == '\0') return 0;
  int count = 0;
  for (int at = 0; (at = str_replace(s, at, pattern, replacement)) >= 0;) count++;
  return count;
}

char* str_prepend(char** s, const char* text) {
  // A fresh buffer keeps this right also when text points into *s.
  size_t text_len = std::strlen(text);
  size_t old_len = *s != nullptr ? std::strlen(*s) : 0;
  char* joined = static_cast<char*>(resize_or_die(nullptr, text_len + old_len + 1));
  std::memcpy(joined, text, text_len);
  if (old_len > 0) std::memcpy(joined + text_len, *s, old_len);
  joined[text_len + old_len] = '\0';
  std::free(*s);
  *s = joined;
  return joined;
}

str_span str_split_next(const char** cursor, const char* separator) {
  static constexpr char empty[] = "";
  const char* rest = *cursor;
  if (rest == nullptr) return {empty, 0};
  // An empty separator would yield empty tokens forever: take it as absent.
  const char* hit = *separator != '\0' ? std::strstr(rest, separator) : nullptr;
  if (hit == nullptr) {
    *cursor = nullptr;
    return {rest, text_length(rest)};
  }
  *cursor = hit + std::strlen(separator);
  return {rest, static_cast<int>(hit - rest)};
}

void mem_alloc_copy(void** dst, const void* src, int capacity, int count, int elem_size) {
  if (capacity <= 0 || elem_size <= 0) {
    *dst = nullptr;
    return;
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(capacity), static_cast<size_t>(elem_size), &bytes))
    MY_fatal_error("out of memory");
  void* p = resize_or_die(nullptr, bytes);
  if (count > 0)
    std::memcpy(p, src, static_cast<size_t>(count < capacity ? count : capacity) * static_cast<size_t>(elem_size));
  *dst = p;
}

int step_interpolate(int from, int to, int step, int steps) {
  if (steps <= 0 || step >= steps) return to;
  if (step <= 0) return from;
  // 64-bit intermediates: (to - from) * step overflows 32 bits long
  // before the result, which always lies between from and to, does.
  const int64_t a = from, b = to, c = step, d = steps;
  if (d % 2 != 0) return static_cast<int>(a + ((b - a) * c + d / 2) / d);

  const uint64_t diff = static_cast<uint64_t>(b > a ? b - a : a - b);
  const int64_t sign = b < a ? -1 : 1;
  const uint64_t q = static_cast<uint64_t>(d * d);
  int64_t eased;
  if (c <= d / 2)
    eased = static_cast<int64_t>(mul_div_round(2 * diff, static_cast<uint64_t>(c * c), q));
  else
    eased = static_cast<int64_t>(diff) -
            static_cast<int64_t>(mul_div_round(2 * diff, static_cast<uint64_t>((d - c) * (d - c)), q));
  return static_cast<int>(a + sign * eased);
}

void buf_scramble_halves(unsigned char* buf, int len) {
  if (len <= 0) return;
  xor_second_half(buf, static_cast<size_t>(len));
  mix_first_half(buf, static_cast<size_t>(len));
}

void buf_unscramble_halves(unsigned char* buf, int len) {
  if (len <= 0) return;
  mix_first_half(buf, static_cast<size_t>(len));
  xor_second_half(buf, static_cast<size_t>(len));
}

void MY_fatal_error(const char* message) {
  std::printf("\n\n### FATAL ERROR: %s\n\n", message);
  std::exit(1);
}

void MY_fatal_errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* message = nullptr;
  vsprintf_shared(&message, format, args);
  va_end(args);
  MY_fatal_error(message);
}

}  // extern "C"
