// The two platform services the tracker uses, declared as the library sees
// them. On a device they come from the system's property library and the
// camera stack's logger; on a host, from the stand-ins in host/.
#ifndef HWTRACKER_DIAG_PLATFORM_H
#define HWTRACKER_DIAG_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Longest property value, terminator included.
#define PROPERTY_VALUE_MAX 92

// Copies the value of key, or default_value when it is not set, into value
// (PROPERTY_VALUE_MAX bytes), always terminated. Returns its length.
int property_get(const char *key, char *value, const char *default_value);

// Writes one trace line: module, level, function tag, source line, then a
// printf-style format and its arguments.
int cam_debug_log(int32_t module, int32_t level, const char *tag, int32_t line,
                  const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// The logger's state object. Only one 32-bit word of it is read: the enable
// switch at byte offset CAM_LOG_ENABLE_OFFSET.
struct cam_log_state;
extern struct cam_log_state g_cam_log;

#define CAM_LOG_ENABLE_OFFSET 180

#ifdef __cplusplus
}
#endif

#endif
