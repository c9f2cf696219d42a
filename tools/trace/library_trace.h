// The library's own trace of a replay in this process, read as it is
// written: each line goes to a parser instead of standard error.
#ifndef HWTRACKER_TOOLS_TRACE_LIBRARY_TRACE_H
#define HWTRACKER_TOOLS_TRACE_LIBRARY_TRACE_H

#include <stdint.h>

#include <cstdio>

#include "trace_frames.h"

namespace tracelog {

// While it lives, the host logger's lines go to parser (and, with echo, to
// standard error as well). Sessions must be created with the trace on.
class LibraryTraceCapture {
public:
  explicit LibraryTraceCapture(TraceParser &parser, std::FILE *echo = nullptr);
  ~LibraryTraceCapture();
  LibraryTraceCapture(const LibraryTraceCapture &) = delete;
  LibraryTraceCapture &operator=(const LibraryTraceCapture &) = delete;

private:
  static void take(void *context, int32_t module, int32_t level,
                   const char *tag, int32_t line, const char *text);
  TraceParser &parser_;
  std::FILE *echo_;
  int64_t lines_ = 0;
};

} // namespace tracelog

#endif
