/*
 * Turns each numbered frame's qualifying results into square rows, appended to one box file that
 * keeps growing until clear().
 */
#include "result_boxes.h"

namespace session {

void ResultBoxes::onFrame(const recording::ReplayedFrame &frame) {
  if (frame.number < 1) {
    return;
  }
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    recording::ResultSquare square;
    if (!recording::motResultSquare(r, statuses_, &square)) {
      continue;
    }
    metrics::BoxRow row;
    row.frame = frame.number;
    row.id = r.TrackID;
    row.box = {square.left, square.top, static_cast<double>(square.side),
               static_cast<double>(square.side)};
    file_.rows.push_back(row);
  }
  // Runs even when no result qualified, so a frame without rows still raises lastFrame.
  if (frame.number > file_.lastFrame) {
    file_.lastFrame = frame.number;
  }
}

} // namespace session
