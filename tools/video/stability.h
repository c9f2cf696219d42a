// The stability summary of a video run: the boxes of every frame, raw
// detector and shown tracks, handed to the figures every tool shares
// (defined in stability_figures.h of the metrics), and the standard
// tracking figures against a truth file.
#ifndef HWTRACKER_TOOLS_VIDEO_STABILITY_H
#define HWTRACKER_TOOLS_VIDEO_STABILITY_H

#include <stdint.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pipeline.h"
#include "stability_figures.h"

namespace video {

struct Box {
  int32_t frame = 0;
  int32_t id = 0; // track identifier, truth identifier, or 0
  cv::Rect2d box;
};

// Reads a MOTChallenge truth file (frame,id,left,top,width,height,...; a
// 7th field of 0 marks a box to ignore); throws InputError for a bad line.
std::vector<Box> readTruth(const std::string &path);

class StabilityCounter : public TrackedFrameSink {
public:
  void onFrame(const TrackedFrame &frame) override;

  metrics::StabilityFigures figures() const;
  metrics::TruthFigures againstTruth(const std::vector<Box> &truth) const;

  // Gaps as a viewer sees them: the shown boxes (or the raw ones) linked
  // by overlap whatever their identifiers, a gap a run of 1 to
  // kLongestGap frames without a box at a place that has one before and
  // after it. A face whose box vanishes and comes back under a new
  // identifier has a gap here, none in the per-identifier dropouts.
  struct SeenGaps {
    int64_t gaps = 0;
    int64_t frames = 0;
  };
  SeenGaps seenGaps(bool shown) const;

  // The table printed at the end of a run.
  std::string report(const std::vector<Box> *truth) const;

  // The standard tracking figures (HOTA, CLEAR, identity) of the shown
  // tracks against a MOTChallenge truth file, the truth's boxes taken as
  // squares of the same area (the tracker reports squares). Only frames
  // with a truth box are scored, so that a truth boxed by hand in a few
  // frames scores those frames.
  std::string scoreTable(const std::string &truthPath,
                         const std::string &name) const;

private:
  std::vector<metrics::FrameBox> raw_;     // hardware detections
  std::vector<metrics::FrameBox> tracked_; // shown tracks, id = TrackID
};

} // namespace video

#endif
