// A short scene whose callbacks may call the tracker back, for the tests of
// frame calls made from inside a frame.
#ifndef HWTRACKER_TESTS_REGRESS_REENTRY_SCENE_H
#define HWTRACKER_TESTS_REGRESS_REENTRY_SCENE_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "hwtracker.h"
#include "trace_capture.h"

namespace reentry {

// What a callback does to its own tracker, besides its job.
enum class Call {
  kNone,
  kExecute,       // HWTracker_Execute
  kHandleExecute, // HWTHandle_Execute
  kExecuteMain,   // HWT_ExecuteMain
  kDeleteHandle,  // HWTracker_DeleteHandle
  kDeleteResults, // HWTracker_DeleteResultHandle on the frame's results
};

enum class From { kFilter, kDetector };

struct Reentry {
  HWTRHandle *tracker = nullptr;
  HWTRResultHandle *results = nullptr;
  Call call = Call::kNone;
  From from = From::kFilter;
  std::vector<int32_t> statuses; // of every call made from a callback

  void callBack() {
    // The callbacks passed on would call back once more, were the call run.
    const HWTCallbacks again = callbacks();
    int32_t status = HWT_OK;
    switch (call) {
    case Call::kNone:
      return;
    case Call::kExecute:
      status = HWTracker_Execute(tracker, results, 0, 0, 0, 0, &again);
      break;
    case Call::kHandleExecute:
      status = HWTHandle_Execute(tracker, results, &again, 0);
      break;
    case Call::kExecuteMain:
      status = HWT_ExecuteMain(tracker, results, &again, 0);
      break;
    case Call::kDeleteHandle:
      status = HWTracker_DeleteHandle(tracker);
      break;
    case Call::kDeleteResults:
      status = HWTracker_DeleteResultHandle(results);
      break;
    }
    statuses.push_back(status);
  }

  HWTCallbacks callbacks() { return {this, filter, detect}; }

  // Keeps every face with a confidence that depends on its place, so that
  // some are rejected.
  static int32_t filter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
                        int32_t size, int32_t centerX, int32_t centerY,
                        HWTDtResult *out, void *userData, int32_t) {
    auto *self = static_cast<Reentry *>(userData);
    if (self->from == From::kFilter) {
      self->callBack();
    }
    const int32_t conf = centerX % 200 < 100 ? 900 : 300;
    *out = {faceId,  conf, pose, angle, size, centerX,
            centerY, 1,    -1,   -1,    -1,   -1};
    return 1;
  }

  // Confirms a face near (1000, 1000) and reports one of its own far away.
  static void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) {
    auto *self = static_cast<Reentry *>(userData);
    if (self->from == From::kDetector) {
      self->callBack();
    }
    int32_t n = 0;
    if (n < freeSlots) {
      faces[n++] = {70, 700, 0, 0, 100, 1002, 1001};
    }
    if (n < freeSlots) {
      faces[n++] = {71, 700, 0, 0, 80, 6000, 6000};
    }
    *count = n;
  }
};

// Every frame's results and the whole trace of a run.
struct Run {
  std::vector<std::vector<HWTTrackResult>> results;
  std::vector<std::string> trace;
  std::vector<int32_t> frameStatuses;
  std::vector<int32_t> innerStatuses; // of the calls made from callbacks
};

// Eight frames of three faces that come and go, a reset request in the
// middle; the outer frame call rotates through the three frame entries.
inline Run runScene(Call call, From from) {
  TraceCapture capture;
  Run run;
  Reentry reentry;
  reentry.tracker = HWTracker_CreateHandle(4);
  reentry.results = HWTracker_CreateResultHandle();
  reentry.call = call;
  reentry.from = from;
  HWTracker_SetDelayCount(reentry.tracker, 1);
  HWTracker_SetHoldCount(reentry.tracker, 2);
  const HWTCallbacks callbacks = reentry.callbacks();
  for (int32_t frame = 0; frame < 8; ++frame) {
    std::vector<HWTInputFace> faces;
    faces.push_back({1, 9, 0, 0, 100, 1000 + 5 * frame, 1000});
    if (frame % 3 != 2) {
      faces.push_back({2, 9, 0, 10, 120, 2150 + 3 * frame, 1500});
    }
    if (frame >= 3) {
      faces.push_back({3, 5, 0, -20, 90, 3000 - 4 * frame, 800});
    }
    if (frame == 5) {
      HWTracker_ResetTracking(reentry.tracker);
    }
    HWTracker_SetAllDetectResult(
        reentry.tracker, static_cast<int32_t>(faces.size()), faces.data());
    int32_t status;
    switch (frame % 3) {
    case 0:
      status = HWTracker_Execute(reentry.tracker, reentry.results, 0, 0, 0, 0,
                                 &callbacks);
      break;
    case 1:
      status =
          HWTHandle_Execute(reentry.tracker, reentry.results, &callbacks, 0);
      break;
    default:
      status = HWT_ExecuteMain(reentry.tracker, reentry.results, &callbacks, 0);
      break;
    }
    run.frameStatuses.push_back(status);
    int32_t count = 0;
    HWTracker_GetConsistentCount(reentry.results, &count);
    std::vector<HWTTrackResult> records(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      HWTracker_GetConsistentResult(reentry.results, i,
                                    &records[static_cast<size_t>(i)]);
    }
    run.results.push_back(records);
  }
  run.trace = capture.tagged();
  // Once the frames are over, the result handle goes as any other.
  EXPECT_EQ(HWTracker_DeleteResultHandle(reentry.results), HWT_OK);
  HWTracker_DeleteHandle(reentry.tracker);
  run.innerStatuses = reentry.statuses;
  return run;
}

inline bool sameRecords(const std::vector<HWTTrackResult> &a,
                        const std::vector<HWTTrackResult> &b) {
  return a.size() == b.size() &&
         (a.empty() ||
          memcmp(a.data(), b.data(), a.size() * sizeof(HWTTrackResult)) == 0);
}

} // namespace reentry

#endif
