// Whole frames in a steady state: each frame workload first runs its scene
// until the tracks have settled; an iteration then stores one frame's
// detections and runs the frame. The trace gate is closed unless the name
// says otherwise. The order workloads order a fresh copy of the same list
// in each iteration.
#include "workloads.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "candidate_arrays.h"
#include "candidate_order.h"
#include "frame.h"
#include "geometry.h"
#include "host_platform.h"
#include "hwtracker.h"

namespace hwtbench {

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

class Idle : public Workload {
public:
  const char *setUp() override {
    return tracker_.ready() ? nullptr : "no tracker";
  }
  void iterate() override { sink_ += tracker_.run(nullptr, 0, nullptr); }

private:
  Tracker tracker_{false};
  volatile int32_t sink_ = 0;
};

// Five faces, each drifting back and forth by a few pixels a frame, so that
// every face continues its own track.
class Typical : public Workload {
public:
  explicit Typical(bool tracing) : tracker_(tracing) {}

  const char *setUp() override {
    if (!tracker_.ready()) {
      return "no tracker";
    }
    while (frame_ < kWarmUpFrames) {
      iterate();
    }
    filter_.calls = 0;
    return nullptr;
  }
  void iterate() override {
    const int32_t phase = frame_ % 20;
    const int32_t drift = phase < 10 ? 2 * phase : 2 * (20 - phase);
    for (int32_t k = 0; k < 5; ++k) {
      faces_[k] = face(k, 200 + 350 * k + drift, 400 + (k % 2) * 200 - drift,
                       120 + 10 * k);
    }
    ++frame_;
    tracker_.run(faces_, 5, &callbacks_);
  }
  const char *verdict() const override {
    return tracker_.resultCount() == 5 ? nullptr
                                       : "the five tracks did not last";
  }
  std::vector<Counter> counters() const override {
    return {{"filterCalls", static_cast<double>(filter_.calls)}};
  }

private:
  Tracker tracker_;
  KeepingFilter filter_;
  const HWTCallbacks callbacks_ = filter_.callbacks();
  HWTInputFace faces_[5];
  int32_t frame_ = 0;
};

// Twelve faces that come and go on cycles of 4 to 12 frames, each time in
// a place away from where it vanished, so that every frame starts tracks,
// loses tracks and removes tracks.
class Churn : public Workload {
public:
  const char *setUp() override {
    if (!tracker_.ready()) {
      return "no tracker";
    }
    for (; frame_ < kWarmUpFrames; ++frame_) {
      tracker_.run(faces_, churnFrame(frame_), &callbacks_);
    }
    return nullptr;
  }
  void iterate() override {
    const int32_t count = churnFrame(frame_++);
    tracker_.run(faces_, count, &callbacks_);
    tracks_ += tracker_.resultCount();
  }
  std::vector<Counter> counters() const override {
    return {{"tracks", static_cast<double>(tracks_)}};
  }

private:
  int32_t churnFrame(int32_t frame) {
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
      faces_[count++] = face(s, x, y, 100);
    }
    return count;
  }

  Tracker tracker_{false};
  KeepingFilter filter_;
  const HWTCallbacks callbacks_ = filter_.callbacks();
  HWTInputFace faces_[12];
  int32_t frame_ = 0;
  int64_t tracks_ = 0;
};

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
                    int32_t count, const HWTRHandle *handle) {
  for (int32_t t = 0; t < count; ++t) {
    for (int32_t k = 0; k < count; ++k) {
      if (hwt::checkFaceLink(faces[k], tracks[t], handle->faceLinkTol) != 1) {
        return false;
      }
    }
  }
  return true;
}

// The crowd, or its first faces only: every one of them a candidate of
// every track.
class Crowded : public Workload {
public:
  Crowded(bool jittered, hwt::CandidateOrderFn order, int32_t faces = kCrowd)
      : jittered_(jittered), order_(order), faces_(faces) {}

  const char *setUp() override {
    if (!tracker_.ready() ||
        HWTracker_SetFaceLinkTolerance(tracker_.handle(), kCrowdMoveDist,
                                       0.666666f, 1.5f, 60.0f) != HWT_OK) {
      return "no tracker";
    }
    if (!crowdScenes(jittered_, frames_[0], frames_[1])) {
      return "no jitter with distinct distances";
    }
    if (!everyPairLinks(frames_[0], frames_[1], faces_, tracker_.handle()) ||
        !everyPairLinks(frames_[1], frames_[0], faces_, tracker_.handle())) {
      return "not every face is a candidate of every track";
    }
    // Both orders leave the same state; the literal one would only make
    // the warm-up slow.
    for (; frame_ < kWarmUpFrames; ++frame_) {
      tracker_.runWithOrder(frames_[frame_ % 2], faces_, &callbacks_,
                            &hwt::orderLinkCandidates);
    }
    return nullptr;
  }
  void iterate() override {
    tracker_.runWithOrder(frames_[frame_++ % 2], faces_, &callbacks_, order_);
  }
  const char *verdict() const override {
    return tracker_.resultCount() == faces_ ? nullptr : "the crowd lost tracks";
  }

private:
  const bool jittered_;
  const hwt::CandidateOrderFn order_;
  const int32_t faces_;
  Tracker tracker_{false};
  KeepingFilter filter_;
  const HWTCallbacks callbacks_ = filter_.callbacks();
  HWTInputFace frames_[2][kCrowd];
  int32_t frame_ = 0;
};

using hwt::LinkCandidate;

// Distinct keys in random order.
std::vector<LinkCandidate> distinctKeys(int32_t count) {
  std::vector<LinkCandidate> list;
  for (int32_t p = 0; p < count; ++p) {
    list.push_back({p % 35, p / 35, 3 * p + 1});
  }
  std::shuffle(list.begin(), list.end(), std::mt19937(5));
  return list;
}

// Sixteen key values in random order: long runs of equal keys.
std::vector<LinkCandidate> heavyTies(int32_t count) {
  std::mt19937 random(9);
  std::vector<LinkCandidate> list;
  for (int32_t p = 0; p < count; ++p) {
    list.push_back({p % 35, p / 35, static_cast<int32_t>(random() % 16) * 25});
  }
  return list;
}

// Takes every candidate, keeping a sum so that none is left unread.
class TakeAll final : public hwt::CandidateSink {
public:
  bool take(const LinkCandidate &candidate) override {
    sum_ += static_cast<uint32_t>(candidate.distSq);
    return true;
  }
  uint32_t sum() const { return sum_; }

private:
  uint32_t sum_ = 0;
};

// Each iteration appends the records to a new list, as the association
// does (which carries out the exchange procedure's first round), and orders
// it.
class Order : public Workload {
public:
  Order(std::vector<LinkCandidate> input, hwt::CandidateOrderFn order)
      : input_(std::move(input)), arrays_(input_), order_(order) {}

  const char *setUp() override { return nullptr; }
  void iterate() override {
    arrays_.refill(input_);
    TakeAll all;
    order_(arrays_.list(), all);
    sink_ += all.sum();
  }

private:
  const std::vector<LinkCandidate> input_;
  hwttest::CandidateArrays arrays_;
  const hwt::CandidateOrderFn order_;
  volatile uint32_t sink_ = 0;
};

template <typename T, typename... Arguments>
std::unique_ptr<Workload> make(Arguments... arguments) {
  return std::unique_ptr<Workload>(new T(arguments...));
}

std::vector<NamedWorkload> listWorkloads() {
  std::vector<NamedWorkload> list = {
      {"BM_Idle", [](int32_t) { return make<Idle>(); }, 0, 1},
      {"BM_Typical", [](int32_t) { return make<Typical>(false); }, 0, 20},
      {"BM_TypicalTracing", [](int32_t) { return make<Typical>(true); }, 0, 20},
      {"BM_Churn", [](int32_t) { return make<Churn>(); }, 0, 48},
      {"BM_CrowdedJitter",
       [](int32_t) { return make<Crowded>(true, &hwt::orderLinkCandidates); },
       0, 2},
      {"BM_CrowdedJitterLiteral",
       [](int32_t) {
         return make<Crowded>(true, &hwt::orderLinkCandidatesLiteral);
       },
       0, 2},
      {"BM_CrowdedGrid",
       [](int32_t) { return make<Crowded>(false, &hwt::orderLinkCandidates); },
       0, 2},
      {"BM_CrowdedGridLiteral",
       [](int32_t) {
         return make<Crowded>(false, &hwt::orderLinkCandidatesLiteral);
       },
       0, 2},
  };
  // The cost against the number of faces: N faces following N tracks,
  // every pair a candidate (the jittered crowd's first N faces).
  for (const int32_t faces : {1, 5, 10, 20, 35}) {
    list.push_back({"BM_Faces/" + std::to_string(faces),
                    [](int32_t n) {
                      return make<Crowded>(true, &hwt::orderLinkCandidates, n);
                    },
                    faces, 2});
  }
  struct OrderFamily {
    const char *name;
    std::unique_ptr<Workload> (*make)(int32_t);
  };
  const OrderFamily families[] = {
      {"BM_OrderDistinct",
       [](int32_t n) {
         return make<Order>(distinctKeys(n), &hwt::orderLinkCandidates);
       }},
      {"BM_OrderDistinctLiteral",
       [](int32_t n) {
         return make<Order>(distinctKeys(n), &hwt::orderLinkCandidatesLiteral);
       }},
      {"BM_OrderTies",
       [](int32_t n) {
         return make<Order>(heavyTies(n), &hwt::orderLinkCandidates);
       }},
      {"BM_OrderTiesLiteral",
       [](int32_t n) {
         return make<Order>(heavyTies(n), &hwt::orderLinkCandidatesLiteral);
       }},
  };
  for (const OrderFamily &family : families) {
    for (const int32_t count : {100, 400, 1225}) {
      list.push_back({std::string(family.name) + "/" + std::to_string(count),
                      family.make, count, 1});
    }
  }
  return list;
}

} // namespace

const std::vector<NamedWorkload> &allWorkloads() {
  static const std::vector<NamedWorkload> list = listWorkloads();
  return list;
}

} // namespace hwtbench
