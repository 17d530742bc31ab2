/*
 * /proc with the 2.6.32 kernel's legacy entries: directories and files in
 * a tree under /proc, created and removed by modules, and the read(2) and
 * write(2) paths that drive their read_proc and write_proc handlers.
 *
 * A read goes page by page: the reader fills a fresh page for the file
 * offset and says through *start where its bytes are (see
 * <linux/proc_fs.h>); the bytes are copied to the caller with
 * copy_to_user, so that a bad user buffer ends the read with -EFAULT.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/errno.h>
#include <linux/gfp.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/proc_fs.h>
#include <asm/uaccess.h>

#include "proc_glue.h"

#define PROC_NAME_MAX	255
/* What one call of a reader may return: a page less the kernel's slack. */
#define PROC_BLOCK_SIZE (PAGE_SIZE - 1024)
/* The legacy interface keeps offsets in an off_t of 32 bits. */
#define PROC_MAX_OFFSET 0x7fffffffLL

struct proc_node {
	struct proc_dir_entry de;
	struct module *owner; /* whose init created it, for a forced unload */
	char name[1];
};

static struct proc_node proc_root = {
	.de =
		{
			.namelen = 5,
			.name = "/proc",
			.mode = S_IFDIR | S_IRUGO | S_IXUGO,
			.nlink = 2,
		},
};

static int fail_create_after = -1;

static struct proc_node *node_of(struct proc_dir_entry *de)
{
	return container_of(de, struct proc_node, de);
}

static struct proc_dir_entry *find_child(struct proc_dir_entry *dir,
					 const char *name, size_t len)
{
	struct proc_dir_entry *de;

	for (de = dir->subdir; de; de = de->next)
		if (de->namelen == len && memcmp(de->name, name, len) == 0)
			return de;
	return NULL;
}

/* Walks the directories named before the last '/' of *name from *dir on;
 * leaves the last component in *name. */
static int walk_to_parent(const char **name, struct proc_dir_entry **dir)
{
	const char *p = *name, *slash;

	while ((slash = strchr(p, '/')) != NULL) {
		struct proc_dir_entry *de = find_child(*dir, p, slash - p);

		if (!de || !S_ISDIR(de->mode))
			return -ENOENT;
		*dir = de;
		p = slash + 1;
	}
	*name = p;
	return 0;
}

static void free_tree(struct proc_dir_entry *de)
{
	while (de->subdir) {
		struct proc_dir_entry *child = de->subdir;

		de->subdir = child->next;
		free_tree(child);
	}
	if (de != &proc_root.de)
		kfree(node_of(de));
}

static int creation_fails(void)
{
	if (fail_create_after < 0)
		return 0;
	if (fail_create_after-- == 0)
		return 1;
	return 0;
}

static struct proc_dir_entry *proc_create(const char *name, mode_t mode,
					  struct proc_dir_entry *parent)
{
	struct proc_dir_entry *dir = parent ? parent : &proc_root.de;
	struct proc_node *node;
	size_t len;

	if (!name || walk_to_parent(&name, &dir))
		return NULL;
	len = strlen(name);
	if (len == 0 || len > PROC_NAME_MAX || creation_fails())
		return NULL;
	node = kzalloc(sizeof(*node) + len, GFP_KERNEL);
	if (!node)
		return NULL;
	memcpy(node->name, name, len + 1);
	node->owner = ksim_loading_module;
	node->de.name = node->name;
	node->de.namelen = len;
	node->de.mode = mode;
	node->de.nlink = S_ISDIR(mode) ? 2 : 1;
	node->de.parent = dir;

	if (find_child(dir, name, len))
		printk(KERN_WARNING
		       "proc_dir_entry '%s/%s' already registered\n",
		       dir->name, name);
	node->de.next = dir->subdir;
	dir->subdir = &node->de;
	if (S_ISDIR(mode))
		dir->nlink++;
	return &node->de;
}

struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode,
					 struct proc_dir_entry *parent)
{
	if (S_ISDIR(mode)) {
		if ((mode & S_IALLUGO) == 0)
			mode |= S_IRUGO | S_IXUGO;
	} else {
		if ((mode & S_IFMT) == 0)
			mode |= S_IFREG;
		if ((mode & S_IALLUGO) == 0)
			mode |= S_IRUGO;
	}
	return proc_create(name, mode, parent);
}

struct proc_dir_entry *proc_mkdir_mode(const char *name, mode_t mode,
				       struct proc_dir_entry *parent)
{
	return proc_create(name, S_IFDIR | mode, parent);
}

struct proc_dir_entry *proc_mkdir(const char *name,
				  struct proc_dir_entry *parent)
{
	return proc_mkdir_mode(name, S_IRUGO | S_IXUGO, parent);
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	struct proc_dir_entry *dir = parent ? parent : &proc_root.de;
	struct proc_dir_entry **link, *de;
	const char *last = name;

	if (!name || walk_to_parent(&last, &dir)) {
		printk(KERN_WARNING
		       "remove_proc_entry: no directory for '%s'\n",
		       name ? name : "(null)");
		return;
	}
	for (link = &dir->subdir; (de = *link) != NULL; link = &de->next)
		if (de->namelen == strlen(last) &&
		    memcmp(de->name, last, de->namelen) == 0)
			break;
	if (!de) {
		printk(KERN_WARNING
		       "remove_proc_entry: no entry '%s' in '%s'\n",
		       last, dir->name);
		return;
	}
	*link = de->next;
	if (S_ISDIR(de->mode))
		dir->nlink--;
	/* The kernel leaks what is left below; nothing can reach it again. */
	if (de->subdir)
		printk(KERN_WARNING
		       "remove_proc_entry: removing non-empty "
		       "directory '%s/%s', leaking at least '%s'\n",
		       dir->name, de->name, de->subdir->name);
	free_tree(de);
}

/* ---- the calls of a user process, by path */

static int may(const struct proc_dir_entry *de, int mask, unsigned uid)
{
	unsigned bits;

	if (uid == 0)
		return !(mask & 1) || S_ISDIR(de->mode) || (de->mode & S_IXUGO);
	bits = uid == de->uid ? de->mode >> 6 : de->mode;
	return (bits & mask & 7) == (unsigned)(mask & 7);
}

/* The entry at an absolute path; with check_search, every directory on
 * the way must let uid search it. */
static struct proc_dir_entry *lookup(const char *path, unsigned uid,
				     int check_search, long *err)
{
	struct proc_dir_entry *de = &proc_root.de;
	const char *p;

	if (strncmp(path, "/proc", 5) != 0 || (path[5] && path[5] != '/')) {
		*err = -ENOENT;
		return NULL;
	}
	p = path + 5;
	for (;;) {
		const char *end;

		while (*p == '/')
			p++;
		if (!*p)
			return de;
		if (!S_ISDIR(de->mode)) {
			*err = -ENOTDIR;
			return NULL;
		}
		if (check_search && !may(de, 1, uid)) {
			*err = -EACCES;
			return NULL;
		}
		for (end = p; *end && *end != '/'; end++)
			;
		if (end - p == 2 && p[0] == '.' && p[1] == '.')
			de = de->parent ? de->parent : de;
		else if (!(end - p == 1 && p[0] == '.'))
			de = find_child(de, p, end - p);
		if (!de) {
			*err = -ENOENT;
			return NULL;
		}
		p = end;
	}
}

long ksim_proc_stat(const char *path, struct ksim_proc_attr *st)
{
	long err = 0;
	struct proc_dir_entry *de = lookup(path, 0, 0, &err);

	if (!de)
		return err;
	st->mode = de->mode;
	st->nlink = de->nlink;
	st->uid = de->uid;
	st->gid = de->gid;
	st->size = de->size;
	return 0;
}

long ksim_proc_list(const char *path, void (*fn)(const char *name, void *ctx),
		    void *ctx)
{
	long err = 0;
	struct proc_dir_entry *de = lookup(path, 0, 0, &err);

	if (!de)
		return err;
	if (!S_ISDIR(de->mode))
		return -ENOTDIR;
	for (de = de->subdir; de; de = de->next)
		fn(de->name, ctx);
	return 0;
}

long ksim_proc_access(const char *path, int mask, unsigned uid)
{
	long err = 0;
	struct proc_dir_entry *de = lookup(path, uid, 1, &err);

	if (!de)
		return err;
	if ((mask & 2) && S_ISDIR(de->mode))
		return -EISDIR;
	return may(de, mask, uid) ? 0 : -EACCES;
}

/* Where the reader's bytes for this call lie and how many there are (0:
 * none); *advance is how far a record reader moves the offset, 0 when it
 * moves by the bytes copied. */
static long reader_bytes(char *page, char *start, long n, loff_t pos, long want,
			 char **from, unsigned long *advance)
{
	if (!start) {
		/* the whole text from offset 0: serve the part at pos */
		if (n > (long)PAGE_SIZE) {
			printk(KERN_ERR
			       "proc_file_read: Apparent buffer overflow!\n");
			n = PAGE_SIZE;
		}
		if (pos >= n)
			return 0;
		n -= (long)pos;
		if (n > want)
			n = want;
		*from = page + pos;
	} else if ((unsigned long)start < (unsigned long)page) {
		/* n bytes at the page's start; the offset moves by start */
		if (n > (long)PAGE_SIZE) {
			printk(KERN_ERR
			       "proc_file_read: Apparent buffer overflow!\n");
			n = PAGE_SIZE;
		}
		if (n > want)
			printk(KERN_WARNING
			       "proc_file_read: Read count exceeded\n");
		*from = page;
		*advance = (unsigned long)start;
	} else {
		unsigned long skip = start - page;

		if (n > (long)(PAGE_SIZE - skip)) {
			printk(KERN_ERR
			       "proc_file_read: Apparent buffer overflow!\n");
			n = PAGE_SIZE - skip;
		}
		if (n > want)
			n = want;
		*from = start;
	}
	return n;
}

static long proc_read(struct proc_dir_entry *de, char __user *buf,
		      unsigned long nbytes, loff_t *ppos)
{
	char *page;
	long done = 0;
	int eof = 0;

	if (*ppos < 0 || *ppos > PROC_MAX_OFFSET)
		return 0;
	if (nbytes > (unsigned long)(PROC_MAX_OFFSET - *ppos))
		nbytes = PROC_MAX_OFFSET - *ppos;
	if (!de->read_proc)
		return 0;
	page = (char *)__get_free_page(GFP_KERNEL);
	if (!page)
		return -ENOMEM;

	while (nbytes > 0 && !eof) {
		long want = min_t(unsigned long, PROC_BLOCK_SIZE, nbytes);
		char *start = NULL, *from = NULL;
		unsigned long advance = 0;
		long n;

		n = de->read_proc(page, &start, (off_t)*ppos, (int)want, &eof,
				  de->data);
		if (n < 0 && done == 0)
			done = n;
		if (n <= 0)
			break;
		n = reader_bytes(page, start, n, *ppos, want, &from, &advance);
		if (n <= 0)
			break;
		n -= copy_to_user(buf, from, n);
		if (n == 0) {
			if (done == 0)
				done = -EFAULT;
			break;
		}
		*ppos += advance ? advance : (unsigned long)n;
		nbytes -= n;
		buf += n;
		done += n;
	}
	free_page((unsigned long)page);
	return done;
}

long ksim_proc_read(const char *path, long long *pos, unsigned long ubuf,
		    unsigned long count)
{
	long err = 0;
	struct proc_dir_entry *de = lookup(path, 0, 0, &err);
	loff_t p = *pos;
	long r;

	if (!de)
		return err;
	if (S_ISDIR(de->mode))
		return -EISDIR;
	r = proc_read(de, (char __user *)ubuf, count, &p);
	*pos = p;
	return r;
}

long ksim_proc_write(const char *path, unsigned long ubuf, unsigned long count)
{
	long err = 0;
	struct proc_dir_entry *de = lookup(path, 0, 0, &err);
	struct file file;

	if (!de)
		return err;
	if (S_ISDIR(de->mode))
		return -EISDIR;
	if (!de->write_proc)
		return -EIO;
	memset(&file, 0, sizeof(file));
	return de->write_proc(&file, (const char __user *)ubuf, count,
			      de->data);
}

/* ---- harness hooks */

void ksim_proc_fail_create(int after)
{
	fail_create_after = after;
}

static void drop_owned(struct proc_dir_entry *dir, struct module *mod)
{
	struct proc_dir_entry **link = &dir->subdir, *de;

	while ((de = *link) != NULL) {
		if (node_of(de)->owner == mod) {
			*link = de->next;
			if (S_ISDIR(de->mode))
				dir->nlink--;
			free_tree(de);
		} else {
			drop_owned(de, mod);
			link = &de->next;
		}
	}
}

void ksim_proc_drop_owner(struct module *mod)
{
	drop_owned(&proc_root.de, mod);
}

void ksim_proc_reset(void)
{
	free_tree(&proc_root.de);
	proc_root.de.nlink = 2;
	fail_create_after = -1;
}
