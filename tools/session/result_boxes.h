// The tracker's results as boxes to score, the same boxes that MOT results
// hold: the squares of the results with a track identifier and one of the
// chosen statuses.
#ifndef HWTRACKER_TOOLS_SESSION_RESULT_BOXES_H
#define HWTRACKER_TOOLS_SESSION_RESULT_BOXES_H

#include <stdint.h>

#include "metrics.h"
#include "replayed_frame.h"
#include "result_writers.h"

namespace session {

class ResultBoxes : public recording::FrameObserver {
public:
  explicit ResultBoxes(uint32_t statuses = recording::kDefaultMotStatuses,
                       std::string name = "results")
      : statuses_(statuses) {
    file_.path = std::move(name);
  }
  // Frames before 1, which MOTChallenge files cannot number, are left out.
  void onFrame(const recording::ReplayedFrame &frame) override;
  const metrics::BoxFile &file() const { return file_; }
  void clear() {
    file_.rows.clear();
    file_.lastFrame = 0;
  }

private:
  uint32_t statuses_;
  metrics::BoxFile file_;
};

} // namespace session

#endif
