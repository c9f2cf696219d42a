// The one-line account of a replay.
#ifndef HWTRACKER_TOOLS_SESSION_REPLAY_SUMMARY_H
#define HWTRACKER_TOOLS_SESSION_REPLAY_SUMMARY_H

#include <stdint.h>

#include <set>
#include <string>

#include "frame_reader.h"
#include "replayed_frame.h"

namespace session {

class ReplaySummary : public recording::FrameObserver {
public:
  void onFrame(const recording::ReplayedFrame &frame) override;

  int64_t frames() const { return frames_; }
  // Identifiers that appeared in any result; each is one started track.
  int64_t tracksStarted() const {
    return static_cast<int64_t>(identifiers_.size());
  }
  int64_t tracksConfirmed() const {
    return static_cast<int64_t>(confirmed_.size());
  }
  int32_t lowestIdentifier() const;
  int32_t highestIdentifier() const;
  // Results with a track identifier per frame; rejected new faces and
  // their INVALID slots do not count.
  double meanLiveTracks() const;
  int64_t rejectedNewFaces() const { return rejectedNewFaces_; }

  // "frames 300, boxes read 1020 (0 clamped, 0 dropped), tracks started 14
  //  (9 confirmed), identifiers used 1..14, mean live tracks 3.42,
  //  152340 frames/s"; the boxes only with counts.
  std::string line(double trackerSeconds,
                   const recording::ReadCounts *boxes = nullptr) const;

private:
  int64_t frames_ = 0;
  int64_t liveTrackFrames_ = 0;
  int64_t rejectedNewFaces_ = 0;
  std::set<int32_t> identifiers_;
  std::set<int32_t> confirmed_;
};

} // namespace session

#endif
