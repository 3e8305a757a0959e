/* Interposes fsync, rename and renameat2 for the durable-write test program only: the software
 * lock, linked into the program, calls these instead of the C library's. fsync can be made to
 * fail for regular files; every rename checks that the file it puts in place was flushed since it
 * was created. The real calls are reached through dlsym(RTLD_NEXT). */
#define _GNU_SOURCE
#include "FlushShim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

/* Files flushed, by device and inode; the test flushes far fewer than this. */
#define FLUSHED_MAX 4096
static struct {
    dev_t Device;
    ino_t Inode;
} Flushed[FLUSHED_MAX];
static unsigned FlushedCount;
static int FailFileFlushes;
static unsigned Renames;
static unsigned UnflushedRenames;

void flushshim_fail_file_flushes(int fail) {
    FailFileFlushes = fail;
}

unsigned flushshim_renames(void) {
    return Renames;
}

unsigned flushshim_unflushed_renames(void) {
    return UnflushedRenames;
}

void flushshim_reset(void) {
    FlushedCount = 0;
    Renames = 0;
    UnflushedRenames = 0;
    FailFileFlushes = 0;
}

/* The index of the file in Flushed, or FlushedCount when it is not there. */
static unsigned FlushedIndex(const struct stat* st) {
    unsigned i = 0;
    while (i < FlushedCount &&
           (Flushed[i].Device != st->st_dev || Flushed[i].Inode != st->st_ino)) {
        ++i;
    }
    return i;
}

/* Counts a rename of from, and whether it puts an unflushed regular file in place. A file put
 * in place leaves the flushed set: its inode number may come back for a later, new file. */
static void NoteRename(int dirFd, const char* from) {
    struct stat st;
    ++Renames;
    if (fstatat(dirFd, from, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    const unsigned at = FlushedIndex(&st);
    if (at == FlushedCount) {
        ++UnflushedRenames;
    } else {
        Flushed[at] = Flushed[--FlushedCount];
    }
}

int fsync(int fd) {
    static int (*real)(int);
    struct stat st;
    const int regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && FailFileFlushes) {
        errno = EIO;
        return -1;
    }
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "fsync");
    }
    const int result = real(fd);
    if (result == 0 && regular && FlushedIndex(&st) == FlushedCount && FlushedCount < FLUSHED_MAX) {
        Flushed[FlushedCount].Device = st.st_dev;
        Flushed[FlushedCount].Inode = st.st_ino;
        ++FlushedCount;
    }
    return result;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "rename");
    }
    NoteRename(AT_FDCWD, from);
    return real(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (real == NULL) {
        *(void**)&real = dlsym(RTLD_NEXT, "renameat2");
    }
    NoteRename(fromDir, from);
    return real(fromDir, from, toDir, to, flags);
}
