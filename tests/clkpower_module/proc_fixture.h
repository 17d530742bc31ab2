/* The /proc stand-in's test entries (proc_fixture.c), for C and C++. */
#ifndef PROC_FIXTURE_H
#define PROC_FIXTURE_H

#ifdef __cplusplus
extern "C" {
#endif

enum fixture_reader {
  FIXTURE_NONE,
  FIXTURE_WHOLE_TEXT,   /* "<data>: first line\nsecond line\n" */
  FIXTURE_IN_PAGE,      /* the long text, the part at *start */
  FIXTURE_RECORDS_READ, /* "rec0000\n" .. records, offset in records */
  FIXTURE_FAILING,      /* -EIO */
  FIXTURE_OVERCLAIMING, /* a full page of 'o', claiming 1000 bytes more */
};
#define FIXTURE_RECORDS 1000

void* fixture_create(const char* name, unsigned mode, void* parent, int reader, int writer, const char* data);
void* fixture_mkdir(const char* name, void* parent);
void* fixture_mkdir_mode(const char* name, unsigned mode, void* parent);
void fixture_remove(const char* name, void* parent);
/* What the last write kept (at most 63 bytes) and its count, -1 for none. */
const char* fixture_written(long* count);
char fixture_long_text_byte(long k);
long fixture_long_text_size(void);

#ifdef __cplusplus
}
#endif

#endif
