/* Host stand-in for the system property service. Like the service itself,
 * it may be called from any thread. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_platform.h"

/* Keeps properties set by the process in a fixed table, packed in the first g_count entries and
   guarded by g_lock. A read that misses the table scans the file again, so an edit there shows at
   the next call. Values are cut to 91 characters, while property_set refuses a key of 128 or more. */
#define EXPORT __attribute__((visibility("default")))

enum { VALUE_MAX = 92, KEY_MAX = 128, TABLE_SIZE = 64 };

struct property {
  char key[KEY_MAX];
  char value[VALUE_MAX];
};

static struct property g_table[TABLE_SIZE];
static int g_count;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* dest needs room for VALUE_MAX bytes, as does the buffer given to property_get. */
static void copy_value(char *dest, const char *src) {
  size_t length = strlen(src);
  if (length > VALUE_MAX - 1) {
    length = VALUE_MAX - 1;
  }
  memcpy(dest, src, length);
  dest[length] = '\0';
}

/* Call with g_lock held: a removal can put another property in the returned slot. */
static struct property *find_set(const char *key) {
  for (int i = 0; i < g_count; ++i) {
    if (strcmp(g_table[i].key, key) == 0) {
      return &g_table[i];
    }
  }
  return NULL;
}

/* Looks key up in the HOST_PROPERTY_FILE file; the last line for it wins. */
static int find_in_file(const char *key, char *value) {
  const char *path = getenv("HOST_PROPERTY_FILE");
  if (path == NULL || path[0] == '\0') {
    return 0;
  }
  FILE *file = fopen(path, "r");
  if (file == NULL) {
    return 0;
  }
  size_t key_length = strlen(key);
  char line[KEY_MAX + VALUE_MAX + 8];
  int found = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    /* A line shorter than the key fails strncmp at its terminator, so line[key_length] stays
       within the string. Key "ab" skips "abc=1" because line[2] is 'c'. */
    if (line[0] == '#' || strncmp(line, key, key_length) != 0 ||
        line[key_length] != '=') {
      continue;
    }
    copy_value(value, line + key_length + 1);
    found = 1;
  }
  fclose(file);
  return found;
}

EXPORT int property_get(const char *key, char *value,
                        const char *default_value) {
  if (value == NULL) {
    return 0;
  }
  pthread_mutex_lock(&g_lock);
  const struct property *set = key ? find_set(key) : NULL;
  if (set != NULL) {
    copy_value(value, set->value);
  }
  pthread_mutex_unlock(&g_lock);
  /* The lock is already released, so set is only compared with NULL here. */
  if (set == NULL && (key == NULL || !find_in_file(key, value))) {
    copy_value(value, default_value ? default_value : "");
  }
  return (int)strlen(value);
}

EXPORT int property_set(const char *key, const char *value) {
  if (key == NULL || key[0] == '\0' || strlen(key) >= KEY_MAX) {
    return -1;
  }
  int status = 0;
  pthread_mutex_lock(&g_lock);
  struct property *slot = find_set(key);
  if (value == NULL) {
    /* The last entry fills the gap, keeping the table packed; removing an absent key still returns
       0. */
    if (slot != NULL) {
      *slot = g_table[--g_count];
    }
  } else if (slot == NULL && g_count == TABLE_SIZE) {
    status = -1;
  } else {
    if (slot == NULL) {
      slot = &g_table[g_count++];
      memcpy(slot->key, key, strlen(key) + 1);
    }
    copy_value(slot->value, value);
  }
  pthread_mutex_unlock(&g_lock);
  return status;
}
