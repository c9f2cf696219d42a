// A recording rebuilt from a tracker's trace: the faces of every frame as
// the tracker saw them, the device orientation, resets, the filter's
// answers and the tuning the trace shows; with an account of everything
// the trace does not give back, and a replay of the rebuilt recording
// compared with the logged frames.
#ifndef HWTRACKER_TOOLS_TRACE_REBUILD_H
#define HWTRACKER_TOOLS_TRACE_REBUILD_H

#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recording.h"
#include "trace_frames.h"
#include "tracker_settings.h"

namespace tracelog {

// The library's conversion of a detector confidence (0..9) onto the
// tracker's scale, whose top value sits one below the start threshold.
int32_t trackerConfidence(int32_t detectorConf, int32_t swThreshold);
// The detector confidence that converts to conf, if there is one.
std::optional<int32_t> detectorConfidence(int32_t conf, int32_t swThreshold);

// What one logged frame gave for the comparison.
struct LoggedFrame {
  int64_t firstLine = 0;
  uint64_t digest = 0;
  std::vector<std::string> results; // the result rows as written
  bool damaged = false;
};

// One of the kinds of loss, counted, with the first line it happened at.
struct Loss {
  int64_t count = 0;
  int64_t firstLine = 0;
  bool breaksExactness = false; // the replay cannot repeat the log
};

struct RebuildReport {
  int32_t tracker = 0;
  int64_t pid = -1, tid = -1;
  int32_t frames = 0;
  int32_t damagedFrames = 0;
  std::map<std::string, Loss> losses;    // keyed by what is lost, in words
  std::vector<std::string> settingNotes; // where each setting came from
  std::string settingsLine;              // as the recording carries it
  std::vector<std::string> damage;       // "line N: ..." (the first few)
  // The replay of the rebuilt recording against the logged frames.
  int32_t comparedFrames = 0;
  int32_t sameResults = 0;
  int32_t sameTrace = 0;
  std::string firstDifference; // empty when none
  bool exact() const {
    return comparedFrames == frames && sameResults == frames &&
           sameTrace == frames && frames > 0;
  }
};

// Builds the recording of one tracker of the log from its frames as they
// come, then settles the tuning at the end.
class RecordingRebuilder {
public:
  explicit RecordingRebuilder(const TrackerStream &stream);
  void onFrame(const TracedFrame &frame);
  // The recording and the replay settings that repeat the log as closely
  // as the trace allows.
  recording::Recording finish(session::ReplaySettings *settings,
                              RebuildReport *report);
  const std::vector<LoggedFrame> &logged() const { return logged_; }

private:
  struct Observation {
    int32_t context; // 0 good face, 1 start, 2 tracking
    int32_t device;
    int32_t diff;
    int32_t threshold;
  };
  void lose(const std::string &what, int64_t line, bool breaks);
  int32_t faceIdOf(const TracedFrame &frame, int32_t face, bool *known) const;

  TrackerStream stream_;
  std::vector<recording::RecordedFrame> frames_;
  std::vector<LoggedFrame> logged_;
  std::map<int32_t, TrackState> lastState_;   // by track identifier
  std::map<int32_t, int32_t> reportedFaceId_; // by track identifier
  std::map<int32_t, std::string> lastStatus_; // after the results
  std::vector<Observation> observations_;
  std::set<std::pair<int32_t, int32_t>> configs_; // delay, hold limit
  std::optional<int32_t> capacity_;
  int32_t orientation_ = -1;
  std::map<std::string, Loss> losses_;
  std::vector<std::string> damage_;
  int32_t damagedFrames_ = 0;
  int64_t mostTracks_ = 0;
  // Kept faces whose source record shows a filter's confidence, and those
  // that show none (no filter installed).
  int64_t filteredFaces_ = 0;
  int64_t unfilteredFaces_ = 0;
  int64_t firstUnfilteredLine_ = 0;
};

// Replays recording with settings and the trace on, and compares each
// frame with the logged one.
void compareWithReplay(const recording::Recording &recording,
                       const session::ReplaySettings &settings,
                       const std::vector<LoggedFrame> &logged,
                       RebuildReport *report);

// The report in words, and as JSON.
std::string formatReport(const RebuildReport &report);
std::string formatReportJson(const std::vector<RebuildReport> &reports);

} // namespace tracelog

#endif
