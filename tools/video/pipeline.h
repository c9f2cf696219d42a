// The pipeline from frames to tracks. Decoding runs on one thread, the
// detectors (and the filter's answers for the detections) on workers that
// may run ahead on later frames; the tracker's frame calls stay in frame
// order on the calling thread, where the filter re-checks held faces in
// the frame they are held in. Every frame's input goes into a recording
// that replays to exactly the same results.
#ifndef HWTRACKER_TOOLS_VIDEO_PIPELINE_H
#define HWTRACKER_TOOLS_VIDEO_PIPELINE_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "crop_filter.h"
#include "face_detectors.h"
#include "frame_source.h"
#include "hwtracker.h"
#include "recording.h"
#include "tracker_settings.h"

namespace video {

struct PipelineSettings {
  int32_t workingWidth = 320;
  DetectorSettings hardware;
  std::optional<DetectorSettings> supplementary; // empty: none
  std::optional<FilterSettings> filter;          // empty: no filter
  session::TrackerTuning tuning;                 // capacity and the rest
  bool resetOnCut = true;
  double cutThreshold = 0.22;
  int32_t workers = 4;   // detection threads
  int64_t maxFrames = 0; // 0: all
};

// One frame as tracked: the image, what went into the tracker (as it is
// recorded) and what came out.
struct TrackedFrame {
  int32_t number = 0; // from 1
  const cv::Mat *image = nullptr;
  const recording::RecordedFrame *input = nullptr;
  const HWTTrackResult *results = nullptr;
  int32_t resultCount = 0;
  bool cut = false;         // a scene cut was detected before this frame
  double cutDistance = 0.0; // histogram distance to the frame before
};

class TrackedFrameSink {
public:
  virtual ~TrackedFrameSink() = default;
  virtual void onFrame(const TrackedFrame &frame) = 0;
};

// Seconds spent in each stage, summed over the threads that ran it.
struct StageSeconds {
  double decode = 0.0;
  double detect = 0.0; // hardware detector, working image included
  double supplementary = 0.0;
  double filter = 0.0;  // re-checks ahead on workers and held ones
  double tracker = 0.0; // the library's calls, without the filter
  double output = 0.0;  // the sinks: drawing, encoding, recording
};

struct PipelineReport {
  int64_t frames = 0;
  int64_t cuts = 0;
  int64_t heldRechecks = 0;
  double wallSeconds = 0.0;    // from the first frame decoded to the last
  double startupSeconds = 0.0; // loading the detectors and the model
  StageSeconds stages;
};

// Called on the tracking thread after each frame.
using ProgressFn = std::function<void(int64_t framesDone, double elapsed)>;

// Throws InputError for bad input or a cascade that cannot be loaded; a
// stop request (stopRequested returning true) ends the run after the
// frame in hand, as the end of the input does.
PipelineReport runPipeline(FrameSource &source,
                           const PipelineSettings &settings,
                           const std::vector<TrackedFrameSink *> &sinks,
                           const ProgressFn &progress,
                           const std::function<bool()> &stopRequested);

} // namespace video

#endif
