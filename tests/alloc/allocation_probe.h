/* Counts, and on request fails, the heap allocations of this test process.
 *
 * allocation_probe.c defines malloc, calloc, realloc and free for the whole
 * executable and forwards them to the C library's own allocator, so that the
 * library under test keeps exactly the code it ships with. While the probe
 * is armed it counts every request, remembers the sizes of the first ones,
 * fails the one it was told to fail, and keeps track of the blocks it handed
 * out and that are not yet released. */
#ifndef HWTRACKER_TESTS_ALLOCATION_PROBE_H
#define HWTRACKER_TESTS_ALLOCATION_PROBE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ALLOCATION_PROBE_SIZES = 64 };

/* Starts counting from zero. Request number failAt (1 for the next one)
 * returns null; 0 fails none. */
void allocation_probe_arm(int failAt);

/* Stops counting and failing; the figures stay readable. */
void allocation_probe_disarm(void);

/* Requests (malloc, calloc, realloc) made while armed, failed ones too. */
int allocation_probe_requests(void);

/* Bytes asked for by request number n, counted from 1. */
size_t allocation_probe_size_of(int n);

/* Blocks handed out while armed that have not been released since. */
int allocation_probe_outstanding(void);

#ifdef __cplusplus
}
#endif

#endif
