// Cost of scoring: per frame for the public pedestrian sequence and for
// generated face sequences (35 faces at once; and many short-lived
// identities), split into preparing the frames and each metric family,
// and the assignment alone at the sizes the scorers meet.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "assignment.h"
#include "families.h"
#include "metrics.h"

namespace {

struct Pair {
  metrics::BoxFile truth;
  metrics::BoxFile results;
  int32_t frames = 0;
};

// faces move at once through frames; each lives `lifetime` frames before
// another takes its place. The results follow each face with a few pixels
// of jitter, miss 5% of its boxes, take a new id now and then, and add one
// false box per frame.
Pair generatedFaces(int32_t faces, int32_t frames, int32_t lifetime,
                    uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Pair pair;
  pair.frames = frames;
  pair.truth.path = "truth";
  pair.results.path = "results";
  struct Face {
    int32_t truthId, resultId, born;
    double x, y, dx, dy, size;
  };
  std::vector<Face> live;
  int32_t nextTruth = 1;
  int32_t nextResult = 1;
  auto spawn = [&](int32_t frame) {
    return Face{nextTruth++,
                nextResult++,
                frame,
                unit(random) * 1800.0,
                unit(random) * 1000.0,
                unit(random) * 6.0 - 3.0,
                unit(random) * 6.0 - 3.0,
                60.0 + unit(random) * 60.0};
  };
  for (int32_t i = 0; i < faces; ++i) {
    live.push_back(spawn(1 - static_cast<int32_t>(unit(random) * lifetime)));
  }
  for (int32_t frame = 1; frame <= frames; ++frame) {
    for (Face &f : live) {
      if (frame - f.born >= lifetime) {
        f = spawn(frame);
      }
      f.x += f.dx;
      f.y += f.dy;
      pair.truth.rows.push_back(
          {frame, f.truthId, {f.x, f.y, f.size, f.size}, 0});
      if (unit(random) < 0.05) {
        continue;
      }
      if (unit(random) < 0.01) {
        f.resultId = nextResult++;
      }
      pair.results.rows.push_back(
          {frame,
           f.resultId,
           {f.x + unit(random) * 6.0 - 3.0, f.y + unit(random) * 6.0 - 3.0,
            f.size, f.size},
           0});
    }
    pair.results.rows.push_back(
        {frame,
         -frame, // a false box, never seen again
         {unit(random) * 1800.0, unit(random) * 1000.0, 80.0, 80.0},
         0});
  }
  pair.truth.lastFrame = frames;
  pair.results.lastFrame = frames;
  return pair;
}

bool tudCampusPresent() {
  struct stat info;
  return stat(METRICS_EVAL_DIR "/TUD-Campus/gt.txt", &info) == 0;
}

const Pair &tudCampus() {
  static const Pair pair = [] {
    Pair p;
    p.truth = metrics::readTruthFile(METRICS_EVAL_DIR "/TUD-Campus/gt.txt");
    p.results =
        metrics::readResultsFile(METRICS_EVAL_DIR "/TUD-Campus/res.txt");
    p.frames = 71;
    return p;
  }();
  return pair;
}

const Pair &thirtyFiveFaces() {
  static const Pair pair = generatedFaces(35, 1000, 1000000, 1);
  return pair;
}

// 35 at once, each for 40 frames: 900 truth ids, some 1,200 result ids
// and 1,000 one-frame false ones.
const Pair &manyIdentities() {
  static const Pair pair = generatedFaces(35, 1000, 40, 2);
  return pair;
}

void perFrame(benchmark::State &state, int32_t frames) {
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

void scoreWhole(benchmark::State &state, const Pair &pair) {
  for (auto _ : state) {
    const metrics::Sequence sequence = metrics::prepareSequence(
        "s", pair.truth, pair.results, pair.frames, metrics::ScoreOptions());
    benchmark::DoNotOptimize(metrics::scoreSequence(sequence));
  }
  perFrame(state, pair.frames);
}

// Registered by main only when the evaluation fixtures are present.
void BM_ScoreTudCampus(benchmark::State &state) {
  scoreWhole(state, tudCampus());
}

void BM_ReadTudCampus(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        metrics::readTruthFile(METRICS_EVAL_DIR "/TUD-Campus/gt.txt"));
    benchmark::DoNotOptimize(
        metrics::readResultsFile(METRICS_EVAL_DIR "/TUD-Campus/res.txt"));
  }
  perFrame(state, 71);
}

void BM_Score35Faces(benchmark::State &state) {
  scoreWhole(state, thirtyFiveFaces());
}
BENCHMARK(BM_Score35Faces)->Unit(benchmark::kMillisecond);

void BM_ScoreManyIdentities(benchmark::State &state) {
  scoreWhole(state, manyIdentities());
}
BENCHMARK(BM_ScoreManyIdentities)->Unit(benchmark::kMillisecond);

// Where the time of the 35-face sequence goes.
enum class Step { Prepare, Clear, Identity, Hota };

void BM_35FacesStep(benchmark::State &state) {
  const Pair &pair = thirtyFiveFaces();
  const metrics::Sequence sequence = metrics::prepareSequence(
      "s", pair.truth, pair.results, pair.frames, metrics::ScoreOptions());
  const metrics::IdPairs pairs = metrics::findIdPairs(sequence);
  metrics::AssignmentWorkspace workspace;
  const Step step = static_cast<Step>(state.range(0));
  for (auto _ : state) {
    switch (step) {
    case Step::Prepare:
      benchmark::DoNotOptimize(metrics::prepareSequence(
          "s", pair.truth, pair.results, pair.frames, metrics::ScoreOptions()));
      break;
    case Step::Clear:
      benchmark::DoNotOptimize(
          metrics::scoreClear(sequence, nullptr, &workspace));
      break;
    case Step::Identity:
      benchmark::DoNotOptimize(
          metrics::scoreIdentity(sequence, pairs, &workspace));
      break;
    case Step::Hota:
      benchmark::DoNotOptimize(metrics::scoreHota(sequence, pairs, &workspace));
      break;
    }
  }
  perFrame(state, pair.frames);
}
BENCHMARK(BM_35FacesStep)
    ->ArgName("prepare0_clear1_identity2_hota3")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

// One assignment of an n x n matrix of IoU-like scores, as the scorers
// solve one per frame.
void BM_Assignment(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> cost(static_cast<size_t>(n) * n);
  for (double &c : cost) {
    c = unit(random) < 0.9 ? 0.0 : -unit(random); // sparse overlaps
  }
  metrics::AssignmentWorkspace workspace;
  std::vector<int32_t> columnForRow;
  for (auto _ : state) {
    metrics::solveAssignment(cost.data(), n, n, &columnForRow, &workspace);
    benchmark::DoNotOptimize(columnForRow.data());
  }
}
BENCHMARK(BM_Assignment)->Arg(35)->Arg(300);

} // namespace

int main(int argc, char **argv) {
  if (tudCampusPresent()) {
    benchmark::RegisterBenchmark("BM_ScoreTudCampus", BM_ScoreTudCampus);
    benchmark::RegisterBenchmark("BM_ReadTudCampus", BM_ReadTudCampus);
  } else {
    std::fprintf(stderr,
                 "No evaluation fixtures in %s: the TUD-Campus "
                 "benchmarks are left out.\n",
                 METRICS_EVAL_DIR);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
