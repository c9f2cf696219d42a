// Whole frames in a steady state: each benchmark first runs its scene until
// the tracks have settled, then times one frame per iteration (storing the
// frame's detections and running the frame). The trace gate is closed
// unless the name says otherwise.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame.h"
#include "geometry.h"
#include "host_platform.h"
#include "hwtracker.h"

namespace {

constexpr int32_t kWarmUpFrames = 40;

// A tracker and its result handle, created with the trace switched on or
// off; a trace that is on goes to a sink that drops every line.
class Tracker {
public:
  explicit Tracker(bool tracing) {
    // The module mask is read when a handle is created.
    property_set("persist.camera.imglib.logsMod", tracing ? "1" : "0");
    handle_ = HWTracker_CreateHandle(HWT_MAX_FACES);
    results_ = HWTracker_CreateResultHandle();
    corvix_dbg_set_sink(tracing ? &discardLine : nullptr, nullptr);
    corvix_dbg_set_enabled(tracing ? 1 : 0);
  }
  ~Tracker() {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(handle_);
    corvix_dbg_set_enabled(0);
    corvix_dbg_set_sink(nullptr, nullptr);
    property_set("persist.camera.imglib.logsMod", nullptr);
  }
  Tracker(const Tracker &) = delete;
  Tracker &operator=(const Tracker &) = delete;

  bool ready() const { return handle_ != nullptr && results_ != nullptr; }
  HWTRHandle *handle() { return handle_; }

  // One frame through the exported entry.
  int32_t run(const HWTInputFace *faces, int32_t count,
              const HWTCallbacks *callbacks) {
    HWTracker_SetAllDetectResult(handle_, count, faces);
    return HWTracker_Execute(handle_, results_, 0, 0, 0, 0, callbacks);
  }

  // One frame through the frame itself, with the given candidate order.
  int32_t runWithOrder(const HWTInputFace *faces, int32_t count,
                       const HWTCallbacks *callbacks,
                       hwt::CandidateOrderFn order) {
    HWTracker_SetAllDetectResult(handle_, count, faces);
    return hwt::executeFrame(handle_, results_, callbacks, order);
  }

  int32_t resultCount() const {
    int32_t count = 0;
    HWTracker_GetConsistentCount(results_, &count);
    return count;
  }

private:
  static void discardLine(void *, int32_t, int32_t, const char *, int32_t,
                          const char *) {}

  HWTRHandle *handle_;
  HWTRResultHandle *results_;
};

// A false-positive filter that keeps every face with a confident score,
// counting its calls.
struct KeepingFilter {
  int64_t calls = 0;

  HWTCallbacks callbacks() { return {this, &filter, nullptr}; }

  static int32_t filter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
                        int32_t size, int32_t centerX, int32_t centerY,
                        HWTDtResult *out, void *userData, int32_t) {
    ++static_cast<KeepingFilter *>(userData)->calls;
    out->FaceID = faceId;
    out->Conf = 900;
    out->Pose = pose;
    out->Angle = angle;
    out->Size = size;
    out->CenterX = centerX;
    out->CenterY = centerY;
    out->IsHWResult = 1;
    return 1;
  }
};

HWTInputFace face(int32_t id, int32_t x, int32_t y, int32_t size) {
  return {id, 9, 0, 0, size, x, y};
}

void BM_Idle(benchmark::State &state) {
  Tracker tracker(false);
  if (!tracker.ready()) {
    state.SkipWithError("no tracker");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker.run(nullptr, 0, nullptr));
  }
}
BENCHMARK(BM_Idle);

// Five faces, each drifting back and forth by a few pixels a frame, so that
// every face continues its own track.
void typicalFrame(int32_t frame, HWTInputFace *faces) {
  const int32_t phase = frame % 20;
  const int32_t drift = phase < 10 ? 2 * phase : 2 * (20 - phase);
  for (int32_t k = 0; k < 5; ++k) {
    faces[k] = face(k, 200 + 350 * k + drift, 400 + (k % 2) * 200 - drift,
                    120 + 10 * k);
  }
}

void typicalScene(benchmark::State &state, bool tracing) {
  Tracker tracker(tracing);
  KeepingFilter filter;
  const HWTCallbacks callbacks = filter.callbacks();
  HWTInputFace faces[5];
  if (!tracker.ready()) {
    state.SkipWithError("no tracker");
    return;
  }
  int32_t frame = 0;
  for (; frame < kWarmUpFrames; ++frame) {
    typicalFrame(frame, faces);
    tracker.run(faces, 5, &callbacks);
  }
  filter.calls = 0;
  for (auto _ : state) {
    typicalFrame(frame++, faces);
    benchmark::DoNotOptimize(tracker.run(faces, 5, &callbacks));
  }
  if (tracker.resultCount() != 5) {
    state.SkipWithError("the five tracks did not last");
  }
  state.counters["filterCalls"] = benchmark::Counter(
      static_cast<double>(filter.calls), benchmark::Counter::kAvgIterations);
}

void BM_Typical(benchmark::State &state) { typicalScene(state, false); }
BENCHMARK(BM_Typical);

void BM_TypicalTracing(benchmark::State &state) { typicalScene(state, true); }
BENCHMARK(BM_TypicalTracing);

// Twelve faces that come and go on cycles of 4 to 12 frames, each time in
// a place away from where it vanished, so that every frame starts tracks,
// loses tracks and removes tracks.
int32_t churnFrame(int32_t frame, HWTInputFace *faces) {
  int32_t count = 0;
  for (int32_t s = 0; s < 12; ++s) {
    const int32_t period = 4 + 4 * (s % 3);
    const int32_t t = frame + s;
    if (t % period >= period / 2) {
      continue;
    }
    const int32_t appearance = t / period;
    const int32_t x = 150 + 320 * (s % 6) + 160 * (appearance % 2);
    const int32_t y = 150 + 400 * (s / 6);
    faces[count++] = face(s, x, y, 100);
  }
  return count;
}

void BM_Churn(benchmark::State &state) {
  Tracker tracker(false);
  KeepingFilter filter;
  const HWTCallbacks callbacks = filter.callbacks();
  HWTInputFace faces[12];
  if (!tracker.ready()) {
    state.SkipWithError("no tracker");
    return;
  }
  int32_t frame = 0;
  for (; frame < kWarmUpFrames; ++frame) {
    tracker.run(faces, churnFrame(frame, faces), &callbacks);
  }
  int64_t tracks = 0;
  for (auto _ : state) {
    const int32_t count = churnFrame(frame++, faces);
    benchmark::DoNotOptimize(tracker.run(faces, count, &callbacks));
    tracks += tracker.resultCount();
  }
  state.counters["tracks"] = benchmark::Counter(
      static_cast<double>(tracks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Churn);

// Thirty-five faces of size 80 on a 7 x 5 grid with 150 pixels between
// centres: no two squares overlap, so duplicate suppression keeps every
// track, while a move tolerance of 20 sizes (1,600 pixels) makes every face
// a candidate of every track: 1,225 candidates a frame.
constexpr int32_t kCrowd = 35;
constexpr int32_t kGridStep = 150;
constexpr int32_t kCrowdFaceSize = 80;
constexpr float kCrowdMoveDist = 20.0f;

struct Offsets {
  int32_t dx[kCrowd];
  int32_t dy[kCrowd];
};

void crowdFrame(const Offsets &offsets, HWTInputFace *faces) {
  for (int32_t k = 0; k < kCrowd; ++k) {
    faces[k] = face(k, 200 + kGridStep * (k % 7) + offsets.dx[k],
                    200 + kGridStep * (k / 7) + offsets.dy[k], kCrowdFaceSize);
  }
}

int32_t squaredDistance(const HWTInputFace &a, const HWTInputFace &b) {
  const int32_t dx = a.CenterX - b.CenterX;
  const int32_t dy = a.CenterY - b.CenterY;
  return dx * dx + dy * dy;
}

// The squared distances between the faces of one frame and the tracks
// that the other frame left, as the association forms them.
std::vector<int32_t> crowdKeys(const HWTInputFace *faces,
                               const HWTInputFace *tracks, int32_t upTo) {
  std::vector<int32_t> keys;
  for (int32_t t = 0; t < upTo; ++t) {
    for (int32_t k = 0; k < upTo; ++k) {
      keys.push_back(squaredDistance(faces[k], tracks[t]));
    }
  }
  return keys;
}

bool allDistinct(std::vector<int32_t> keys) {
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Two frames that alternate. Grid: the faces stay on the exact grid, so
// squared distances repeat many times. Jittered: each face moves by up to
// 30 pixels between the two, the offsets picked face by face so that all
// 1,225 squared distances of a frame are distinct (both frames see the
// same set). Returns false if the jittered frames do not manage that.
bool crowdScenes(bool jittered, HWTInputFace *even, HWTInputFace *odd) {
  Offsets a = {};
  Offsets b = {};
  crowdFrame(a, even);
  crowdFrame(b, odd);
  if (!jittered) {
    return true;
  }
  std::mt19937 random(1);
  std::uniform_int_distribution<int32_t> jitter(-30, 30);
  for (int32_t k = 0; k < kCrowd; ++k) {
    for (int32_t attempt = 0; attempt < 1000; ++attempt) {
      a.dx[k] = jitter(random);
      a.dy[k] = jitter(random);
      b.dx[k] = jitter(random);
      b.dy[k] = jitter(random);
      crowdFrame(a, even);
      crowdFrame(b, odd);
      if (allDistinct(crowdKeys(odd, even, k + 1))) {
        break;
      }
    }
  }
  return allDistinct(crowdKeys(odd, even, kCrowd)) &&
         allDistinct(crowdKeys(even, odd, kCrowd));
}

// Whether every face of one frame passes the link test against every
// track that the other frame left, under the handle's tolerance.
bool everyPairLinks(const HWTInputFace *faces, const HWTInputFace *tracks,
                    const HWTRHandle *handle) {
  for (int32_t t = 0; t < kCrowd; ++t) {
    for (int32_t k = 0; k < kCrowd; ++k) {
      if (hwt::checkFaceLink(faces[k], tracks[t], handle->faceLinkTol) != 1) {
        return false;
      }
    }
  }
  return true;
}

void crowdedScene(benchmark::State &state, bool jittered,
                  hwt::CandidateOrderFn order) {
  Tracker tracker(false);
  KeepingFilter filter;
  const HWTCallbacks callbacks = filter.callbacks();
  HWTInputFace frames[2][kCrowd];
  if (!tracker.ready() ||
      HWTracker_SetFaceLinkTolerance(tracker.handle(), kCrowdMoveDist,
                                     0.666666f, 1.5f, 60.0f) != HWT_OK) {
    state.SkipWithError("no tracker");
    return;
  }
  if (!crowdScenes(jittered, frames[0], frames[1])) {
    state.SkipWithError("no jitter with distinct distances");
    return;
  }
  if (!everyPairLinks(frames[0], frames[1], tracker.handle()) ||
      !everyPairLinks(frames[1], frames[0], tracker.handle())) {
    state.SkipWithError("not every face is a candidate of every track");
    return;
  }
  int32_t frame = 0;
  for (; frame < kWarmUpFrames; ++frame) {
    tracker.runWithOrder(frames[frame % 2], kCrowd, &callbacks, order);
  }
  for (auto _ : state) {
    tracker.runWithOrder(frames[frame++ % 2], kCrowd, &callbacks, order);
    if (tracker.resultCount() != kCrowd) {
      state.SkipWithError("the crowd lost tracks");
      break;
    }
  }
}

void BM_CrowdedJitter(benchmark::State &state) {
  crowdedScene(state, true, hwt::orderLinkCandidates);
}
BENCHMARK(BM_CrowdedJitter);

void BM_CrowdedJitterLiteral(benchmark::State &state) {
  crowdedScene(state, true, hwt::orderLinkCandidatesLiteral);
}
BENCHMARK(BM_CrowdedJitterLiteral);

void BM_CrowdedGrid(benchmark::State &state) {
  crowdedScene(state, false, hwt::orderLinkCandidates);
}
BENCHMARK(BM_CrowdedGrid);

void BM_CrowdedGridLiteral(benchmark::State &state) {
  crowdedScene(state, false, hwt::orderLinkCandidatesLiteral);
}
BENCHMARK(BM_CrowdedGridLiteral);

} // namespace
