/*
 * common: the recovery tree's general string, number and buffer library.
 *
 * Texts are NUL-terminated byte strings; white space and hexadecimal digits
 * are the C library's isspace and isxdigit classes in the current locale.
 * A str_span is a counted range that need not be NUL-terminated; nothing
 * here reads past its end.
 *
 * A "heap string variable" is a char * owned by the caller, NULL or a
 * malloc'd string. The functions that take its address may move it and store
 * the new pointer back; the caller frees it. Running out of memory ends the
 * program through MY_fatal_error.
 */
#ifndef PLAYER_UTIL_COMMON_HPP
#define PLAYER_UTIL_COMMON_HPP

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct str_span {
  const char* str;
  int len;
} str_span;

/* Maps 0, 1, 2 ... (no gaps) to constant texts, and any other value to NULL. */
typedef const char* (*enum_text_fn)(int value);

const char* str_from_yes_no(int value);
const char* str_from_auto_yes_no(int value);
const char* str_from_bool(int value);
const char* str_from_enabled_disabled(int value);
int enum_text_count(enum_text_fn text_of);
int enum_value_from_text(enum_text_fn text_of, const char* text, int def);

/*
 * The parsers accept leading white space and a sign, and give the default
 * for NULL, an empty text, or anything at all after the number. Values out
 * of range saturate (errno ERANGE), at the 32-bit limits for the int forms
 * whatever the width of long.
 */
int str_parse_int(const char* text, int def);
int str_parse_int_n(const char* chars, int count, int def);
int64_t str_parse_int64(const char* text, int64_t def);
double str_parse_double(const char* text, double def);

int hex_char_to_nibble(char c);
/* out must hold strlen(text) / 2 bytes. */
int hex_to_buf(const char* text, unsigned char* out);
/* out must hold 2 * count + 1 bytes. */
void buf_to_hex_upper(const unsigned char* bytes, int count, char* out);

const char* buf_find_char(str_span range, char c);
const char* buf_find_last_char(str_span range, char c);
const char* buf_find_any_of(str_span range, const char* set);
int buf_all_of(str_span range, const char* set);
int buf_is_blank(str_span range);
str_span str_span_trim(str_span range);
str_span str_span_trim_right(str_span range);

const char* str_trim_left(const char* text);
void str_trim_right(char* text);
char* str_trim(char* text);
void str_to_upper(char* text);
void str_to_lower(char* text);
int str_cut_left(char* text, int n);
int str_cut_prefix(char* text, const char* prefix);
void MY_replace_char(char* text, int pos, char c);
/* text must have room for text_len + 2 bytes. */
void MY_insert_char(char* text, int text_len, int pos, char c);
void MY_remove_prev_char(char* text, int pos);

char* vsprintf_shared(char** s, const char* format, va_list args);
char* sprintf_shared(char** s, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* vsprintf_new(const char* format, va_list args);
char* sprintf_new(const char* format, ...) __attribute__((format(printf, 1, 2)));
int str_replace(char** s, int start, const char* pattern, const char* replacement);
int str_replace_all(char** s, const char* pattern, const char* replacement);
char* str_prepend(char** s, const char* text);
str_span str_split_next(const char** cursor, const char* separator);

/* Stores NULL for capacity <= 0; copies min(count, capacity) elements. */
void mem_alloc_copy(void** dst, const void* src, int capacity, int count, int elem_size);
int step_interpolate(int from, int to, int step, int steps);
void buf_scramble_halves(unsigned char* buf, int len);
void buf_unscramble_halves(unsigned char* buf, int len);

__attribute__((noreturn)) void MY_fatal_error(const char* message);
__attribute__((noreturn, format(printf, 1, 2))) void MY_fatal_errorf(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
