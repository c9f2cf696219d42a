/*
 * Fills the two logging globals from text properties, each parsed and stored on its own, so
 * another thread may see one updated before the other.
 */
#include "trace.h"

#include <stdint.h>

#include "hwtracker_types.h"
#include "platform.h"

// Zero when the library loads, so nothing is traced before the first handle.
int32_t g_imgloglevel = 0;
int32_t g_imgLogModuleMask = 0;

namespace hwt {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

int32_t readIntProperty(const char *key, const char *fallback) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(key, value, fallback);
  value[PROPERTY_VALUE_MAX - 1] = '\0'; // whatever the service left there
  return parseLeadingInt(value);
}

} // namespace

int32_t parseLeadingInt(const char *text) {
  while (isBlank(*text)) {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  int64_t magnitude = 0;
  // Widened before negating, since 2147483648 does not fit in int32_t.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    // Clamping after each digit keeps the next step at most 21474836489, well inside int64_t;
    // "99999999999" ends as 2147483647.
    if (magnitude > limit) {
      magnitude = limit;
    }
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void readLogConfiguration() {
  storeLogGlobal(g_imgloglevel,
                 readIntProperty("persist.camera.imglib.logs", "2"));
  // When unset, the mask is 65535 with bit 0 set, leaving traceGateOpen() to the logger's own
  // switch.
  storeLogGlobal(g_imgLogModuleMask,
                 readIntProperty("persist.camera.imglib.logsMod", "65535"));
}

} // namespace hwt
