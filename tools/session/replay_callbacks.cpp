/*
 * Feeds recorded data back to the tracker through two static functions that reach their object by
 * way of userData. setFrame chooses the frame whose faces both functions read, so it has to run
 * before the tracker does. The filter looks the face up in that frame and falls back to a computed
 * or configured confidence when the lookup gives nothing. The detector copies faces out until the
 * free slots are used up. Both add to the same counters, which grow over the object's whole life.
 */
#include "replay_callbacks.h"

#include <cmath>

namespace session {

int32_t standInFilterConf(int32_t trackerConf, int32_t swThreshold) {
  // Subtracting in 64 bits keeps the lowest int32 threshold from overflowing.
  const int64_t fullScale = int64_t{swThreshold} - 1;
  // A threshold of 1 would divide by zero, and a lower one would flip the sign of the result.
  if (fullScale <= 0) {
    return trackerConf; // no scale to stretch
  }
  // With threshold 8 the full scale is 7, so a confidence of 3 gives 2997 / 7 = 428.14 and becomes
  // 428. Halves round away from zero.
  const double scaled = std::round(static_cast<double>(trackerConf) * 999.0 /
                                   static_cast<double>(fullScale));
  // Converting a double outside the int32 range is undefined, so both ends are clamped before the
  // cast.
  if (scaled >= 2147483647.0) {
    return INT32_MAX;
  }
  if (scaled <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(scaled);
}

ReplayCallbacks::ReplayCallbacks(FilterMode mode,
                                 std::optional<int32_t> recheckConf,
                                 bool supplementary, int32_t swThreshold)
    : mode_(mode), recheckConf_(recheckConf), supplementary_(supplementary),
      swThreshold_(swThreshold) {}

HWTCallbacks ReplayCallbacks::record() {
  HWTCallbacks callbacks = {};
  // The record holds a raw pointer to this object, which must therefore outlive every call made
  // through the record and stay where it is.
  callbacks.userData = this;
  callbacks.pfnFPFilter =
      mode_ == FilterMode::None ? nullptr : &ReplayCallbacks::filter;
  callbacks.pfnSwDetect = supplementary_ ? &ReplayCallbacks::detect : nullptr;
  return callbacks;
}

// The tracker hands the filter a stored detection: its Conf is converted,
// every other field is as recorded, so FaceID and geometry find it.
const recording::RecordedFace *
ReplayCallbacks::recordedDetection(const HWTInputFace &face) const {
  if (frame_ == nullptr) {
    return nullptr;
  }
  // Conf is left out of the comparison because it no longer has its recorded value. Of several
  // faces alike in the other six fields, the first one answers.
  for (const recording::RecordedFace &recorded : frame_->hardware) {
    const HWTInputFace &r = recorded.face;
    if (r.FaceID == face.FaceID && r.Pose == face.Pose &&
        r.Angle == face.Angle && r.Size == face.Size &&
        r.CenterX == face.CenterX && r.CenterY == face.CenterY) {
      return &recorded;
    }
  }
  return nullptr;
}

// A held face is found by all seven fields, its confidence included: the
// tracker hands over the face the track reported last, as it was reported.
const recording::RecordedFace *
ReplayCallbacks::recordedHeldFace(const HWTInputFace &face) const {
  if (frame_ == nullptr) {
    return nullptr;
  }
  for (const recording::RecordedFace &recorded : frame_->heldRechecks) {
    if (recording::sameFace(recorded.face, face)) {
      return &recorded;
    }
  }
  return nullptr;
}

void writeFilterAnswer(const HWTInputFace &face, int32_t conf,
                       HWTDtResult *out) {
  out->FaceID = face.FaceID;
  out->Conf = conf;
  out->Pose = face.Pose;
  out->Angle = face.Angle;
  out->Size = face.Size;
  out->CenterX = face.CenterX;
  out->CenterY = face.CenterY;
  out->IsHWResult = 1;
}

int32_t ReplayCallbacks::filter(int32_t FaceID, int32_t Conf, int32_t Pose,
                                int32_t Angle, int32_t Size, int32_t CenterX,
                                int32_t CenterY, HWTDtResult *out,
                                void *userData, int32_t bRecheckHeld) noexcept {
  // Static functions fit the plain function pointers of the record, so the object has to come back
  // through userData.
  auto *self = static_cast<ReplayCallbacks *>(userData);
  const HWTInputFace face = {FaceID, Conf, Pose, Angle, Size, CenterX, CenterY};
  int32_t filtered = Conf;
  if (bRecheckHeld != 0) {
    // A live run records its filter's answer for each held face; where
    // none was recorded, the held face gets the configured answer, or
    // keeps its last confidence.
    ++self->counts_.heldRechecks;
    // Outside Auto the recording is not consulted, which leaves recheckConf_ or the unchanged
    // confidence as the answer.
    const recording::RecordedFace *recorded = self->mode_ == FilterMode::Auto
                                                  ? self->recordedHeldFace(face)
                                                  : nullptr;
    if (recorded != nullptr) {
      ++self->counts_.recordedHeldScores;
      filtered = recorded->filterConf;
    } else {
      filtered = self->recheckConf_.value_or(Conf);
    }
  } else {
    const recording::RecordedFace *recorded =
        self->mode_ == FilterMode::Auto ? self->recordedDetection(face)
                                        : nullptr;
    if (recorded != nullptr && recorded->hasFilterConf) {
      ++self->counts_.recordedScores;
      filtered = recorded->filterConf;
    } else {
      ++self->counts_.standInScores;
      filtered = standInFilterConf(Conf, self->swThreshold_);
    }
  }
  writeFilterAnswer(face, filtered, out);
  return 1;
}

// Writes faces from index 0 in recorded order and sets the count even when there is no frame, in
// which case it is 0. With three recorded faces and two free slots, two are reported and one is
// counted as dropped.
void ReplayCallbacks::detect(int32_t *count, HWTInputFace *faces,
                             int32_t freeSlots, void *userData) noexcept {
  auto *self = static_cast<ReplayCallbacks *>(userData);
  int32_t reported = 0;
  if (self->frame_ != nullptr) {
    for (const recording::RecordedFace &recorded :
         self->frame_->supplementary) {
      if (reported >= freeSlots) {
        // The loop goes on past the last free slot so that each surplus face is counted.
        ++self->counts_.swFacesDropped;
        continue;
      }
      faces[reported++] = recorded.face;
    }
    self->counts_.swFacesDropped += self->frame_->supplementaryBeyond;
  }
  self->counts_.swFacesReported += reported;
  *count = reported;
}

} // namespace session
