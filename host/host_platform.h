/* Host stand-ins for the platform's property service and camera logger.
 * They implement what the tracker calls (property_get, cam_debug_log,
 * g_cam_log) plus a few hooks for tests and tools. */
#ifndef HWTRACKER_HOST_PLATFORM_H
#define HWTRACKER_HOST_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ----- Properties (libhostprop) ----------------------------------------
 * Lookup order: values set with property_set, then the file named by the
 * environment variable HOST_PROPERTY_FILE ("key=value" lines, '#' starts a
 * comment), then the caller's default. */
int property_get(const char *key, char *value, const char *default_value);

/* Sets key to value for this process (value null removes it).
 * Returns 0, or -1 for a null or empty key or when the table is full. */
int property_set(const char *key, const char *value);

/* ----- Logger (libcorvix_dbg) -------------------------------------------
 * The enable switch starts as the environment variable CORVIX_DBG_ENABLE
 * says when the library loads ("1" switches it on). A switched-on logger
 * writes each line to standard error as "tag: text", unless a sink is
 * installed, which then receives every line instead. */
int cam_debug_log(int32_t module, int32_t level, const char *tag, int32_t line,
                  const char *format, ...)
    __attribute__((format(printf, 5, 6)));

typedef void (*corvix_dbg_sink_fn)(void *context, int32_t module, int32_t level,
                                   const char *tag, int32_t line,
                                   const char *text);

/* Installs sink (null restores standard error). */
void corvix_dbg_set_sink(corvix_dbg_sink_fn sink, void *context);

/* Sets or reads the enable word that the tracker reads. */
void corvix_dbg_set_enabled(int32_t enabled);
int32_t corvix_dbg_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
