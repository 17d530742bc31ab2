#ifndef _LINUX_PROC_FS_H
#define _LINUX_PROC_FS_H

/*
 * The /proc entries of the 2.6.32 kernel with the legacy read_proc and
 * write_proc handlers.
 *
 * A reader is called with a free page and the file offset. The simple
 * form formats the whole text from the start of the page, sets *eof and
 * returns the text's length; the /proc layer then serves the bytes at the
 * offset, so the reader runs again for every read(2). A reader that sets
 * *start to a place in the page returns the bytes found there for this
 * offset (at most count); one that sets *start to a small number returns
 * n bytes at the start of the page and moves the offset on by that
 * number. A negative result is an errno; 0 ends the file.
 *
 * A writer gets the user buffer as it was passed to write(2) and returns
 * the bytes it took or an errno; the file offset plays no part.
 */
#include <linux/types.h>
#include <linux/fs.h>
#include <linux/stat.h>

typedef int(read_proc_t)(char *page, char **start, off_t off, int count,
			 int *eof, void *data);
typedef int(write_proc_t)(struct file *file, const char __user *buffer,
			  unsigned long count, void *data);

struct proc_dir_entry {
	unsigned short namelen;
	const char *name;
	mode_t mode;
	nlink_t nlink;
	uid_t uid;
	gid_t gid;
	loff_t size;
	struct proc_dir_entry *next, *parent, *subdir;
	void *data;
	read_proc_t *read_proc;
	write_proc_t *write_proc;
};

#ifdef __cplusplus
extern "C" {
#endif
/* A file (or, with S_IFDIR in mode, a directory) named name under parent
 * (NULL: directly under /proc; name may hold a path of existing
 * directories). No type bits: a regular file; no permission bits: 0444.
 * NULL when it cannot be created. */
struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode,
					 struct proc_dir_entry *parent);
struct proc_dir_entry *proc_mkdir(const char *name,
				  struct proc_dir_entry *parent);
struct proc_dir_entry *proc_mkdir_mode(const char *name, mode_t mode,
				       struct proc_dir_entry *parent);
/* Removes the entry name under parent; a directory should be empty by then. */
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
#ifdef __cplusplus
}
#endif

static inline struct proc_dir_entry *
create_proc_read_entry(const char *name, mode_t mode,
		       struct proc_dir_entry *base, read_proc_t *read_proc,
		       void *data)
{
	struct proc_dir_entry *res = create_proc_entry(name, mode, base);

	if (res) {
		res->read_proc = read_proc;
		res->data = data;
	}
	return res;
}

#endif
