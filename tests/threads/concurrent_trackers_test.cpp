// Several trackers on several threads, each with its own handles and its
// own scene, while other threads create and delete handles and the logging
// properties change: every tracker's results equal a single-threaded run of
// its scene. Built with ThreadSanitizer as well, where any data race fails
// the test.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_platform.h"
#include "hwtracker.h"

namespace {

constexpr int kTrackerThreads = 4;
constexpr int kChurnThreads = 2;
constexpr int32_t kFrames = 240;

// Small deterministic generator, one per scene.
class Lcg {
public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  int32_t below(int32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int32_t>((state_ >> 8) % static_cast<uint32_t>(bound));
  }

private:
  uint32_t state_;
};

// Keeps faces whose x lies in the left part of a 200-wide band.
int32_t bandFilter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
                   int32_t size, int32_t centerX, int32_t centerY,
                   HWTDtResult *out, void *, int32_t bRecheckHeld) {
  const int32_t conf = (centerX % 200 < 150) ? 800 - bRecheckHeld * 50 : 300;
  *out = {faceId, conf, pose, angle, size, centerX, centerY, 1, -1, -1, -1, -1};
  return 1;
}

// Reports one face of its own, far from the scene, every third frame.
void sometimesDetect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) {
  int32_t &frame = *static_cast<int32_t *>(userData);
  *count = 0;
  if (freeSlots > 0 && frame % 3 == 0) {
    faces[0] = {80, 700, 0, 0, 90, 9000 + frame, 9000};
    *count = 1;
  }
}

using Transcript = std::vector<HWTTrackResult>; // every result of every frame

// One tracker's scene: up to eight faces that wander, appear and vanish,
// with its own parameters.
Transcript runScene(uint32_t seed) {
  HWTRHandle *tracker = HWTracker_CreateHandle(8);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  Transcript transcript;
  if (tracker == nullptr || results == nullptr) {
    ADD_FAILURE() << "handles not created";
    return transcript;
  }
  Lcg random(seed);
  HWTracker_SetDelayCount(tracker, static_cast<int32_t>(seed % 3));
  HWTracker_SetHoldCount(tracker, 1 + static_cast<int32_t>(seed % 4));
  int32_t frame = 0;
  const HWTCallbacks callbacks = {&frame, bandFilter, sometimesDetect};
  HWTInputFace faces[8];
  int32_t x[8], y[8];
  for (int i = 0; i < 8; ++i) {
    x[i] = 300 + 500 * i + random.below(100);
    y[i] = 400 + random.below(2000);
  }
  for (frame = 0; frame < kFrames; ++frame) {
    int32_t count = 0;
    for (int i = 0; i < 8; ++i) {
      x[i] += random.below(21) - 10;
      y[i] += random.below(21) - 10;
      if (random.below(6) != 0) {
        faces[count++] = {i, 9, 0, random.below(40) - 20, 100, x[i], y[i]};
      }
    }
    if (random.below(50) == 0) {
      HWTracker_ResetTracking(tracker);
    }
    HWTracker_SetAllDetectResult(tracker, count, faces);
    EXPECT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
              HWT_OK);
    int32_t n = 0;
    HWTracker_GetConsistentCount(results, &n);
    for (int32_t i = 0; i < n; ++i) {
      HWTTrackResult r;
      HWTracker_GetConsistentResult(results, i, &r);
      transcript.push_back(r);
    }
    HWTTrackResult separator;
    memset(&separator, 0xff, sizeof separator);
    transcript.push_back(separator);
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
  return transcript;
}

bool sameTranscript(const Transcript &a, const Transcript &b) {
  return a.size() == b.size() &&
         memcmp(a.data(), b.data(), a.size() * sizeof(HWTTrackResult)) == 0;
}

std::atomic<int64_t> g_traceLines{0};

void countLine(void *, int32_t, int32_t, const char *, int32_t, const char *) {
  g_traceLines.fetch_add(1, std::memory_order_relaxed);
}

TEST(ConcurrentTrackers, ResultsEqualASingleThreadedRunWhileHandlesComeAndGo) {
  corvix_dbg_set_sink(countLine, nullptr);
  corvix_dbg_set_enabled(1);
  property_set("persist.camera.imglib.logsMod", "1");

  std::vector<Transcript> expected;
  for (int t = 0; t < kTrackerThreads; ++t) {
    expected.push_back(runScene(1000u + 77u * static_cast<uint32_t>(t)));
    ASSERT_GT(expected.back().size(), static_cast<size_t>(kFrames));
  }

  std::atomic<bool> stop{false};
  std::atomic<int> churned{0};
  std::vector<std::thread> background;
  // Handles created and deleted anywhere, each creation reading the
  // properties and writing the two logging globals.
  for (int c = 0; c < kChurnThreads; ++c) {
    background.emplace_back([&stop, &churned, c] {
      int32_t capacity = 1 + c;
      while (!stop.load(std::memory_order_relaxed)) {
        HWTRHandle *handle = HWTracker_CreateHandle(capacity);
        HWTRResultHandle *results = HWTracker_CreateResultHandle();
        const HWTInputFace face = {1, 9, 0, 0, 100, 500, 500};
        HWTracker_SetAllDetectResult(handle, 1, &face);
        HWTracker_Execute(handle, results, 0, 0, 0, 0, nullptr);
        HWTracker_DeleteResultHandle(results);
        HWTracker_DeleteHandle(handle);
        capacity = capacity % HWT_MAX_FACES + 1;
        churned.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  // The mask switches the trace on and off for everyone; the level moves.
  background.emplace_back([&stop] {
    int32_t round = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      property_set("persist.camera.imglib.logsMod", round % 2 ? "2" : "1");
      property_set("persist.camera.imglib.logs", round % 3 ? "4" : "2");
      ++round;
      std::this_thread::yield();
    }
  });

  std::vector<Transcript> actual(kTrackerThreads);
  std::vector<std::thread> trackers;
  for (int t = 0; t < kTrackerThreads; ++t) {
    trackers.emplace_back([&actual, t] {
      actual[static_cast<size_t>(t)] =
          runScene(1000u + 77u * static_cast<uint32_t>(t));
    });
  }
  for (std::thread &thread : trackers) {
    thread.join();
  }
  // However fast the trackers were, the churn ran alongside them.
  while (churned.load(std::memory_order_relaxed) < 2 * kChurnThreads) {
    std::this_thread::yield();
  }
  stop.store(true, std::memory_order_relaxed);
  for (std::thread &thread : background) {
    thread.join();
  }

  for (int t = 0; t < kTrackerThreads; ++t) {
    EXPECT_TRUE(sameTranscript(actual[static_cast<size_t>(t)],
                               expected[static_cast<size_t>(t)]))
        << "tracker " << t;
  }
  EXPECT_GT(g_traceLines.load(), 0);
  corvix_dbg_set_enabled(0);
  corvix_dbg_set_sink(nullptr, nullptr);
  property_set("persist.camera.imglib.logsMod", nullptr);
  property_set("persist.camera.imglib.logs", nullptr);
}

} // namespace
