// How steady the output is, raw detector against tracked faces:
//   dropouts    frames missing inside a face's run (a face present in the
//               frames around them), runs broken by at most kLongestGap;
//   identities  distinct runs: raw boxes linked frame to frame by overlap,
//               tracks by their identifier;
//   jitter      between consecutive frames of a run, the centre's move and
//               the size's change, each divided by the size;
//   latency     frames from a raw run's first box (runs of kFaceRun frames
//               or more: real faces) to the first track reported over it.
// With a truth file (MOTChallenge: frame,id,left,top,width,height,...),
// the same against the truth: frames each true face was missed, the
// identifiers it got and how soon it was first reported.
#ifndef HWTRACKER_TOOLS_VIDEO_STABILITY_H
#define HWTRACKER_TOOLS_VIDEO_STABILITY_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pipeline.h"

namespace video {

constexpr int32_t kLongestGap = 5;
constexpr int32_t kFaceRun = 10;
constexpr double kSameFace = 0.3; // overlap (IoU) for the same face

struct Box {
  int32_t frame = 0;
  int32_t id = 0; // track identifier, truth identifier, or 0
  cv::Rect2d box;
};

struct StreamStability {
  int64_t boxes = 0;
  int64_t dropouts = 0;
  int64_t identities = 0;
  int64_t longIdentities = 0; // runs of kFaceRun frames or more
  double centreJitter = 0.0;
  double sizeJitter = 0.0;
};

struct LatencyFigures {
  int64_t faces = 0;
  int64_t neverReported = 0;
  double mean = 0.0;
  int32_t longest = 0;
};

struct TruthFigures {
  int64_t truthBoxes = 0;
  int64_t rawMissed = 0;
  int64_t trackedMissed = 0;
  int64_t trackedWrong =
      0; // shown boxes over no true face, in frames with truth
  int64_t identitySwitches = 0;
  int64_t identitiesPerFace = 0; // summed over the true faces
  int64_t faces = 0;
  LatencyFigures latency;
};

// Runs of boxes: given ids, or linked by overlap across at most
// kLongestGap missing frames.
std::vector<std::vector<Box>> runsById(const std::vector<Box> &boxes);
std::vector<std::vector<Box>> runsByOverlap(const std::vector<Box> &boxes);
StreamStability streamStability(const std::vector<std::vector<Box>> &runs);

// Reads a MOTChallenge truth file; throws InputError for a bad line.
std::vector<Box> readTruth(const std::string &path);

class StabilityCounter : public TrackedFrameSink {
public:
  void onFrame(const TrackedFrame &frame) override;

  StreamStability raw() const;
  StreamStability tracked() const;
  LatencyFigures latency() const;
  TruthFigures againstTruth(const std::vector<Box> &truth) const;

  // The table printed at the end of a run.
  std::string report(const std::vector<Box> *truth) const;

  // The standard tracking figures (HOTA, CLEAR, identity) of the shown
  // tracks against a MOTChallenge truth file, the truth's boxes taken as
  // squares of the same area (the tracker reports squares). Only frames
  // with a truth box are scored, so that a truth boxed by hand in a few
  // frames scores those frames.
  std::string scoreTable(const std::string &truthPath,
                         const std::string &name) const;

  const std::vector<Box> &rawBoxes() const { return raw_; }
  const std::vector<Box> &trackedBoxes() const { return tracked_; }

private:
  std::vector<Box> raw_;     // hardware detections
  std::vector<Box> tracked_; // shown tracks, id = TrackID
};

} // namespace video

#endif
