// Runs a recording through the tracker's public interface, frame by frame,
// the way a camera stack drives it.
#ifndef HWTRACKER_TOOLS_SESSION_REPLAY_SESSION_H
#define HWTRACKER_TOOLS_SESSION_REPLAY_SESSION_H

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "hwtracker.h"
#include "recording.h"
#include "replay_callbacks.h"
#include "replayed_frame.h"
#include "tracker_settings.h"

namespace session {

class ReplaySession {
public:
  // Creates the tracker (the trace switch is read here) and applies the
  // tuning; throws InputError when the tracker rejects a value.
  explicit ReplaySession(const ReplaySettings &settings);
  // The same on handles the caller keeps (a thread's own, reused run after
  // run): every track is dropped and every parameter restored as at
  // creation before the tuning is applied, so the run is that of a new
  // handle. The tracker must have the settings' capacity.
  ReplaySession(const ReplaySettings &settings, HWTRHandle *tracker,
                HWTRResultHandle *results);
  ~ReplaySession();
  ReplaySession(const ReplaySession &) = delete;
  ReplaySession &operator=(const ReplaySession &) = delete;

  // Throws InputError, naming file and line, for a frame with more
  // hardware faces than the capacity. Run checks first, before any frame.
  void check(const recording::Recording &recording) const;

  // Every frame from the first to the last, each observer told in order.
  void run(const recording::Recording &recording,
           const std::vector<recording::FrameObserver *> &observers);
  // The same for frames as they are read; a frame over the capacity stops
  // the run where it comes.
  void run(recording::FrameSource &source,
           const std::vector<recording::FrameObserver *> &observers);

  // Time spent in the tracker's calls, callbacks included.
  double trackerSeconds() const { return trackerSeconds_; }
  int64_t framesRun() const { return framesRun_; }
  const CallbackCounts &callbackCounts() const;

private:
  void start();
  void runFrame(const std::string &name, int32_t number,
                const recording::RecordedFrame *input,
                const std::vector<recording::FrameObserver *> &observers);

  ReplaySettings settings_;
  HWTRHandle *tracker_ = nullptr;
  HWTRResultHandle *results_ = nullptr;
  bool ownsHandles_ = true;
  std::unique_ptr<ReplayCallbacks> callbacks_;
  HWTTrackResult frameResults_[HWT_MAX_FACES];
  double trackerSeconds_ = 0.0;
  int64_t framesRun_ = 0;
};

// Applies every tuning value that is set, in a fixed order; throws
// InputError naming the option of a value the tracker rejects.
void applyTuning(HWTRHandle *tracker, const TrackerTuning &tuning);

// Switches the library's trace on or off; takes effect for handles created
// afterwards.
void setLibraryTrace(bool on);

} // namespace session

#endif
