#include "search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "input_error.h"
#include "replay_session.h"
#include "result_boxes.h"

namespace tune {

metrics::Counts runOne(const PointSettings &setting,
                       const ScoredRecording &input, const RunSettings &run,
                       HWTRHandle *tracker, HWTRResultHandle *results) {
  replay::ReplaySettings replaySettings;
  replaySettings.tuning = setting.tuning;
  replaySettings.filter = run.filter;
  replaySettings.recheckConf = run.recheckConf;
  replaySettings.supplementary = run.supplementary;
  // The trace switch is the process's: the search leaves it off.
  replaySettings.switchTrace = false;
  replay::ReplaySession session(replaySettings, tracker, results);
  replay::ResultBoxes boxes(setting.statuses);
  CompactFrames frames(input.recording);
  session.run(frames, {&boxes});
  const metrics::Sequence sequence = metrics::prepareSequence(
      input.recording.name(), input.truth, boxes.file(), 0, run.scoreOptions);
  return metrics::scoreSequence(sequence).counts;
}

std::vector<SettingScore> runSearch(const std::vector<PointSettings> &settings,
                                    const std::vector<ScoredRecording> &inputs,
                                    const RunSettings &run, int32_t capacity,
                                    unsigned threads,
                                    const Progress &progress) {
  const int64_t recordingCount = static_cast<int64_t>(inputs.size());
  const int64_t total = static_cast<int64_t>(settings.size()) * recordingCount;
  struct RunResult {
    metrics::Counts counts;
    std::string error; // empty when the run was scored
  };
  std::vector<RunResult> results(static_cast<size_t>(total));
  std::atomic<int64_t> nextRun{0};
  std::atomic<int64_t> doneRuns{0};
  std::mutex mutex;
  std::condition_variable finished;

  const unsigned workers = static_cast<unsigned>(
      std::max<int64_t>(1, std::min<int64_t>(threads, total)));
  struct Handles {
    HWTRHandle *tracker = nullptr;
    HWTRResultHandle *results = nullptr;
  };
  std::vector<Handles> handles(workers);
  auto release = [&handles] {
    for (Handles &h : handles) {
      HWTracker_DeleteResultHandle(h.results);
      HWTracker_DeleteHandle(h.tracker);
    }
  };
  for (Handles &h : handles) {
    h.tracker = HWTracker_CreateHandle(capacity);
    h.results = HWTracker_CreateResultHandle();
    if (h.tracker == nullptr || h.results == nullptr) {
      release();
      throw replay::InputError("cannot create a tracker of capacity " +
                               std::to_string(capacity));
    }
  }

  auto work = [&](Handles own) {
    for (;;) {
      const int64_t index = nextRun.fetch_add(1);
      if (index >= total) {
        break;
      }
      RunResult &result = results[static_cast<size_t>(index)];
      try {
        result.counts =
            runOne(settings[static_cast<size_t>(index / recordingCount)],
                   inputs[static_cast<size_t>(index % recordingCount)], run,
                   own.tracker, own.results);
      } catch (const std::exception &error) {
        result.error = error.what();
        if (result.error.empty()) {
          result.error = "failed";
        }
      }
      if (doneRuns.fetch_add(1) + 1 == total) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.notify_all();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back(work, handles[i]);
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (doneRuns.load() < total) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      if (progress) {
        progress(doneRuns.load(), total);
      }
    }
  }
  for (std::thread &thread : pool) {
    thread.join();
  }
  release();

  std::vector<SettingScore> scores(settings.size());
  for (size_t s = 0; s < settings.size(); ++s) {
    SettingScore &score = scores[s];
    score.ok = true;
    for (int64_t r = 0; r < recordingCount; ++r) {
      const RunResult &result =
          results[s * static_cast<size_t>(recordingCount) +
                  static_cast<size_t>(r)];
      if (!result.error.empty()) {
        score.ok = false;
        score.error = result.error;
        break;
      }
      score.counts += result.counts;
    }
  }
  return scores;
}

} // namespace tune
