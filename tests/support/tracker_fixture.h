// A tracker and a result handle with helpers to run frames and read results.
#ifndef HWTRACKER_TESTS_TRACKER_FIXTURE_H
#define HWTRACKER_TESTS_TRACKER_FIXTURE_H

#include <stdint.h>

#include <functional>
#include <vector>

#include "hwtracker.h"

// A face on the tracker's confidence scale is not what the caller stores
// (the table converts 0..9); tests store detector confidences.
inline HWTInputFace makeFace(int32_t id, int32_t conf, int32_t x, int32_t y,
                             int32_t size = 100, int32_t angle = 0,
                             int32_t pose = 0) {
  return {id, conf, pose, angle, size, x, y};
}

// One call of the false-positive filter as the tracker made it.
struct FilterCall {
  HWTInputFace face;
  int32_t bRecheckHeld;
};

// Callbacks whose behaviour a test sets with std::function, recording every
// call. By default the filter keeps the face and gives it filterConf.
struct RecordingCallbacks {
  std::vector<FilterCall> filterCalls;
  std::vector<int32_t> detectorFreeSlots;
  int32_t filterConf = 900;
  int32_t filterResult = 1;
  std::function<int32_t(const HWTInputFace &, int32_t)> confFor;
  std::vector<HWTInputFace> swFaces; // reported by the detector every frame
  bool withDetector = false;

  HWTCallbacks record() {
    return {this, &RecordingCallbacks::filter,
            withDetector ? &RecordingCallbacks::detect : nullptr};
  }

private:
  static int32_t filter(int32_t FaceID, int32_t Conf, int32_t Pose,
                        int32_t Angle, int32_t Size, int32_t CenterX,
                        int32_t CenterY, HWTDtResult *out, void *userData,
                        int32_t bRecheckHeld) {
    auto *self = static_cast<RecordingCallbacks *>(userData);
    const HWTInputFace face = {FaceID, Conf,    Pose,   Angle,
                               Size,   CenterX, CenterY};
    self->filterCalls.push_back({face, bRecheckHeld});
    out->FaceID = FaceID;
    out->Conf =
        self->confFor ? self->confFor(face, bRecheckHeld) : self->filterConf;
    out->Pose = Pose;
    out->Angle = Angle;
    out->Size = Size;
    out->CenterX = CenterX;
    out->CenterY = CenterY;
    out->IsHWResult = 1;
    return self->filterResult;
  }

  static void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) {
    auto *self = static_cast<RecordingCallbacks *>(userData);
    self->detectorFreeSlots.push_back(freeSlots);
    int32_t n = 0;
    for (const HWTInputFace &face : self->swFaces) {
      faces[n++] = face;
    }
    *count = n;
  }
};

class Tracker {
public:
  explicit Tracker(int32_t capacity = HWT_MAX_FACES)
      : handle(HWTracker_CreateHandle(capacity)),
        results(HWTracker_CreateResultHandle()) {}
  ~Tracker() {
    HWTracker_DeleteResultHandle(results);
    HWTracker_DeleteHandle(handle);
  }
  Tracker(const Tracker &) = delete;
  Tracker &operator=(const Tracker &) = delete;

  // Stores faces (detector confidences) and runs one frame.
  int32_t frame(const std::vector<HWTInputFace> &faces,
                const HWTCallbacks *callbacks = nullptr) {
    HWTracker_SetAllDetectResult(handle, static_cast<int32_t>(faces.size()),
                                 faces.empty() ? nullptr : faces.data());
    return HWTracker_Execute(handle, results, 0, 0, 0, 0, callbacks);
  }

  int32_t frame(const std::vector<HWTInputFace> &faces,
                RecordingCallbacks &callbacks) {
    const HWTCallbacks record = callbacks.record();
    return frame(faces, &record);
  }

  std::vector<HWTTrackResult> tracks() const {
    int32_t count = 0;
    HWTracker_GetConsistentCount(results, &count);
    std::vector<HWTTrackResult> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      HWTracker_GetConsistentResult(results, i, &out[static_cast<size_t>(i)]);
    }
    return out;
  }

  HWTRHandle *handle;
  HWTRResultHandle *results;
};

#endif
