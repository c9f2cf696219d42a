// One point of a search on a 1,000-frame generated scene (the replay, the
// scoring, and both), and a search of 96 points over four such scenes on
// 1, 2, 4, 8 and every core: real time, so that the speed-up shows.
#include <stdint.h>
#include <stdio.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "metrics.h"
#include "replay_session.h"
#include "result_boxes.h"
#include "scene_generator.h"
#include "search.h"
#include "search_space.h"

namespace {

// The truth goes through text: it is written as MOT ground truth into memory and read back by
// readTruth, so the scoring gets the form a truth file would give it, with no file on disk.
tune::ScoredRecording sceneInput(uint64_t seed, int32_t frames) {
  recording::SceneSettings settings;
  settings.seed = seed;
  settings.frames = frames;
  const recording::Scene scene = recording::generateScene(settings);
  char *buffer = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&buffer, &size);
  recording::writeMotGroundTruth(scene.truth, memory);
  // open_memstream brings buffer and size up to date only on a flush or a close, so the stream is
  // closed before either is read. The buffer then belongs to this function, which frees it once
  // the string has its own copy.
  fclose(memory);
  std::istringstream truth(std::string(buffer, size));
  std::free(buffer);
  return {tune::CompactRecording::fromRecording(scene.recording),
          metrics::readTruth(truth, "scene truth")};
}

// Built on the first call and kept for the whole run. The benchmarks call this before their timed
// loops, so generating the scene is never part of a measurement.
const tune::ScoredRecording &thousandFrames() {
  static const tune::ScoredRecording input = sceneInput(1, 1000);
  return input;
}

// An empty search space and an empty point vary nothing, so the settings rest on the tracker's own
// defaults at the largest capacity.
tune::PointSettings defaultPoint() {
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(HWT_MAX_FACES);
  return tune::settingsOf(tune::SearchSpace{}, {}, defaults, HWT_MAX_FACES);
}

void BM_SearchPoint(benchmark::State &state) {
  const tune::ScoredRecording &input = thousandFrames();
  const tune::PointSettings point = defaultPoint();
  HWTRHandle *tracker = HWTracker_CreateHandle(HWT_MAX_FACES);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  // Both handles are made before the loop and passed to each run, so creating and deleting them
  // stays out of the time.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tune::runOne(point, input, tune::RunSettings{}, tracker, results));
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
  // kIsRate divides the total by the measured time: 50 iterations of 1,000 frames in 2 seconds
  // show as 25,000 frames/s.
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * input.recording.frameCount()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchPoint)->Unit(benchmark::kMillisecond);

// The replay alone, its results collected as boxes.
void BM_SearchPointReplay(benchmark::State &state) {
  const tune::ScoredRecording &input = thousandFrames();
  const tune::PointSettings point = defaultPoint();
  HWTRHandle *tracker = HWTracker_CreateHandle(HWT_MAX_FACES);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  session::ReplaySettings settings;
  settings.tuning = point.tuning;
  settings.switchTrace = false;
  for (auto _ : state) {
    // The session, the boxes and the frame source are made anew in each iteration, so every replay
    // starts at the first frame with no boxes collected. Their construction is timed; the two
    // handles are reused.
    session::ReplaySession session(settings, tracker, results);
    session::ResultBoxes boxes(point.statuses);
    tune::CompactFrames frames(input.recording);
    session.run(frames, {&boxes});
    benchmark::DoNotOptimize(boxes.file().rows.data());
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
}
BENCHMARK(BM_SearchPointReplay)->Unit(benchmark::kMillisecond);

// The scoring alone: preparing the sequence and every family of figures.
void BM_SearchPointScore(benchmark::State &state) {
  const tune::ScoredRecording &input = thousandFrames();
  const tune::PointSettings point = defaultPoint();
  session::ReplaySettings settings;
  settings.tuning = point.tuning;
  settings.switchTrace = false;
  // One replay before the loop supplies the boxes, and each iteration then scores those same
  // boxes. No handles are passed in here, unlike in the replay benchmark.
  session::ReplaySession session(settings);
  session::ResultBoxes boxes(point.statuses);
  tune::CompactFrames frames(input.recording);
  session.run(frames, {&boxes});
  for (auto _ : state) {
    const metrics::Sequence sequence = metrics::prepareSequence(
        "scene", input.truth, boxes.file(), 0, metrics::ScoreOptions{});
    benchmark::DoNotOptimize(metrics::scoreSequence(sequence));
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * input.recording.frameCount()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchPointScore)->Unit(benchmark::kMillisecond);

// 96 points x 4 recordings of 1,000 frames: 384 runs.
void BM_SearchThreads(benchmark::State &state) {
  // The library calls this function once or more for each thread count, so the scenes are static
  // and generated only once. Seeds 1 to 4 give the four inputs.
  static const std::vector<tune::ScoredRecording> inputs = [] {
    std::vector<tune::ScoredRecording> scenes;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      scenes.push_back(sceneInput(seed, 1000));
    }
    return scenes;
  }();
  tune::SearchSpace space;
  // 8 hold counts, 4 delay counts and 3 link moves (0.8, 1.0 and 1.2) make 8 x 4 x 3 = 96 points.
  space.ranges = {tune::parseRange("hold-count=0:7"),
                  tune::parseRange("delay-count=0:3"),
                  tune::parseRange("link-move=0.8:1.2:0.2")};
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(HWT_MAX_FACES);
  std::vector<tune::PointSettings> settings;
  for (const tune::Point &point : space.grid(1000)) {
    settings.push_back(tune::settingsOf(space, point, defaults, HWT_MAX_FACES));
  }
  const unsigned threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tune::runSearch(
        settings, inputs, tune::RunSettings{}, HWT_MAX_FACES, threads));
  }
  // Counts points, not runs: an iteration adds 96 although each point is replayed on four
  // recordings. 10 iterations in 20 seconds show as 48 points/s.
  state.counters["points/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * settings.size()),
      benchmark::Counter::kIsRate);
}

// hardware_concurrency may return 0 when the count is unknown, which is taken as 1. Fixed counts
// are used only below the core count, which is then added itself, so none appears twice: 6 cores
// give 1, 2, 4 and 6, and 8 cores give 1, 2, 4 and 8.
void threadCounts(benchmark::internal::Benchmark *benchmark) {
  const int all =
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int threads : {1, 2, 4, 8}) {
    if (threads < all) {
      benchmark->Arg(threads);
    }
  }
  benchmark->Arg(all);
}
// By default the library goes by the CPU time of the calling thread, which leaves out work done on
// other threads. Real time also becomes the base of points/s.
BENCHMARK(BM_SearchThreads)
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
