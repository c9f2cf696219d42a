// The boxes of a replay that the stability figures need: every hardware
// detection, and the results that MOT results hold (a track identifier and
// one of the chosen statuses), frame by frame.
#ifndef HWTRACKER_TOOLS_SESSION_STABILITY_BOXES_H
#define HWTRACKER_TOOLS_SESSION_STABILITY_BOXES_H

#include <stdint.h>

#include <vector>

#include "replayed_frame.h"
#include "result_writers.h"
#include "stability_figures.h"

namespace session {

class StabilityBoxes : public recording::FrameObserver {
public:
  // Without raw, the hardware boxes are not kept: the figures of the
  // tracks alone (a search's) need none.
  explicit StabilityBoxes(uint32_t statuses = recording::kDefaultMotStatuses,
                          bool raw = true)
      : statuses_(statuses), keepRaw_(raw) {}
  void onFrame(const recording::ReplayedFrame &frame) override;

  metrics::StabilityFigures figures() const {
    return metrics::measureStability(raw_, tracked_);
  }
  const std::vector<metrics::FrameBox> &raw() const { return raw_; }
  const std::vector<metrics::FrameBox> &tracked() const { return tracked_; }

private:
  uint32_t statuses_;
  bool keepRaw_;
  std::vector<metrics::FrameBox> raw_;
  std::vector<metrics::FrameBox> tracked_;
};

} // namespace session

#endif
