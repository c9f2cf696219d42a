/* The process's allocator, defined in the test executable in front of the C
 * library's. The tests are single-threaded, so plain globals suffice. */
#include "allocation_probe.h"

#include <errno.h>
#include <stddef.h>

/* The C library's allocator under its own names. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void __libc_free(void *block);

enum { TRACKED_MAX = 4096 };

static int g_armed;
static int g_fail_at;
static int g_requests;
static size_t g_sizes[ALLOCATION_PROBE_SIZES];
static void *g_blocks[TRACKED_MAX];
static int g_block_count;
static int g_untracked;

void allocation_probe_arm(int failAt) {
  g_requests = 0;
  g_block_count = 0;
  g_untracked = 0;
  g_fail_at = failAt;
  g_armed = 1;
}

void allocation_probe_disarm(void) { g_armed = 0; }

int allocation_probe_requests(void) { return g_requests; }

size_t allocation_probe_size_of(int n) {
  return n >= 1 && n <= ALLOCATION_PROBE_SIZES ? g_sizes[n - 1] : 0;
}

int allocation_probe_outstanding(void) { return g_block_count + g_untracked; }

/* Counts one request; returns 1 when it is the one to fail. */
static int request(size_t size) {
  ++g_requests;
  if (g_requests <= ALLOCATION_PROBE_SIZES) {
    g_sizes[g_requests - 1] = size;
  }
  if (g_requests == g_fail_at) {
    errno = ENOMEM;
    return 1;
  }
  return 0;
}

static void track(void *block) {
  if (block == NULL) {
    return;
  }
  if (g_block_count < TRACKED_MAX) {
    g_blocks[g_block_count++] = block;
  } else {
    ++g_untracked; /* never released as far as the probe knows: no leak hides */
  }
}

static void forget(void *block) {
  for (int i = 0; i < g_block_count; ++i) {
    if (g_blocks[i] == block) {
      g_blocks[i] = g_blocks[--g_block_count];
      return;
    }
  }
}

void *malloc(size_t size) {
  if (!g_armed) {
    return __libc_malloc(size);
  }
  if (request(size)) {
    return NULL;
  }
  void *block = __libc_malloc(size);
  track(block);
  return block;
}

void *calloc(size_t count, size_t size) {
  if (!g_armed) {
    return __libc_calloc(count, size);
  }
  if (request(count * size)) {
    return NULL;
  }
  void *block = __libc_calloc(count, size);
  track(block);
  return block;
}

void *realloc(void *block, size_t size) {
  if (!g_armed) {
    return __libc_realloc(block, size);
  }
  if (request(size)) {
    return NULL;
  }
  void *moved = __libc_realloc(block, size);
  if (moved != NULL || size == 0) {
    forget(block); /* the old block is gone */
  }
  track(moved);
  return moved;
}

/* Blocks from an armed period are forgotten also when released later. */
void free(void *block) {
  if (block != NULL && g_block_count > 0) {
    forget(block);
  }
  __libc_free(block);
}
