/*
 * Drives one tracker through a sequence of frames and hands the results to observers. Construction
 * sets the trace switch, obtains or resets the handles, applies the tuning and only then builds
 * the callbacks, because they need a threshold read back from the tuned tracker. Each run goes
 * through runFrame, which submits the detections, executes the tracker, collects its results and
 * calls the observers. Numbers missing between two frames are run as frames without input. Errors
 * leave as exceptions, so a failing frame ends the run.
 */
#include "replay_session.h"

#include <chrono>
#include <string>

#include "input_error.h"

#if HWTRACKER_REPLAY_HOST_PLATFORM
#include "host_platform.h"
#endif

namespace session {

void setLibraryTrace(bool on) {
#if HWTRACKER_REPLAY_HOST_PLATFORM
  // The tracker reads the module mask when a handle is created, and the
  // logger's switch before every line.
  property_set("persist.camera.imglib.logsMod", on ? "1" : nullptr);
  corvix_dbg_set_enabled(on ? 1 : 0);
#else
  // Only switching the trace on is an error here; switching it off has nothing to do and passes
  // silently.
  if (on) {
    throw cli::InputError(
        "--trace needs the host logger, which this build lacks");
  }
#endif
}

namespace {

// Turns a refused setter call into an exception that quotes the option as the user would type it,
// for example "--hold-count 500: the tracker rejected the value".
void expectAccepted(int32_t status, const char *option,
                    const std::string &value) {
  if (status != HWT_OK) {
    throw cli::InputError(std::string(option) + " " + value +
                          ": the tracker rejected the value");
  }
}

// Gives the values in the order good, sw, tracking, so 7, 5 and 6 become "7,5,6".
std::string joined(const ThresholdTriple &t) {
  return std::to_string(t.good) + "," + std::to_string(t.sw) + "," +
         std::to_string(t.tracking);
}

std::string joined(const LinkTolerance &t) {
  return std::to_string(t.moveDist) + "," + std::to_string(t.sizeRatioMin) +
         "," + std::to_string(t.sizeRatioMax) + "," + std::to_string(t.angle);
}

} // namespace

// An option that is not set makes no call and leaves the tracker's present value alone, while one
// set to 0 is still passed on. When a value is rejected, those applied before it stay in force, so
// the handle is then only partly tuned.
void applyTuning(HWTRHandle *tracker, const TrackerTuning &tuning) {
  if (tuning.holdCount) {
    expectAccepted(HWTracker_SetHoldCount(tracker, *tuning.holdCount),
                   "--hold-count", std::to_string(*tuning.holdCount));
  }
  if (tuning.delayCount) {
    expectAccepted(HWTracker_SetDelayCount(tracker, *tuning.delayCount),
                   "--delay-count", std::to_string(*tuning.delayCount));
  }
  if (tuning.deviceOrientation) {
    expectAccepted(
        HWTracker_SetDeviceOrientation(tracker, *tuning.deviceOrientation),
        "--device-orientation", std::to_string(*tuning.deviceOrientation));
  }
  if (tuning.angleDiff) {
    expectAccepted(
        HWTracker_SetAngleDiffForStrictThresholds(tracker, *tuning.angleDiff),
        "--angle-diff", std::to_string(*tuning.angleDiff));
  }
  if (const auto &t = tuning.swThresholds) {
    expectAccepted(
        HWTracker_SetSwThresholds(tracker, t->good, t->sw, t->tracking),
        "--sw-thresholds", joined(*t));
  }
  if (const auto &t = tuning.strictThresholds) {
    expectAccepted(
        HWTracker_SetStrictSwThresholds(tracker, t->good, t->sw, t->tracking),
        "--strict-thresholds", joined(*t));
  }
  if (const auto &t = tuning.linkTolerance) {
    expectAccepted(HWTracker_SetFaceLinkTolerance(tracker, t->moveDist,
                                                  t->sizeRatioMin,
                                                  t->sizeRatioMax, t->angle),
                   "--link-tolerance", joined(*t));
  }
  if (const auto &t = tuning.filterExemptTolerance) {
    expectAccepted(
        HWTracker_SetFilterExemptFaceLinkTolerance(
            tracker, t->moveDist, t->sizeRatioMin, t->sizeRatioMax, t->angle),
        "--filter-exempt-tolerance", joined(*t));
  }
}

ReplaySession::ReplaySession(const ReplaySettings &settings)
    : settings_(settings) {
  // The trace has to be switched before the handle is created, since the module mask is read at
  // that moment.
  if (settings.switchTrace) {
    setLibraryTrace(settings.trace);
  }
  tracker_ = HWTracker_CreateHandle(settings.tuning.capacity);
  results_ = HWTracker_CreateResultHandle();
  // A constructor that throws never reaches its destructor, so whatever was created has to be
  // released here.
  if (tracker_ == nullptr || results_ == nullptr) {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(tracker_);
    throw cli::InputError("cannot create a tracker of capacity " +
                          std::to_string(settings.tuning.capacity));
  }
  // The handles are raw pointers and start() can throw on a rejected tuning value; without this
  // catch they would leak.
  try {
    start();
  } catch (...) {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(tracker_);
    throw;
  }
}

// With ownsHandles_ false the destructor leaves the handles alone, and no catch is needed around
// start(): if it throws, the caller still holds both.
ReplaySession::ReplaySession(const ReplaySettings &settings,
                             HWTRHandle *tracker, HWTRResultHandle *results)
    : settings_(settings), tracker_(tracker), results_(results),
      ownsHandles_(false) {
  if (settings.switchTrace) {
    setLibraryTrace(settings.trace);
  }
  resetTracker(tracker_);
  // Restoring the parameters has to come before start(), or it would wipe out the tuning applied
  // there.
  HWTRHandle_InitializeParameter(tracker_, settings.tuning.capacity);
  start();
}

void ReplaySession::start() {
  applyTuning(tracker_, settings_.tuning);
  int32_t good = 0;
  int32_t sw = 0;
  int32_t tracking = 0;
  HWTracker_GetSwThresholds(tracker_, &good, &sw, &tracking);
  callbacks_ = std::make_unique<ReplayCallbacks>(
      settings_.filter, settings_.recheckConf, settings_.supplementary, sw);
}

ReplaySession::~ReplaySession() {
  if (ownsHandles_) {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(tracker_);
  }
}

const CallbackCounts &ReplaySession::callbackCounts() const {
  return callbacks_->counts();
}

void ReplaySession::check(const recording::Recording &recording) const {
  const int32_t capacity = settings_.tuning.capacity;
  for (const recording::RecordedFrame &frame : recording.frames) {
    if (static_cast<int64_t>(frame.hardware.size()) > capacity) {
      // Index capacity is the first face that does not fit: with capacity 10 and 12 faces, the
      // error points at the line of the eleventh.
      cli::failAt(recording.name, frame.hardware[capacity].line,
                  "frame " + std::to_string(frame.number) + " has " +
                      std::to_string(frame.hardware.size()) +
                      " hardware faces, more than the capacity " +
                      std::to_string(capacity));
    }
  }
}

void ReplaySession::run(
    const recording::Recording &recording,
    const std::vector<recording::FrameObserver *> &observers) {
  check(recording);
  recording::RecordingFrames frames(recording);
  run(frames, observers);
}

// Frames are numbered from the first one read, and gaps are filled: after frame 5, an incoming
// frame 8 first causes 6 and 7 to run with null input. A number at or below the previous one fills
// nothing and is run as it comes.
void ReplaySession::run(
    recording::FrameSource &source,
    const std::vector<recording::FrameObserver *> &observers) {
  // -1 means that no frame has been read yet, so nothing is filled in ahead of the first.
  int64_t nextNumber = -1;
  while (const recording::RecordedFrame *input = source.next()) {
    if (nextNumber < 0) {
      nextNumber = input->number;
    }
    for (; nextNumber < input->number; ++nextNumber) {
      runFrame(source.name(), static_cast<int32_t>(nextNumber), nullptr,
               observers);
    }
    runFrame(source.name(), input->number, input, observers);
    // The 64-bit sum keeps the step past the highest int32 frame number from overflowing.
    nextNumber = int64_t{input->number} + 1;
  }
}

void ReplaySession::runFrame(
    const std::string &name, int32_t number,
    const recording::RecordedFrame *input,
    const std::vector<recording::FrameObserver *> &observers) {
  using Clock = std::chrono::steady_clock;
  HWTInputFace faces[HWT_MAX_FACES];
  int32_t count = 0;
  if (input != nullptr) {
    const int32_t capacity = settings_.tuning.capacity;
    // Frames from a FrameSource have not gone through check(), so the limit is tested again before
    // any face is copied.
    if (static_cast<int64_t>(input->hardware.size()) > capacity) {
      cli::failAt(name, input->hardware[capacity].line,
                  "frame " + std::to_string(number) +
                      " has more hardware faces than the capacity " +
                      std::to_string(capacity));
    }
    // A frame without an orientation makes no call, so it does not undo one set earlier.
    if (input->hasOrientation) {
      HWTracker_SetDeviceOrientation(tracker_, input->orientation);
    }
    // The reset comes before this frame's faces are submitted, so they are tracked from a clean
    // start.
    if (input->resetRequested) {
      HWTracker_ResetTracking(tracker_);
    }
    for (const recording::RecordedFace &recorded : input->hardware) {
      faces[count++] = recorded.face;
    }
  }
  // The callbacks read this frame during Execute. Passing null for a filled-in frame matters too,
  // since otherwise they would answer from the frame before.
  callbacks_->setFrame(input);
  const HWTCallbacks callbackRecord = callbacks_->record();

  const Clock::time_point start = Clock::now();
  // A filled-in frame submits a count of 0 and is executed like the others.
  int32_t status = HWTracker_SetAllDetectResult(tracker_, count, faces);
  if (status == HWT_OK) {
    status = HWTracker_Execute(tracker_, results_, 0, 0, 0, 0, &callbackRecord);
  }
  int32_t resultCount = 0;
  if (status == HWT_OK) {
    status = HWTracker_GetConsistentCount(results_, &resultCount);
    // The count is checked before the loop below because frameResults_ has room for HWT_MAX_FACES
    // entries.
    if (resultCount < 0 || resultCount > HWT_MAX_FACES) {
      status = HWT_ERR_PARAM;
    }
  }
  // The first result that cannot be fetched ends the loop and leaves its status for the check
  // below.
  for (int32_t i = 0; status == HWT_OK && i < resultCount; ++i) {
    status = HWTracker_GetConsistentResult(results_, i, &frameResults_[i]);
  }
  // The time is added before the status is checked, so a failing frame counts here but not in
  // framesRun_. Observers run later and are not timed.
  trackerSeconds_ +=
      std::chrono::duration<double>(Clock::now() - start).count();
  if (status != HWT_OK) {
    throw cli::InputError(name + ": frame " + std::to_string(number) +
                          ": the tracker failed with " +
                          std::to_string(status));
  }
  ++framesRun_;

  // The results lie in frameResults_, which the next frame overwrites, so an observer has to copy
  // what it wants to keep.
  const recording::ReplayedFrame replayed = {number, input, frameResults_,
                                             resultCount};
  for (recording::FrameObserver *observer : observers) {
    observer->onFrame(replayed);
  }
}

} // namespace session
