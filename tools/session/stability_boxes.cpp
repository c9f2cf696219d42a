/*
 * Appends each frame's hardware detections and qualifying results to two growing lists, from which
 * figures() measures on request.
 */
#include "stability_boxes.h"

namespace session {

void StabilityBoxes::onFrame(const recording::ReplayedFrame &frame) {
  if (keepRaw_ && frame.input != nullptr) {
    for (const recording::RecordedFace &d : frame.input->hardware) {
      // Dividing by 2.0 keeps the half pixel: centre 100 with size 25 gives a left edge of 87.5.
      const double half = d.face.Size / 2.0;
      // Raw boxes carry id 0; the tracked ones below hold a TrackID.
      raw_.push_back({frame.number,
                      0,
                      {d.face.CenterX - half, d.face.CenterY - half,
                       static_cast<double>(d.face.Size),
                       static_cast<double>(d.face.Size)}});
    }
  }
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    recording::ResultSquare square;
    if (recording::motResultSquare(r, statuses_, &square)) {
      tracked_.push_back(
          {frame.number,
           r.TrackID,
           {square.left, square.top, static_cast<double>(square.side),
            static_cast<double>(square.side)}});
    }
  }
}

} // namespace session
