// The tracker's trace read back into frames: for each call of the traced
// frame entry, the faces after the merge, the tracks it started from, each
// track's step (filter answer, good-face test, new state), each new track,
// and the results. Lines are taken one at a time; a frame is handed on as
// soon as it ends, so only the frame being read is held.
#ifndef HWTRACKER_TOOLS_TRACE_TRACE_FRAMES_H
#define HWTRACKER_TOOLS_TRACE_TRACE_FRAMES_H

#include <stdint.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace_lines.h"

namespace tracelog {

// A face of the list after the merge ("<HWFACE .../>").
struct TracedFace {
  int32_t no = 0, conf = 0, pose = 0, angle = 0, size = 0, x = 0, y = 0;
  int32_t isHw = 1;
  int64_t line = 0;
};

// One call of the filter step: the device orientation, the angle of the
// face as the filter returned it, their difference, the filter's
// confidence and the threshold it was held against.
struct FilterAnswer {
  int32_t device = -1, angle = 0, diff = 0, conf = 0, threshold = 0;
  bool verdict = false; // the <FPFILTER_RESULT> that followed
  int64_t line = 0;
};

// The good-face test of an accepted face.
struct GoodFaceTest {
  int32_t device = -1, angle = 0, conf = 0, threshold = 0;
  int64_t line = 0;
};

// A track's state as "<RESULT .../>" gives it after its step: the counters,
// and the face it reports with the sources verification gave it.
struct TrackState {
  int32_t trackId = 0, cont = 0, hold = 0, history = 0;
  int32_t x = 0, y = 0, size = 0, angle = 0, pose = 0, conf = 0;
  std::string status;
  int32_t dstHw = -1, dstIm = -1, confFp = -1, confIm = -1;
  std::string detType;
  int64_t line = 0;
};

// A live track's step in this frame (its slot from the frame's start).
struct TrackStep {
  int32_t slot = 0;
  bool filterSkipped = false; // a consistent track between filter runs
  std::optional<FilterAnswer> filter;
  std::optional<GoodFaceTest> good;
  std::optional<TrackState> state;
  int32_t link = -2; // face index, -1 for none; -2 where the line is lost
  int64_t line = 0;
};

// An unlinked face that started a track (or took a slot as INVALID).
struct NewTrackStep {
  int32_t order = 0; // among the unlinked faces
  int32_t face = -1; // face index; -1 where the line is lost
  std::optional<FilterAnswer> filter;
  std::optional<TrackState> state;
  int64_t line = 0;
};

// A result row ("ID ...") as written at the end of the frame.
struct ResultRow {
  int32_t trackId = 0, x = 0, y = 0, size = 0, conf = 0, cont = 0;
  int32_t history = 0, hold = 0;
  std::string status;
  int32_t dstHw = -1, dstIm = -1, confFp = -1, confIm = -1;
  std::string detType;
  std::string text; // the line as written, for comparisons
  int64_t line = 0;
};

struct TracedFrame {
  int32_t index = 0; // among its tracker's frames, from 1
  int64_t firstLine = 0;
  int64_t lastLine = 0;
  int32_t hwFaceNum = -1;
  int32_t delayCount = -1;
  int32_t holdLimit = -1;
  int32_t validFaceNum = -1;
  bool reset = false;
  std::vector<TracedFace> faces;
  struct Previous {
    int32_t x = 0, y = 0, size = 0;
  };
  std::vector<Previous> previous;
  std::vector<TrackStep> steps;
  std::vector<NewTrackStep> newTracks;
  std::vector<ResultRow> results;
  bool complete = false; // its closing line was read
  // "line N: what" for each line that was damaged or missing.
  std::vector<std::string> problems;
  uint64_t digest = 14695981039346656037ull; // of every line's tag and text
};

// The built-in configuration and properties a handle traces when created.
struct HandleCreation {
  int64_t line = 0;
  std::string version;
  std::optional<int32_t> swThreshold;       // at creation
  std::optional<int32_t> trackingThreshold; // at creation
  std::string tolerance; // the link tolerance at creation, as written
};

// One tracker's frames in one log: told apart by the camera log's process
// and thread ids where it has them, and by a handle's creation lines.
struct TrackerStream {
  int32_t number = 0; // from 1, in order of appearance
  int64_t pid = -1;
  int64_t tid = -1;
  std::optional<HandleCreation> creation;
  int32_t frames = 0;
  int64_t firstLine = 0;
};

struct ParseCounts {
  int64_t lines = 0;
  int64_t traceLines = 0;
  int64_t damagedLines = 0;
  int64_t strayLines =
      0; // trace lines outside a frame (a log started mid-frame)
};

class TraceParser {
public:
  using FrameSink = std::function<void(const TrackerStream &, TracedFrame &&)>;
  explicit TraceParser(FrameSink sink) : sink_(std::move(sink)) {}

  void feed(const TraceLine &line);
  // Hands on the frames still open (cut off by the end of the log).
  void finish();

  const ParseCounts &counts() const { return counts_; }
  const std::vector<TrackerStream> &streams() const { return streams_; }
  // "line N: what", the first few lines that could not be read.
  const std::vector<std::string> &damage() const { return damage_; }

  ParseCounts &mutableCounts() { return counts_; }

private:
  struct Open {
    size_t stream = 0;
    bool inFrame = false;
    bool inPrevious = false;
    TracedFrame frame;
    enum class Block { None, Update, New } block = Block::None;
  };
  Open &openFor(const TraceLine &line);
  void handleCreation(const TraceLine &line);
  void handleFrameLine(Open &open, const TraceLine &line);
  void endFrame(Open &open);
  void damaged(TracedFrame *frame, int64_t line, const std::string &what);
  FilterAnswer *currentFilter(Open &open);

  FrameSink sink_;
  ParseCounts counts_;
  std::vector<TrackerStream> streams_;
  std::map<std::pair<int64_t, int64_t>, Open> open_;
  // Creation lines of a process, waiting for the stream that runs frames.
  std::map<int64_t, HandleCreation> pendingCreation_;
  std::vector<std::string> damage_;
};

// Matches text against pattern, where '#' stands for a signed 32-bit
// number (blanks before it allowed), '*' for a word running to the next
// literal character, and every other character for itself. Fills numbers
// and words in order; the error says what did not fit.
bool matchPattern(std::string_view text, std::string_view pattern,
                  std::vector<int32_t> *numbers,
                  std::vector<std::string> *words, std::string *error);

} // namespace tracelog

#endif
