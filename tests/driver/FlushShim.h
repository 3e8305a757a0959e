// The durable-write test's view of the system calls its program interposes (FlushShim.c).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// While set, fsync of a regular file fails with EIO without flushing anything.
void flushshim_fail_file_flushes(int fail);
// Renames seen so far, and how many of them put a regular file in place that was never flushed.
unsigned flushshim_renames(void);
unsigned flushshim_unflushed_renames(void);
// Forgets the counts and the files flushed so far.
void flushshim_reset(void);

#ifdef __cplusplus
}
#endif
