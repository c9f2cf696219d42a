// How steady a tracker's output is, raw detector against tracked faces,
// with or without a truth. Every tool computes these figures here:
//   dropouts    frames missing inside a face's run (a face present in the
//               frames around them), runs broken by at most kLongestGap;
//   identities  distinct runs: raw boxes linked frame to frame by overlap,
//               tracks by their identifier;
//   jitter      between consecutive frames of a run, the centre's move and
//               the size's change, each divided by the size;
//   latency     frames from a raw run's first box (runs of kFaceRun frames
//               or more: real faces) to the first track reported over it.
// Against a truth: frames each true face was missed, the identifiers it
// got and how soon it was first reported.
//
// Boxes come as lists sorted by frame (several boxes of one frame in a
// row), as a replay or a video run produces them.
#ifndef HWTRACKER_TOOLS_METRICS_STABILITY_FIGURES_H
#define HWTRACKER_TOOLS_METRICS_STABILITY_FIGURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "metrics.h"

namespace metrics {

constexpr int32_t kLongestGap = 5;
constexpr int32_t kFaceRun = 10;
constexpr double kSameFace = 0.3; // overlap (IoU) for the same face

// A box of one frame: a raw detection (id 0), a track or a true face.
struct FrameBox {
  int32_t frame = 0;
  int32_t id = 0;
  Box box;
};

// Intersection over union; 0 when either box is empty.
double boxOverlap(const Box &a, const Box &b);

// Runs of boxes: given ids, or linked by overlap (best pairs first) across
// at most kLongestGap missing frames.
std::vector<std::vector<FrameBox>> runsById(const std::vector<FrameBox> &boxes);
std::vector<std::vector<FrameBox>>
runsByOverlap(const std::vector<FrameBox> &boxes);

struct StreamStability {
  int64_t boxes = 0;
  int64_t dropouts = 0;
  int64_t identities = 0;
  int64_t longIdentities = 0; // runs of kFaceRun frames or more
  double centreJitter = 0.0;  // means over the steps
  double sizeJitter = 0.0;
  // The sums behind the means, so that streams combine exactly.
  int64_t steps = 0; // pairs of boxes in consecutive frames of a run
  double centreSum = 0.0;
  double sizeSum = 0.0;
  StreamStability &operator+=(const StreamStability &other);
};

StreamStability streamStability(const std::vector<std::vector<FrameBox>> &runs);
// The same as streamStability(runsById(tracked)), in less time and memory.
StreamStability trackStability(const std::vector<FrameBox> &tracked);

struct LatencyFigures {
  int64_t faces = 0;
  int64_t neverReported = 0;
  double mean = 0.0; // over the faces reported
  int32_t longest = 0;
  int64_t sum = 0; // frames summed over the faces reported
  LatencyFigures &operator+=(const LatencyFigures &other);
};

// The figures of one run, or summed over several.
struct StabilityFigures {
  StreamStability raw;     // runs by overlap
  StreamStability tracked; // runs by identifier
  LatencyFigures latency;  // of the raw runs of kFaceRun frames or more
  StabilityFigures &operator+=(const StabilityFigures &other);
};

StabilityFigures measureStability(const std::vector<FrameBox> &raw,
                                  const std::vector<FrameBox> &tracked);

struct TruthFigures {
  int64_t truthBoxes = 0;
  int64_t rawMissed = 0;
  int64_t trackedMissed = 0;
  int64_t trackedWrong = 0; // shown boxes over no true face, frames with truth
  int64_t identitySwitches = 0;
  int64_t identitiesPerFace = 0; // summed over the true faces
  int64_t faces = 0;
  LatencyFigures latency;
};

// Distinct identifiers the tracks gave each true face, on average; 0
// without true faces.
inline double identifiersPerFace(const TruthFigures &t) {
  return t.faces > 0 ? static_cast<double>(t.identitiesPerFace) /
                           static_cast<double>(t.faces)
                     : 0.0;
}

TruthFigures againstTruth(const std::vector<FrameBox> &raw,
                          const std::vector<FrameBox> &tracked,
                          const std::vector<FrameBox> &truth);

// The rows of a truth file as boxes, sorted by frame.
std::vector<FrameBox> truthBoxes(const BoxFile &truth);

// The table a run prints: raw detector against tracked output, and the
// lines against the truth when given.
std::string formatStability(const StabilityFigures &figures,
                            const TruthFigures *truth);

// The same as one JSON object:
//   {"raw": {"boxes", "dropouts", "identities", "long_identities",
//            "centre_jitter", "size_jitter"}, "tracked": {...},
//    "latency": {"faces", "never_reported", "mean", "longest"},
//    "against_truth": {"truth_boxes", "faces", "raw_missed",
//            "tracked_missed", "tracked_wrong", "identity_switches",
//            "identities_per_face", "latency": {...}}}
// against_truth only when truth is given.
std::string formatStabilityJson(const StabilityFigures &figures,
                                const TruthFigures *truth = nullptr);

} // namespace metrics

#endif
