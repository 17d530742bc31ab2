/*
 * Declares the usual C memory and string routines for kernel code.
 */
#ifndef _LINUX_STRING_H
#define _LINUX_STRING_H

#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif
void *memcpy(void *dst, const void *src, size_t n);
/* Unlike memcpy, allows the two areas to overlap. */
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strcpy(char *dst, const char *src);
/* Writes no terminating NUL when src has n or more characters. */
char *strncpy(char *dst, const char *src, size_t n);
#ifdef __cplusplus
}
#endif

#endif
