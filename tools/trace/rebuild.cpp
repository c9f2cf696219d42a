/*
 * Turns the parsed frames of one tracker back into a recording and measures how closely its replay
 * repeats the log. onFrame runs once per frame in log order and carries each track's last state,
 * face identifier and status forward, because held faces and thresholds can only be read against
 * the frame before. finish runs once after that, derives one set of settings from the observations
 * of the whole log and moves the frames out. compareWithReplay replays them with the trace on, and
 * the two format functions print the report that was filled on the way.
 */
#include "rebuild.h"

#include <cmath>
#include <cstdio>

#include "hwtracker.h"
#include "input_error.h"
#include "library_trace.h"
#include "replay_session.h"

namespace tracelog {

// Scales a detector confidence so that 9 lands on swThreshold - 1, then adds 0.5 and cuts the
// fraction. With swThreshold 46 the factor is 45, so 7 becomes 35.5 and is stored as 35, while -1
// becomes -4.5 and is stored as -4.
int32_t trackerConfidence(int32_t detectorConf, int32_t swThreshold) {
  // The subtraction is done in 64 bits, since INT32_MIN - 1 would overflow an int32_t.
  const double factor =
      static_cast<double>(static_cast<int64_t>(swThreshold) - 1);
  const double value = static_cast<double>(detectorConf) / 9.0 * factor + 0.5;
  // Converting a double outside the int32_t range is undefined in C++, so both ends are clamped
  // before the cast.
  if (!(value < 2147483647.0)) {
    return INT32_MAX;
  }
  if (value <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value); // toward zero, as the library stores it
}

// Inverts trackerConfidence by guessing and checking. With swThreshold 46, a stored 35 gives the
// guess 7, and 7 converts to 35 again, so 7 is returned. A stored 33 gives 6.6, rounded to 7; but
// 6, 7 and 8 convert to 30, 35 and 40, so there is no answer.
std::optional<int32_t> detectorConfidence(int32_t conf, int32_t swThreshold) {
  const int64_t fullScale = int64_t{swThreshold} - 1;
  // At a threshold of 1 the scale is zero and the division below would have no meaning; below 1 it
  // is negative. Neither is inverted.
  if (fullScale <= 0) {
    return std::nullopt;
  }
  const double guess = std::round(static_cast<double>(conf) * 9.0 /
                                  static_cast<double>(fullScale));
  // Keeps the guess well inside the range where the cast and the two neighbours are valid.
  if (!(std::fabs(guess) < 2147483000.0)) {
    return std::nullopt;
  }
  const int64_t centre = static_cast<int64_t>(guess);
  // The neighbours cover what rounding can shift. On a small scale several inputs share one stored
  // value: with a threshold of 2, a stored 1 gives the guess 9, but 8 already converts to 1 and is
  // returned. Either one replays to the same stored value.
  for (int64_t c = centre - 1; c <= centre + 1; ++c) {
    if (c >= INT32_MIN && c <= INT32_MAX &&
        trackerConfidence(static_cast<int32_t>(c), swThreshold) == conf) {
      return static_cast<int32_t>(c);
    }
  }
  return std::nullopt;
}

namespace {

// The library's own defaults, asked of a handle rather than repeated here.
struct Defaults {
  int32_t good = 0, sw = 0, tracking = 0;
  int32_t goodStrict = 0, swStrict = 0, trackingStrict = 0;
  int32_t angleDiff = 0;
};

// The handle exists only to be asked and is deleted before returning. Failure to create one
// throws, as there would be nothing to fall back on for thresholds the log never shows.
Defaults libraryDefaults() {
  Defaults d;
  HWTRHandle *handle = HWTracker_CreateHandle(1);
  if (handle == nullptr) {
    throw cli::InputError("the tracker could not be created");
  }
  HWTracker_GetSwThresholds(handle, &d.good, &d.sw, &d.tracking);
  HWTracker_GetStrictSwThresholds(handle, &d.goodStrict, &d.swStrict,
                                  &d.trackingStrict);
  HWTracker_GetAngleDiffForStrictThresholds(handle, &d.angleDiff);
  HWTracker_DeleteHandle(handle);
  return d;
}

// Tells whether the strict thresholds apply. Differences count around the circle, so those near
// 360 are as small as those near 0: with angleDiff 30, 31 to 329 is strict, while 30 and 330 are
// not. A device value of -1 is never strict.
bool strictAt(int32_t device, int32_t diff, int32_t angleDiff) {
  return device != -1 && diff > angleDiff && diff < 360 - angleDiff;
}

std::string jsonText(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace

RecordingRebuilder::RecordingRebuilder(const TrackerStream &stream)
    : stream_(stream) {}

void RecordingRebuilder::lose(const std::string &what, int64_t line,
                              bool breaks) {
  Loss &loss = losses_[what];
  if (loss.count == 0) {
    loss.firstLine = line;
  }
  ++loss.count;
  loss.breaksExactness = loss.breaksExactness || breaks;
}

// Finds the track that took the face, first among the existing tracks and then among the new ones,
// and reads the identifier from its state. If no track took it, known is false and the face's own
// index is returned in its place. face must be a valid index into frame.faces.
int32_t RecordingRebuilder::faceIdOf(const TracedFrame &frame, int32_t face,
                                     bool *known) const {
  const bool hardware = frame.faces[static_cast<size_t>(face)].isHw != 0;
  *known = true;
  for (const TrackStep &step : frame.steps) {
    if (step.link == face && step.state) {
      return hardware ? step.state->dstHw : step.state->dstIm;
    }
  }
  for (const NewTrackStep &step : frame.newTracks) {
    if (step.face == face && step.state) {
      return hardware ? step.state->dstHw : step.state->dstIm;
    }
  }
  *known = false;
  return face;
}

// Reads one frame into a RecordedFrame for the recording and a LoggedFrame for the comparison.
// Both are appended together at the end, so the same index means the same frame in frames_ and
// logged_.
void RecordingRebuilder::onFrame(const TracedFrame &frame) {
  LoggedFrame logged;
  logged.firstLine = frame.firstLine;
  logged.digest = frame.digest;
  logged.damaged = !frame.complete || !frame.problems.empty();
  for (const ResultRow &row : frame.results) {
    logged.results.push_back(row.text);
  }
  if (logged.damaged) {
    ++damagedFrames_;
    lose("frames with lost, cut or damaged lines", frame.firstLine, true);
    for (const std::string &p : frame.problems) {
      // At most 20 problem texts are kept for the report; the damaged frames are still all
      // counted.
      if (damage_.size() < 20) {
        damage_.push_back(p);
      }
    }
  }
  if (frame.index == 1 && !frame.previous.empty()) {
    // lose is called once per live track, so the loss counts tracks and not frames.
    for (size_t i = 0; i < frame.previous.size(); ++i) {
      lose("tracks already live where the log starts (it starts mid-run)",
           frame.firstLine, true);
    }
  }

  recording::RecordedFrame out;
  out.number = frame.index;
  out.resetRequested = frame.reset;

  // The orientation is set between frames: every line of a frame has the
  // same.
  std::optional<int32_t> device;
  for (const TrackStep &step : frame.steps) {
    if (!device && step.filter) {
      device = step.filter->device;
    }
    if (!device && step.good) {
      device = step.good->device;
    }
  }
  for (const NewTrackStep &step : frame.newTracks) {
    if (!device && step.filter) {
      device = step.filter->device;
    }
  }
  // Only a change is recorded: after a frame at 90, further frames at 90 carry no orientation
  // until one shows another value. A frame whose lines show no orientation leaves the last one
  // standing.
  if (device && *device != orientation_) {
    out.hasOrientation = true;
    out.orientation = *device;
    orientation_ = *device;
  }
  if (frame.delayCount >= 0 && frame.holdLimit >= 0) {
    // Collects the distinct pairs of delay count and hold limit; more than one pair tells finish
    // that the setting changed during the log.
    configs_.insert({frame.delayCount, frame.holdLimit});
  }

  const int32_t faceCount = static_cast<int32_t>(frame.faces.size());
  std::vector<bool> linked(frame.faces.size(), false);
  for (const TrackStep &step : frame.steps) {
    // A track without a face has link -1, so the range is checked before the index is used.
    if (step.link >= 0 && step.link < faceCount) {
      linked[static_cast<size_t>(step.link)] = true;
    }
  }
  size_t unlinked = 0;
  for (bool l : linked) {
    unlinked += l ? 0 : 1;
  }
  // Each face that no existing track took should start a new track unless the table is full. With
  // 5 faces, 3 of them linked and 1 new track, 2 faces were left over for 1 start, so the number
  // of result rows is the capacity. A damaged frame proves nothing, because a lost line would look
  // the same.
  if (frame.complete && frame.problems.empty() &&
      frame.newTracks.size() < unlinked) {
    capacity_ =
        static_cast<int32_t>(frame.results.size()); // the table was full
  }

  std::vector<recording::RecordedFace> merged;
  std::vector<recording::RecordedFace> appended;
  for (int32_t k = 0; k < faceCount; ++k) {
    const TracedFace &face = frame.faces[static_cast<size_t>(k)];
    bool known = false;
    const int32_t id = faceIdOf(frame, k, &known);
    recording::RecordedFace recorded;
    recorded.face = {id,        face.conf, face.pose, face.angle,
                     face.size, face.x,    face.y};
    const FilterAnswer *answer = nullptr;
    const TrackState *state = nullptr;
    for (const TrackStep &step : frame.steps) {
      if (step.link == k) {
        // A skipped filter step gave no answer for this face, so none is recorded.
        answer = step.filter && !step.filterSkipped ? &*step.filter : nullptr;
        state = step.state ? &*step.state : nullptr;
      }
    }
    for (const NewTrackStep &step : frame.newTracks) {
      if (step.face == k) {
        answer = step.filter ? &*step.filter : nullptr;
        state = step.state ? &*step.state : nullptr;
      }
    }
    if (face.isHw != 0) {
      if (answer != nullptr) {
        recorded.hasFilterConf = true;
        recorded.filterConf = answer->conf;
        if (answer->angle != face.angle) {
          lose("filter answers that changed the face's angle (a recording "
               "keeps the filter's confidence only)",
               answer->line, true);
        }
        // An INVALID state is left out of the pose check, so a refused face is not counted as a
        // changed one.
        if (state != nullptr && state->pose != face.pose &&
            state->status != "INVALID") {
          lose("filter answers that changed the face's pose", state->line,
               true);
        }
      }
      if (!known) {
        lose("hardware face identifiers the trace does not give (faces no "
             "track took; their place in the list is written instead)",
             face.line, false);
      }
      // A hardware face whose state also has a dstIm was confirmed by a supplementary face.
      // Identifier and confidence come from the state, pose and box from the hardware face.
      if (state != nullptr && state->dstIm >= 0) {
        recording::RecordedFace sw;
        sw.face = {state->dstIm, state->confIm, face.pose, face.angle,
                   face.size,    face.x,        face.y};
        merged.push_back(sw);
        lose("supplementary faces that confirmed a hardware face (their own "
             "box is not in the trace; the hardware face's is written)",
             face.line, false);
      }
      out.hardware.push_back(recorded);
    } else {
      if (!known) {
        lose("supplementary face identifiers the trace does not give",
             face.line, false);
      }
      // The confidence goes in as the trace has it; finish converts only the hardware faces to the
      // detector's scale.
      appended.push_back(recorded);
    }
  }
  // The confirming faces come first and those that stood as faces of their own after them, each
  // group in the order of the frame's faces.
  out.supplementary = merged;
  out.supplementary.insert(out.supplementary.end(), appended.begin(),
                           appended.end());

  // Held faces re-checked: the face the track reported last, as the
  // frame before gave it.
  for (const TrackStep &step : frame.steps) {
    if (step.link != -1 || !step.filter || step.filterSkipped) {
      continue;
    }
    // Without a state the track is unknown; INT32_MIN stands for it so that the lookup finds
    // nothing and the face is counted as lost.
    const int32_t trackId = step.state ? step.state->trackId : INT32_MIN;
    auto last = lastState_.find(trackId);
    if (last == lastState_.end()) {
      lose("held faces whose last face the log does not show", step.line, true);
      continue;
    }
    const TrackState &held = last->second;
    recording::RecordedFace recorded;
    // lastState_ is updated further down, so it still holds the frame before. The identifier is
    // there whenever the state is, because the two maps are written together.
    recorded.face = {reportedFaceId_[trackId],
                     held.conf,
                     held.pose,
                     held.angle,
                     held.size,
                     held.x,
                     held.y};
    recorded.hasFilterConf = true;
    recorded.filterConf = step.filter->conf;
    if (step.filter->angle != held.angle) {
      lose("filter answers that changed the face's angle (a recording keeps "
           "the filter's confidence only)",
           step.filter->line, true);
    }
    out.heldRechecks.push_back(recorded);
  }

  // What the thresholds were, as far as the lines show them.
  for (const NewTrackStep &step : frame.newTracks) {
    if (step.filter && step.filter->line != 0) {
      // The first number is the kind of threshold: 0 good-face, 1 start, 2 tracking. It is used as
      // the row index of the tables in finish, so the two must stay in step.
      observations_.push_back(
          {1, step.filter->device, step.filter->diff, step.filter->threshold});
    }
  }
  for (const TrackStep &step : frame.steps) {
    if (step.filter && step.filter->line != 0 && step.state) {
      auto status = lastStatus_.find(step.state->trackId);
      // A linked track that ended the frame before in DELAY is counted under the start threshold,
      // any other under the tracking threshold. This needs lastStatus_ as the previous frame left
      // it.
      const bool delayed = step.link >= 0 && status != lastStatus_.end() &&
                           status->second == "DELAY";
      observations_.push_back({delayed ? 1 : 2, step.filter->device,
                               step.filter->diff, step.filter->threshold});
    }
    if (step.good) {
      // Computed in 64 bits so that extreme angles cannot overflow, then cut to INT32_MAX. The
      // difference is not wrapped: 350 against 10 gives 340, which strictAt treats as near because
      // it tests both ends.
      const int64_t d =
          std::llabs(int64_t{step.good->device} - int64_t{step.good->angle});
      observations_.push_back(
          {0, step.good->device,
           static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d),
           step.good->threshold});
    }
  }

  // Whether a filter was installed: a kept hardware face carries the
  // filter's confidence in its source record, or -1 without a filter.
  auto noteFilter = [&](const std::optional<FilterAnswer> &filter,
                        const std::optional<TrackState> &state) {
    // Faces the filter refused, INVALID states and faces without a hardware source say nothing
    // either way and are not counted.
    if (!filter || !filter->verdict || !state || state->dstHw < 0 ||
        state->status == "INVALID") {
      return;
    }
    if (state->confFp == -1) {
      if (unfilteredFaces_++ == 0) {
        firstUnfilteredLine_ = state->line;
      }
    } else {
      ++filteredFaces_;
    }
  };
  for (const TrackStep &step : frame.steps) {
    if (step.link >= 0 && !step.filterSkipped) {
      noteFilter(step.filter, step.state);
    }
  }
  for (const NewTrackStep &step : frame.newTracks) {
    noteFilter(step.filter, step.state);
  }

  // The states the next frame starts from.
  for (const TrackStep &step : frame.steps) {
    // From here on the carried state is overwritten, so whatever reads the frame before has to
    // stand above this loop.
    if (!step.state) {
      continue;
    }
    const int32_t id = step.state->trackId;
    lastState_[id] = *step.state;
    int32_t reported = -1;
    // A track that has no face in this frame, or one with a confidence below 1, is noted with
    // identifier -1; a later held re-check then writes that.
    if (step.link >= 0 && step.link < faceCount &&
        frame.faces[static_cast<size_t>(step.link)].conf >= 1) {
      bool known = false;
      reported = faceIdOf(frame, step.link, &known);
    }
    reportedFaceId_[id] = reported;
  }
  for (const NewTrackStep &step : frame.newTracks) {
    if (!step.state || step.face < 0 || step.face >= faceCount) {
      continue;
    }
    bool known = false;
    lastState_[step.state->trackId] = *step.state;
    reportedFaceId_[step.state->trackId] = faceIdOf(frame, step.face, &known);
  }
  // Rebuilt from the result rows alone, so a track that has ended has no status for the next
  // frame. lastState_ is not cleared and keeps its entries until the same track id is written
  // again.
  lastStatus_.clear();
  for (const ResultRow &row : frame.results) {
    lastStatus_[row.trackId] = row.status;
  }
  mostTracks_ = std::max<int64_t>(mostTracks_,
                                  static_cast<int64_t>(frame.results.size()));
  frames_.push_back(std::move(out));
  logged_.push_back(std::move(logged));
}

// The steps depend on each other: the angle difference sorts the observations into plain and
// strict, that gives the start threshold, and the start threshold gives the scale of the hardware
// confidences. The frames are moved out at the end, so a second call would return none.
recording::Recording
RecordingRebuilder::finish(session::ReplaySettings *settings,
                           RebuildReport *report) {
  const Defaults defaults = libraryDefaults();
  report->tracker = stream_.number;
  report->pid = stream_.pid;
  report->tid = stream_.tid;
  report->frames = static_cast<int32_t>(frames_.size());
  report->damagedFrames = damagedFrames_;
  report->damage = damage_;
  std::vector<std::string> &notes = report->settingNotes;
  session::TrackerTuning &tuning = settings->tuning;
  std::string line;

  // Capacity: only a full table shows it.
  tuning.capacity = capacity_ ? *capacity_ : HWT_MAX_FACES;
  if (capacity_) {
    notes.push_back("capacity " + std::to_string(*capacity_) +
                    ": a frame left faces without a track at that many");
  } else {
    notes.push_back("capacity: not in the trace; the table never filled "
                    "(at most " +
                    std::to_string(mostTracks_) + " tracks), so " +
                    std::to_string(HWT_MAX_FACES) + " repeats the log");
  }
  line += "--capacity=" + std::to_string(tuning.capacity);

  if (!configs_.empty()) {
    // The set is sorted, so with several pairs the one with the smallest delay count is written,
    // and the loss below marks the recording as inexact.
    const auto [delay, holdLimit] = *configs_.begin();
    if (configs_.size() > 1) {
      lose("frames after the delay or hold count changed during the log (a "
           "recording carries one setting)",
           0, true);
    }
    // The limit is three times the hold count: 30 gives 10. A limit of 31 also divides down to 10,
    // but is reported because no hold count produces it.
    if (holdLimit % 3 != 0) {
      lose("a hold limit no hold count gives", 0, true);
    }
    tuning.holdCount = holdLimit / 3;
    tuning.delayCount = delay;
    line += " --hold-count=" + std::to_string(*tuning.holdCount) +
            " --delay-count=" + std::to_string(delay);
    notes.push_back("hold count " + std::to_string(*tuning.holdCount) +
                    " and delay count " + std::to_string(delay) +
                    ": from every frame's configuration line");
  }

  // The angle difference: the values that sort every threshold seen into
  // one plain and one strict value per kind.
  auto fits = [&](int32_t angleDiff) {
    std::set<int32_t> seen[3][2];
    for (const Observation &o : observations_) {
      seen[o.context][strictAt(o.device, o.diff, angleDiff) ? 1 : 0].insert(
          o.threshold);
    }
    for (auto &kind : seen) {
      if (kind[0].size() > 1 || kind[1].size() > 1) {
        return false;
      }
    }
    return true;
  };
  std::vector<int32_t> fitting;
  // 180 is the last value worth trying, since nothing is strict there any more.
  for (int32_t a = 0; a <= 180; ++a) {
    if (fits(a)) {
      fitting.push_back(a);
    }
  }
  // The library's default is kept if it fits, and the smallest fitting value replaces it if not.
  // Without observations every value fits, so the default stays.
  int32_t angleDiff = defaults.angleDiff;
  if (fitting.empty()) {
    lose("thresholds that fit no single angle difference", 0, true);
  } else if (!fits(angleDiff)) {
    angleDiff = fitting.front();
  }
  bool anyStrictSeen = false;
  // Rows are the kinds in the order of Observation's context, columns plain and strict. Defaults
  // stay where the log shows no value; where no angle difference fits, the last observation of a
  // cell wins.
  int32_t values[3][2] = {{defaults.good, defaults.goodStrict},
                          {defaults.sw, defaults.swStrict},
                          {defaults.tracking, defaults.trackingStrict}};
  bool seenValue[3][2] = {};
  for (const Observation &o : observations_) {
    const int strict = strictAt(o.device, o.diff, angleDiff) ? 1 : 0;
    values[o.context][strict] = o.threshold;
    seenValue[o.context][strict] = true;
    anyStrictSeen = anyStrictSeen || strict == 1;
  }
  if (!fitting.empty()) {
    // The fitting values form one run around the boundary the faces show.
    int32_t low = angleDiff, high = angleDiff;
    while (low > 0 && fits(low - 1)) {
      --low;
    }
    while (high < 180 && fits(high + 1)) {
      ++high;
    }
    notes.push_back("angle difference " + std::to_string(angleDiff) +
                    (low == high
                         ? ": the only value that fits"
                         : ": any value from " + std::to_string(low) + " to " +
                               std::to_string(high) + " fits the log"));
  }
  const char *kinds[3] = {"good-face", "start", "tracking"};
  for (int kind = 0; kind < 3; ++kind) {
    for (int strict = 0; strict < 2; ++strict) {
      notes.push_back(std::string(strict ? "strict " : "") + kinds[kind] +
                      " threshold " + std::to_string(values[kind][strict]) +
                      (seenValue[kind][strict]
                           ? ": seen in the trace"
                           : ": never used in the log, the default written"));
    }
  }
  tuning.angleDiff = angleDiff;
  tuning.swThresholds =
      session::ThresholdTriple{values[0][0], values[1][0], values[2][0]};
  tuning.strictThresholds =
      session::ThresholdTriple{values[0][1], values[1][1], values[2][1]};
  line += " --angle-diff=" + std::to_string(angleDiff);
  line += " --sw-thresholds=" + std::to_string(values[0][0]) + "," +
          std::to_string(values[1][0]) + "," + std::to_string(values[2][0]);
  line += " --strict-thresholds=" + std::to_string(values[0][1]) + "," +
          std::to_string(values[1][1]) + "," + std::to_string(values[2][1]);
  (void)anyStrictSeen;
  notes.push_back("link tolerance: the trace shows it only as created "
                  "(" +
                  (stream_.creation ? stream_.creation->tolerance
                                    : std::string("no creation lines")) +
                  "); the default is used");
  notes.push_back("device orientation: from the filter lines, set before "
                  "the first frame that shows it");

  // Hardware confidences back onto the detector's scale.
  const int32_t swThreshold = values[1][0];
  for (recording::RecordedFrame &frame : frames_) {
    for (recording::RecordedFace &face : frame.hardware) {
      const std::optional<int32_t> c =
          detectorConfidence(face.face.Conf, swThreshold);
      if (c) {
        face.face.Conf = *c;
      } else {
        lose("hardware confidences no detector confidence converts to "
             "(the trace has the stored form only)",
             0, true);
        // Writes the nearest detector value although it does not convert back: a stored 33 at
        // threshold 46 becomes 7, which the tracker would store as 35. The max keeps the divisor
        // at 1 or more.
        face.face.Conf = static_cast<int32_t>(
            std::lround(static_cast<double>(face.face.Conf) * 9.0 /
                        static_cast<double>(
                            std::max<int64_t>(1, int64_t{swThreshold} - 1))));
      }
    }
  }
  settings->filter = session::FilterMode::Auto;
  // The filter is turned off only if no kept hardware face shows a filter confidence. A mixture
  // cannot be expressed by one setting and is reported as a loss instead.
  if (unfilteredFaces_ > 0 && filteredFaces_ == 0) {
    settings->filter = session::FilterMode::None;
    line += " --filter=none";
    notes.push_back("no filter installed: kept faces carry no filter "
                    "confidence (first at line " +
                    std::to_string(firstUnfilteredLine_) + ")");
  } else if (unfilteredFaces_ > 0) {
    lose("kept faces without a filter confidence beside faces with one (a "
         "filter installed for part of the log)",
         firstUnfilteredLine_, true);
  } else {
    notes.push_back("a filter installed: its answers are written as the "
                    "faces' filter confidences");
  }
  settings->recheckConf = 0;
  settings->supplementary = true;
  report->settingsLine = line;
  // Copied here because the steps above still add losses; a call to lose after this line would not
  // reach the report.
  report->losses = losses_;

  recording::Recording recording;
  recording.name = "tracker " + std::to_string(stream_.number);
  recording.trackerSettings = line;
  recording.firstFrame = 1;
  // The size has to be read before frames_ is moved away two lines below.
  recording.lastFrame = static_cast<int32_t>(frames_.size());
  recording.frames = std::move(frames_);
  return recording;
}

// Replays with a copy of the settings that has the trace forced on, parses the lines as they are
// written and pairs frames by position. The digest compares the trace of a frame, the row texts
// its results.
void compareWithReplay(const recording::Recording &recording,
                       const session::ReplaySettings &settings,
                       const std::vector<LoggedFrame> &logged,
                       RebuildReport *report) {
  struct Replayed {
    uint64_t digest;
    std::vector<std::string> results;
  };
  std::vector<Replayed> replayed;
  TraceParser parser([&](const TrackerStream &, TracedFrame &&frame) {
    Replayed r{frame.digest, {}};
    for (const ResultRow &row : frame.results) {
      r.results.push_back(row.text);
    }
    replayed.push_back(std::move(r));
  });
  session::ReplaySettings traced = settings;
  traced.trace = true;
  traced.switchTrace = true;
  {
    // The capture is declared before the session and so destroyed after it; lines written while
    // the session is torn down still reach the parser. Both are gone before finish is called.
    LibraryTraceCapture capture(parser);
    session::ReplaySession session(traced);
    session.run(recording, {});
  }
  parser.finish();
  session::setLibraryTrace(false);
  // If one side has more frames, the surplus is not compared; comparedFrames holds the number that
  // was.
  const size_t n = std::min(replayed.size(), logged.size());
  report->comparedFrames = static_cast<int32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const bool sameResults = replayed[i].results == logged[i].results;
    report->sameResults += sameResults ? 1 : 0;
    report->sameTrace += replayed[i].digest == logged[i].digest ? 1 : 0;
    // Only the first frame that differs is described; later ones just lower the counts.
    if (report->firstDifference.empty() &&
        (!sameResults || replayed[i].digest != logged[i].digest)) {
      std::string what = "frame " + std::to_string(i + 1) + " (log line " +
                         std::to_string(logged[i].firstLine) + "): ";
      if (sameResults) {
        what += "same results, other trace lines";
      } else {
        // Finds the first row that differs. If one list is the start of the other, r stops at the
        // shorter one's end and that side shows "(no row)".
        size_t r = 0;
        while (r < logged[i].results.size() && r < replayed[i].results.size() &&
               logged[i].results[r] == replayed[i].results[r]) {
          ++r;
        }
        what += "logged \"" +
                (r < logged[i].results.size() ? logged[i].results[r]
                                              : std::string("(no row)")) +
                "\", replayed \"" +
                (r < replayed[i].results.size() ? replayed[i].results[r]
                                                : std::string("(no row)")) +
                "\"";
      }
      report->firstDifference = what;
    }
  }
}

// Both counts are given out of the logged frames and not the compared ones, so a replay that
// stopped early does not look complete.
std::string formatReport(const RebuildReport &report) {
  std::string out = "tracker " + std::to_string(report.tracker);
  if (report.pid >= 0) {
    out += " (process " + std::to_string(report.pid);
    out += report.tid >= 0 ? ", thread " + std::to_string(report.tid) : "";
    out += ")";
  }
  out += ": " + std::to_string(report.frames) + " frames";
  if (report.damagedFrames > 0) {
    out += ", " + std::to_string(report.damagedFrames) + " damaged";
  }
  out += "\n  replay of the rebuilt recording: " +
         std::to_string(report.sameResults) + " of " +
         std::to_string(report.frames) + " frames give the logged results, " +
         std::to_string(report.sameTrace) + " the logged trace line for line";
  out += report.exact() ? " - EXACT\n" : " - NOT EXACT\n";
  if (!report.firstDifference.empty()) {
    out += "  first difference: " + report.firstDifference + "\n";
  }
  out += "  settings: " + report.settingsLine + "\n";
  for (const std::string &note : report.settingNotes) {
    out += "    " + note + "\n";
  }
  out += "  not in the trace, always: frame numbers (frames are numbered from "
         "1 in log order; frames run with the trace off are missing), the "
         "filter's returned box beyond its confidence and angle, the "
         "supplementary faces' boxes where they confirmed a hardware face, "
         "faces beyond the capacity\n";
  for (const auto &[what, loss] : report.losses) {
    out += "  " +
           std::string(loss.breaksExactness ? "[breaks exactness] "
                                            : "[results unaffected] ") +
           what + ": " + std::to_string(loss.count);
    if (loss.firstLine > 0) {
      out += ", first at line " + std::to_string(loss.firstLine);
    }
    out += "\n";
  }
  for (const std::string &d : report.damage) {
    out += "  damaged: " + d + "\n";
  }
  return out;
}

// The JSON is put together by hand, so free text has to pass through jsonText; a first difference,
// for one, contains quotes around the rows. Separators go before each element but the first, which
// leaves a valid empty array if there are no reports.
std::string formatReportJson(const std::vector<RebuildReport> &reports) {
  std::string out = "{\"trackers\": [";
  for (size_t i = 0; i < reports.size(); ++i) {
    const RebuildReport &r = reports[i];
    out += i ? ",\n" : "\n";
    out += " {\"tracker\": " + std::to_string(r.tracker) +
           ", \"pid\": " + std::to_string(r.pid) +
           ", \"tid\": " + std::to_string(r.tid) +
           ", \"frames\": " + std::to_string(r.frames) +
           ", \"damaged_frames\": " + std::to_string(r.damagedFrames) +
           ", \"same_results\": " + std::to_string(r.sameResults) +
           ", \"same_trace\": " + std::to_string(r.sameTrace) +
           ", \"exact\": " + (r.exact() ? "true" : "false") +
           ", \"first_difference\": " + jsonText(r.firstDifference) +
           ", \"settings\": " + jsonText(r.settingsLine) + ", \"losses\": [";
    bool first = true;
    for (const auto &[what, loss] : r.losses) {
      out += first ? "" : ", ";
      first = false;
      out += "{\"what\": " + jsonText(what) +
             ", \"count\": " + std::to_string(loss.count) +
             ", \"first_line\": " + std::to_string(loss.firstLine) +
             ", \"breaks_exactness\": " +
             (loss.breaksExactness ? "true" : "false") + "}";
    }
    out += "]}";
  }
  return out + "\n]}\n";
}

} // namespace tracelog
