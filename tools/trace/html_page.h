// One self-contained HTML page of a replay: a timeline of every track with
// its status per frame, the frame view with detection and track boxes, the
// filter's answers, scoring events when truth is given, and the decisions
// of the clicked track or frame. Data and script are inside the file; the
// page fetches nothing when viewed.
#ifndef HWTRACKER_TOOLS_TRACE_HTML_PAGE_H
#define HWTRACKER_TOOLS_TRACE_HTML_PAGE_H

#include <stdint.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "explain.h"
#include "replayed_frame.h"
#include "trace_frames.h"

namespace tracelog {

// A scoring event to mark on the timeline.
struct PageEvent {
  int32_t frame = 0;
  char kind = 's'; // 's' switch, 'm' miss, 'f' false positive
  int32_t truthId = 0;
  int32_t resultId = 0;
};

class TracePage {
public:
  // Takes a frame as replayed, with its trace and decisions (either may be
  // empty when the trace was off).
  void add(const recording::ReplayedFrame &frame, const TracedFrame &traced,
           const std::vector<Decision> &decisions);
  void setEvents(std::vector<PageEvent> events) { events_ = std::move(events); }
  // An optional image per frame (a JPEG as a data: URL), for the video tool.
  void setThumbnail(int32_t frame, std::string dataUrl);
  // Writes the page; title names the recording.
  void write(std::FILE *out, const std::string &title) const;

private:
  // The decisions' texts with their whole numbers taken out: each distinct
  // wording is kept once, and a decision names its wording and numbers.
  int32_t wordingOf(const std::string &wording);
  std::map<std::string, int32_t> wordingIndex_;
  std::vector<const std::string *> wordings_;
  std::string frames_; // one JSON array per frame, comma-separated
  int64_t frameCount_ = 0;
  std::vector<PageEvent> events_;
  std::vector<std::pair<int32_t, std::string>> thumbnails_;
};

} // namespace tracelog

#endif
