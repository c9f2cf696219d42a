// One frame as replayed, and the interface of everything that takes the
// frames in order: result writers, pictures, summaries, scores.
#ifndef HWTRACKER_TOOLS_RECORDING_REPLAYED_FRAME_H
#define HWTRACKER_TOOLS_RECORDING_REPLAYED_FRAME_H

#include <stdint.h>

#include "hwtracker.h"
#include "recording.h"

namespace recording {

// What was recorded for a frame and what came out of the tracker.
struct ReplayedFrame {
  int32_t number = 0;
  const RecordedFrame *input = nullptr; // null: nothing was recorded
  const HWTTrackResult *results = nullptr;
  int32_t resultCount = 0;
};

class FrameObserver {
public:
  virtual ~FrameObserver() = default;
  virtual void onFrame(const ReplayedFrame &frame) = 0;
};

} // namespace recording

#endif
