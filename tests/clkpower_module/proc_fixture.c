/*
 * Entries for the /proc stand-in's own tests, one reader per way the
 * legacy protocol lets a reader answer, and a writer that keeps what it
 * was given. Kernel C, as a module's handlers are.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/string.h>
#include <linux/proc_fs.h>
#include <asm/page.h>
#include <asm/uaccess.h>

#include "proc_fixture.h"

#define LONG_TEXT_SIZE 10000

static char long_text[LONG_TEXT_SIZE];
static char written[64];
static long written_count = -1;

/* Byte k of the long text, so that any part of it can be checked. */
char fixture_long_text_byte(long k) { return 'a' + (k * 7 + k / 26) % 26; }

long fixture_long_text_size(void) { return LONG_TEXT_SIZE; }

/* The whole text from the page's start, every time. */
static int whole_text_read(char* page, char** start, off_t off, int count, int* eof, void* data) {
  int len = sprintf(page, "%s: first line\nsecond line\n", (const char*)data);

  *eof = 1;
  return len;
}

/* The part for this offset, placed at *start. */
static int in_page_read(char* page, char** start, off_t off, int count, int* eof, void* data) {
  int n = LONG_TEXT_SIZE - (int)off;

  if (n <= 0) {
    *eof = 1;
    return 0;
  }
  if (n > count) n = count;
  memcpy(page + 100, long_text + off, n);
  *start = page + 100;
  return n;
}

/* Whole 8-byte records at the page's start; the offset counts records. */
static int record_read(char* page, char** start, off_t off, int count, int* eof, void* data) {
  int records = 0, first = (int)off;

  while (first + records < FIXTURE_RECORDS && (records + 1) * 8 <= count) {
    sprintf(page + records * 8, "rec%04d\n", first + records);
    records++;
  }
  if (first + records >= FIXTURE_RECORDS) *eof = 1;
  *start = (char*)(unsigned long)records;
  return records * 8;
}

/* Claims more than the page holds, as a reader that overran it would. */
static int overclaiming_read(char* page, char** start, off_t off, int count, int* eof, void* data) {
  memset(page, 'o', PAGE_SIZE);
  *eof = 1;
  return PAGE_SIZE + 1000;
}

static int failing_read(char* page, char** start, off_t off, int count, int* eof, void* data) { return -EIO; }

static int keeping_write(struct file* file, const char __user* buffer, unsigned long count, void* data) {
  unsigned long n = min_t(unsigned long, count, sizeof(written) - 1);

  if (copy_from_user(written, buffer, n)) return -EFAULT;
  written[n] = 0;
  written_count = count;
  return (int)n;
}

static read_proc_t* const readers[] = {
    [FIXTURE_NONE] = NULL,
    [FIXTURE_WHOLE_TEXT] = whole_text_read,
    [FIXTURE_IN_PAGE] = in_page_read,
    [FIXTURE_RECORDS_READ] = record_read,
    [FIXTURE_FAILING] = failing_read,
    [FIXTURE_OVERCLAIMING] = overclaiming_read,
};

void* fixture_create(const char* name, unsigned mode, void* parent, int reader, int writer, const char* data) {
  struct proc_dir_entry* de = create_proc_entry(name, mode, parent);
  long k;

  for (k = 0; k < LONG_TEXT_SIZE; k++) long_text[k] = fixture_long_text_byte(k);
  if (de) {
    de->read_proc = readers[reader];
    de->write_proc = writer ? keeping_write : NULL;
    de->data = (void*)data;
  }
  return de;
}

void* fixture_mkdir(const char* name, void* parent) { return proc_mkdir(name, parent); }

void* fixture_mkdir_mode(const char* name, unsigned mode, void* parent) { return proc_mkdir_mode(name, mode, parent); }

void fixture_remove(const char* name, void* parent) { remove_proc_entry(name, parent); }

const char* fixture_written(long* count) {
  *count = written_count;
  return written;
}
