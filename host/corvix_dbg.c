/* Host stand-in for the camera stack's debug logger. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_platform.h"

/* Formats printf-style log calls and hands each finished line to the installed sink, or to
   standard error when there is none. The enable word is set from the environment at load and can
   be changed later, but cam_debug_log does not test it, so a caller that wants the switch obeyed
   checks it first. */
#define EXPORT __attribute__((visibility("default")))

/* Only the enable word's position matters to the tracker: byte offset 180. */
struct cam_log_state {
  unsigned char reserved[180];
  int32_t enabled;
  unsigned char tail[76];
};

EXPORT struct cam_log_state g_cam_log;

_Static_assert(offsetof(struct cam_log_state, enabled) == 180,
               "the enable word sits at byte offset 180");

static corvix_dbg_sink_fn g_sink;
static void *g_sink_context;

/* Lets a process switch the trace on without recompiling anything. */
__attribute__((constructor)) static void read_enable_from_environment(void) {
  /* An unset, zero or non-numeric value gives 0; a value such as 2 is stored as 1. */
  const char *value = getenv("CORVIX_DBG_ENABLE");
  g_cam_log.enabled = (value != NULL && atoi(value) != 0) ? 1 : 0;
}

EXPORT void corvix_dbg_set_sink(corvix_dbg_sink_fn sink, void *context) {
  g_sink = sink;
  g_sink_context = context;
}

EXPORT void corvix_dbg_set_enabled(int32_t enabled) {
  g_cam_log.enabled = enabled;
}

EXPORT int32_t corvix_dbg_enabled(void) { return g_cam_log.enabled; }

EXPORT int cam_debug_log(int32_t module, int32_t level, const char *tag,
                         int32_t line, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  if (length < 0) {
    text[0] = '\0';
  }
  if (g_sink != NULL) {
    g_sink(g_sink_context, module, level, tag ? tag : "", line, text);
    return 0;
  }
  /* Measured again because length counts the untruncated text and can exceed the 1023 characters
     kept. */
  size_t used = strlen(text);
  const char *newline = (used > 0 && text[used - 1] == '\n') ? "" : "\n";
  fprintf(stderr, "%s: %s%s", tag ? tag : "", text, newline);
  return 0;
}
