// The two callbacks a camera stack hands the tracker, played back from a
// recording: the supplementary detector reports the recorded supplementary
// faces, the false-positive filter answers with the recorded confidences.
#ifndef HWTRACKER_TOOLS_SESSION_REPLAY_CALLBACKS_H
#define HWTRACKER_TOOLS_SESSION_REPLAY_CALLBACKS_H

#include <stdint.h>

#include <optional>

#include "hwtracker.h"
#include "recording.h"
#include "tracker_settings.h"

namespace session {

struct CallbackCounts {
  int64_t recordedScores = 0;     // detections answered from the recording
  int64_t standInScores = 0;      // detections answered by the stand-in
  int64_t heldRechecks = 0;       // held faces re-checked without a detection
  int64_t recordedHeldScores = 0; // of those, answered from the recording
  int64_t swFacesReported = 0;    // supplementary faces handed to the tracker
  int64_t swFacesDropped = 0;     // beyond the free slots of their frame
};

// The stand-in filter's confidence for a hardware face: the detector's
// full scale (0..nSwThreshold - 1 once stored) stretched onto 0..999, so
// Conf x 999 / (nSwThreshold - 1), rounded. With the default threshold a
// detector confidence c becomes 111 x c.
int32_t standInFilterConf(int32_t trackerConf, int32_t swThreshold);

// A filter's answer as the replay and a live run both give it: the face as
// it came, with the filter's confidence, as a hardware result.
void writeFilterAnswer(const HWTInputFace &face, int32_t conf,
                       HWTDtResult *out);

class ReplayCallbacks {
public:
  // swThreshold is the tracker's nSwThreshold, which the stand-in needs.
  ReplayCallbacks(FilterMode mode, std::optional<int32_t> recheckConf,
                  bool supplementary, int32_t swThreshold);

  // The recorded frame about to run, or null for a frame without entry.
  void setFrame(const recording::RecordedFrame *frame) { frame_ = frame; }

  // The record for HWTracker_Execute; it points at this object.
  HWTCallbacks record();

  const CallbackCounts &counts() const { return counts_; }

private:
  static int32_t filter(int32_t FaceID, int32_t Conf, int32_t Pose,
                        int32_t Angle, int32_t Size, int32_t CenterX,
                        int32_t CenterY, HWTDtResult *out, void *userData,
                        int32_t bRecheckHeld) noexcept;
  static void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) noexcept;

  const recording::RecordedFace *
  recordedDetection(const HWTInputFace &face) const;
  const recording::RecordedFace *
  recordedHeldFace(const HWTInputFace &face) const;

  FilterMode mode_;
  std::optional<int32_t> recheckConf_;
  bool supplementary_;
  int32_t swThreshold_;
  const recording::RecordedFrame *frame_ = nullptr;
  CallbackCounts counts_;
};

} // namespace session

#endif
