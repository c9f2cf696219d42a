// The library's trace lines as integrators capture them: in a camera log
// with its per-line prefixes and other components' lines in between, or as
// the host logger writes them ("tag: text"). Read as a stream, one line at
// a time, with each line cut at a fixed length, so memory stays bounded
// whatever the size of the log.
#ifndef HWTRACKER_TOOLS_TRACE_TRACE_LINES_H
#define HWTRACKER_TOOLS_TRACE_TRACE_LINES_H

#include <stdint.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tracelog {

// Longer lines are cut here and marked: no trace line comes near it.
constexpr size_t kLongestLine = 4096;

// One line of the tracker's trace, its prefix taken off.
struct TraceLine {
  int64_t number = 0;   // line in the log, from 1
  std::string_view tag; // the function tag the library wrote
  std::string_view text;
  // Process and thread of the camera log's prefix; -1 where the line has
  // none (the host logger's lines).
  int64_t pid = -1;
  int64_t tid = -1;
};

// The tag and text of a log line when it is one of the tracker's, with the
// process and thread ids of a camera-log prefix when there is one.
bool parseTraceLine(std::string_view line, TraceLine *out);

// Splits a stream into lines, cutting each at kLongestLine.
class LineSplitter {
public:
  explicit LineSplitter(std::FILE *in) : in_(in) {}
  // The next line without its end (and without a carriage return), or
  // false at the end of the stream.
  bool next(std::string *line);
  int64_t number() const { return number_; }
  bool lastWasCut() const { return cut_; }
  bool sawBinary() const { return binary_; }
  int64_t cutLines() const { return cutLines_; }

private:
  std::FILE *in_;
  int64_t number_ = 0;
  bool cut_ = false;
  bool binary_ = false;
  int64_t cutLines_ = 0;
};

} // namespace tracelog

#endif
