// The gate in front of every trace line, and the one way lines are written.
#ifndef HWTRACKER_DIAG_TRACE_H
#define HWTRACKER_DIAG_TRACE_H

#include <stdint.h>
#include <string.h>

#include "hwtracker_types.h"
#include "platform.h"

// The two exported logging globals, as hwtracker.h declares them for
// callers. A handle may be created on one thread, writing them, while a
// frame on another reads them: every access inside the library is a
// relaxed atomic one, which compiles to the plain load or store.
extern "C" {
__attribute__((visibility("default"))) extern int32_t g_imgloglevel;
__attribute__((visibility("default"))) extern int32_t g_imgLogModuleMask;
}

namespace hwt {

inline int32_t loadLogGlobal(const int32_t &global) {
  return __atomic_load_n(&global, __ATOMIC_RELAXED);
}

inline void storeLogGlobal(int32_t &global, int32_t value) {
  __atomic_store_n(&global, value, __ATOMIC_RELAXED);
}

constexpr int32_t kLogModule = 6; // HWT_LOG_MODULE
constexpr int32_t kLogLevel = 3;  // HWT_LOG_LEVEL

// Open when the logger is switched on and bit 0 of the module mask is set.
// Read before every line, or once for a stretch of the library's own code
// (HWT_TRACE_IF), so either switch takes effect at the next line that
// could see it. The logger's switch is read first: the mask is on by
// default, the logger mostly off.
inline bool traceGateOpen() {
  int32_t enabled;
  memcpy(&enabled,
         reinterpret_cast<const unsigned char *>(&g_cam_log) +
             CAM_LOG_ENABLE_OFFSET,
         sizeof enabled);
  return enabled != 0 && (loadLogGlobal(g_imgLogModuleMask) & 1) != 0;
}

// Reads the two logging properties into the globals.
void readLogConfiguration();

// The property text as atoi reads it: leading blanks, an optional sign and
// decimal digits; no digits give 0, values beyond int32 saturate.
int32_t parseLeadingInt(const char *text);

} // namespace hwt

// One trace line: tag, then the format and its arguments.
#define HWT_TRACE(tag, ...)                                                    \
  do {                                                                         \
    if (::hwt::traceGateOpen()) {                                              \
      cam_debug_log(::hwt::kLogModule, ::hwt::kLogLevel, tag, __LINE__,        \
                    __VA_ARGS__);                                              \
    }                                                                          \
  } while (0)

// One trace line behind a gate read earlier: open is what traceGateOpen()
// returned after the library last called out of its own code (a callback,
// or the logger). A closed gate stays closed until such a call, since only
// the caller's code on this thread can open it (a switch on another thread
// a frame may see late in any case); an open gate is read again before
// each line, since the logger itself may close it.
#define HWT_TRACE_IF(open, tag, ...)                                           \
  do {                                                                         \
    if ((open) && ::hwt::traceGateOpen()) {                                    \
      cam_debug_log(::hwt::kLogModule, ::hwt::kLogLevel, tag, __LINE__,        \
                    __VA_ARGS__);                                              \
    }                                                                          \
  } while (0)

#endif
