/*
 * Gathers statistics over a replay and formats them as one line of text. onFrame adds each frame's
 * results to the running totals and identifier sets, and the other methods only read these, so the
 * line can be asked for at any point. The tracker time and the box counts come from the caller.
 */
#include "replay_summary.h"

#include <cstdio>

namespace session {

void ReplaySummary::onFrame(const recording::ReplayedFrame &frame) {
  ++frames_;
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    // Results without a positive identifier are counted apart and stay out of the track figures,
    // which also keeps 0 free to mean "none" below.
    if (r.TrackID <= 0) {
      ++rejectedNewFaces_;
      continue;
    }
    ++liveTrackFrames_;
    identifiers_.insert(r.TrackID);
    // One confirmed frame is enough; a later change of status does not take the track out again.
    if (r.Status == HWT_STATUS_CONSIST) {
      confirmed_.insert(r.TrackID);
    }
  }
}

int32_t ReplaySummary::lowestIdentifier() const {
  return identifiers_.empty() ? 0 : *identifiers_.begin();
}

int32_t ReplaySummary::highestIdentifier() const {
  return identifiers_.empty() ? 0 : *identifiers_.rbegin();
}

// Three frames with 2, 3 and 2 live tracks give 7 / 3, printed as 2.33.
double ReplaySummary::meanLiveTracks() const {
  return frames_ == 0 ? 0.0
                      : static_cast<double>(liveTrackFrames_) /
                            static_cast<double>(frames_);
}

std::string ReplaySummary::line(double trackerSeconds,
                                const recording::ReadCounts *boxes) const {
  // A single identifier 4 is shown as "4..4".
  const std::string used = identifiers_.empty()
                               ? "none"
                               : std::to_string(lowestIdentifier()) + ".." +
                                     std::to_string(highestIdentifier());
  char speed[48];
  // Without measured time the division would have no usable result, so words take the place of the
  // number.
  if (trackerSeconds > 0.0) {
    std::snprintf(speed, sizeof speed, "%.0f frames/s",
                  static_cast<double>(frames_) / trackerSeconds);
  } else {
    std::snprintf(speed, sizeof speed, "frames/s not measurable");
  }
  char read[96] = "";
  // With null boxes the text stays empty and the line simply leaves that part out.
  if (boxes != nullptr) {
    std::snprintf(read, sizeof read,
                  ", boxes read %lld (%lld clamped, %lld dropped)",
                  static_cast<long long>(boxes->boxes),
                  static_cast<long long>(boxes->clamped),
                  static_cast<long long>(boxes->dropped));
  }
  char text[384];
  std::snprintf(text, sizeof text,
                "frames %lld%s, tracks started %lld (%lld confirmed), "
                "identifiers used %s, mean live tracks %.2f, %s",
                static_cast<long long>(frames_), read,
                static_cast<long long>(tracksStarted()),
                static_cast<long long>(tracksConfirmed()), used.c_str(),
                meanLiveTracks(), speed);
  return text;
}

} // namespace session
