// Captures the trace lines the tracker writes through the host logger.
#ifndef HWTRACKER_TESTS_TRACE_CAPTURE_H
#define HWTRACKER_TESTS_TRACE_CAPTURE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host_platform.h"

struct TraceLine {
  int32_t module;
  int32_t level;
  std::string tag;
  int32_t line;
  std::string text;
};

// While alive, the logger is switched on and every line lands in lines.
// The module mask comes from the property read at handle creation: create
// handles after this object so that its default ("65535") applies.
class TraceCapture {
public:
  TraceCapture() {
    property_set("persist.camera.imglib.logsMod", nullptr);
    property_set("persist.camera.imglib.logs", nullptr);
    corvix_dbg_set_sink(&TraceCapture::receive, this);
    corvix_dbg_set_enabled(1);
  }
  ~TraceCapture() {
    corvix_dbg_set_enabled(0);
    corvix_dbg_set_sink(nullptr, nullptr);
  }
  TraceCapture(const TraceCapture &) = delete;
  TraceCapture &operator=(const TraceCapture &) = delete;

  std::vector<TraceLine> lines;
  // Called with each line once it is kept, as the logger runs.
  std::function<void(const TraceLine &)> onLine;

  void clear() { lines.clear(); }

  // "tag|text" of every line, for comparing whole traces at a glance.
  std::vector<std::string> tagged() const {
    std::vector<std::string> out;
    for (const TraceLine &l : lines) {
      out.push_back(l.tag + "|" + l.text);
    }
    return out;
  }

  std::vector<std::string> textsWithTag(const std::string &tag) const {
    std::vector<std::string> out;
    for (const TraceLine &l : lines) {
      if (l.tag == tag) {
        out.push_back(l.text);
      }
    }
    return out;
  }

private:
  static void receive(void *context, int32_t module, int32_t level,
                      const char *tag, int32_t line, const char *text) {
    auto *self = static_cast<TraceCapture *>(context);
    self->lines.push_back({module, level, tag, line, text});
    if (self->onLine) {
      self->onLine(self->lines.back());
    }
  }
};

#endif
