/*
 * Spreads the runs of a search over worker threads and gives the scores back in setting order.
 * Runs are numbered setting by setting: run r is setting r / recordingCount on recording r %
 * recordingCount. Each worker takes a number from the shared RunWindow, replays and scores it with
 * its own handles, and stores the result or the error text there. Meanwhile the calling thread
 * waits for the earliest unscored setting, sums its runs and passes the sum on, which lets workers
 * start later settings. However the search ends, the window is stopped first, then the threads are
 * joined, then the handles are deleted.
 */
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
#include "stability_boxes.h"

namespace tune {

// Replays the recording once and gathers boxes for both kinds of figures in that pass. Exceptions
// are left to the caller; in a search the worker turns them into the setting's error.
RunScore runOne(const PointSettings &setting, const ScoredRecording &input,
                const RunSettings &run, HWTRHandle *tracker,
                HWTRResultHandle *results) {
  session::ReplaySettings replaySettings;
  replaySettings.tuning = setting.tuning;
  replaySettings.filter = run.filter;
  replaySettings.recheckConf = run.recheckConf;
  replaySettings.supplementary = run.supplementary;
  // The trace switch is the process's: the search leaves it off.
  replaySettings.switchTrace = false;
  session::ReplaySession session(replaySettings, tracker, results);
  session::ResultBoxes boxes(setting.statuses);
  session::StabilityBoxes shown(setting.statuses, false);
  CompactFrames frames(input.recording);
  // The boxes for the truth are gathered only when they will be scored; the stability figures are
  // needed either way.
  if (run.againstTruth) {
    session.run(frames, {&boxes, &shown});
  } else {
    session.run(frames, {&shown});
  }
  RunScore score;
  score.stability = metrics::trackStability(shown.tracked());
  if (run.againstTruth) {
    const metrics::Sequence sequence = metrics::prepareSequence(
        input.recording.name(), input.truth, boxes.file(), 0, run.scoreOptions);
    score.counts = metrics::scoreSequence(sequence).counts;
  }
  return score;
}

namespace {

// An empty error is the mark of success, so a failed run must carry some text.
struct RunResult {
  RunScore score;
  std::string error; // empty when the run was scored
};

// The runs of the settings not yet scored, in a ring of window settings.
// Workers take runs in order but never of a setting window or more past
// the earliest one not scored; the calling thread scores settings in
// order as their last run ends.
class RunWindow {
public:
  // Needs at least one recording and a window of at least 1, as both are used as divisors. Every
  // slot starts out owing a full set of runs.
  RunWindow(int64_t settingCount, int64_t recordingCount, int64_t window)
      : settingCount_(settingCount), recordingCount_(recordingCount),
        window_(window),
        slots_(static_cast<size_t>(window),
               Slot{std::vector<RunResult>(static_cast<size_t>(recordingCount)),
                    recordingCount}) {}

  // Reads constants only, so it may be called with or without the lock.
  int64_t total() const { return settingCount_ * recordingCount_; }

  // The next run to do, or -1 when there is none or the search stops.
  int64_t take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 3 recordings, a window of 4 and nothing scored, runs 0 to 11 may start; run 12 belongs
    // to setting 4 and waits until setting 0 is scored. The test is repeated after each wake,
    // since another worker may have taken the run meanwhile.
    while (!stopped_ && nextRun_ < total() &&
           nextRun_ / recordingCount_ >= scored_ + window_) {
      space_.wait(lock);
    }
    if (stopped_ || nextRun_ >= total()) {
      return -1;
    }
    return nextRun_++;
  }

  void finish(int64_t run, RunResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The slot still belongs to this run's setting, because take lets no setting a window later
    // start before this one is scored.
    Slot &slot = slotOf(run / recordingCount_);
    slot.runs[static_cast<size_t>(run % recordingCount_)] = std::move(result);
    ++doneRuns_;
    // Runs may end in any order; the one that brings the count to zero wakes the calling thread.
    if (--slot.remaining == 0) {
      ready_.notify_all();
    }
  }

  // Waits for setting's runs (the earliest not scored), calling progress
  // now and then; false when the search stopped first.
  bool wait(int64_t setting, const Progress &progress) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_ && slotOf(setting).remaining > 0) {
      // The time limit lets progress be called even while no setting completes.
      ready_.wait_for(lock, std::chrono::milliseconds(100));
      if (progress) {
        const int64_t done = doneRuns_;
        // Unlocked during the callback, so that a slow one does not hold up the workers. A wake-up
        // missed meanwhile does no harm: the loop tests the count again under the lock before it
        // waits.
        lock.unlock();
        progress(done, total());
        lock.lock();
      }
    }
    return !stopped_;
  }

  // Setting's runs, summed in recording order; its slot then goes to the
  // setting window places later.
  SettingScore score(int64_t setting) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot &slot = slotOf(setting);
    SettingScore score;
    score.ok = true;
    for (const RunResult &result : slot.runs) {
      // The first failing recording in order gives the message, whichever thread failed first.
      // Counts summed before it stay in score, so ok must be checked before they are used.
      if (!result.error.empty()) {
        score.ok = false;
        score.error = result.error;
        break;
      }
      score.counts += result.score.counts;
      score.stability += result.score.stability;
    }
    // Made ready for the next owner before scored_ lets that setting start: with a window of 4,
    // setting 0's slot goes to setting 4. Old results need no clearing, as each is overwritten
    // before the count reaches zero again.
    slot.remaining = recordingCount_;
    ++scored_;
    // All workers are woken, because one scored setting frees as many runs as there are
    // recordings.
    space_.notify_all();
    return score;
  }

  // Runs already taken still finish; take hands out no more, even if some are left.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    space_.notify_all();
    ready_.notify_all();
  }

  int64_t doneRuns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return doneRuns_;
  }

private:
  struct Slot {
    std::vector<RunResult> runs;
    int64_t remaining;
  };
  // The caller must hold mutex_.
  Slot &slotOf(int64_t setting) {
    return slots_[static_cast<size_t>(setting % window_)];
  }

  const int64_t settingCount_;
  const int64_t recordingCount_;
  const int64_t window_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  // Workers wait on space_ for a setting to be scored; the calling thread waits on ready_ for a
  // setting's last run. Both go with mutex_, which guards the slots and the counters below.
  std::condition_variable space_;
  std::condition_variable ready_;
  int64_t nextRun_ = 0;
  int64_t doneRuns_ = 0;
  int64_t scored_ = 0;
  bool stopped_ = false;
};

} // namespace

// The fixed size alone; memory a result holds elsewhere, such as a long error text, is not
// counted.
size_t bytesPerRunInFlight() { return sizeof(RunResult); }

void runSearch(int64_t settingCount, const SettingAt &settingAt,
               const std::vector<ScoredRecording> &inputs,
               const RunSettings &run, int32_t capacity, unsigned threads,
               const Scored &scored, const Progress &progress,
               const ThreadStarter &startThread) {
  const int64_t recordingCount = static_cast<int64_t>(inputs.size());
  const int64_t total = settingCount * recordingCount;
  // Without recordings every setting is ok with empty figures. Returning here also keeps a
  // recording count of zero from the divisions below.
  if (total == 0) {
    for (int64_t s = 0; s < settingCount; ++s) {
      SettingScore score;
      score.ok = true;
      scored(s, score);
    }
    return;
  }
  // No more workers than runs, and at least one: 8 threads for 3 runs give 3, and 0 threads give
  // 1.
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
      // The Joiner that frees the handles later does not exist yet, so they are freed by hand.
      release();
      throw cli::InputError("cannot create a tracker of capacity " +
                            std::to_string(capacity));
    }
  }

  // The ring is never larger than the search: 2 settings on 8 workers need 2 slots, not 32.
  RunWindow window(
      settingCount, recordingCount,
      std::min<int64_t>(settingCount, kSettingsInFlightPerThread * workers));
  auto work = [&](Handles own) {
    for (int64_t index; (index = window.take()) >= 0;) {
      RunResult result;
      // An exception leaving a thread's function would end the process. A setting that settingAt
      // fails to make is reported the same way as a refused one.
      try {
        result.score =
            runOne(settingAt(index / recordingCount),
                   inputs[static_cast<size_t>(index % recordingCount)], run,
                   own.tracker, own.results);
      } catch (const std::exception &error) {
        result.error = error.what();
        if (result.error.empty()) {
          result.error = "failed";
        }
      }
      // Reached after a failure too; otherwise the setting's count would never fall to zero and
      // the calling thread would wait forever.
      window.finish(index, std::move(result));
    }
  };
  std::vector<std::thread> pool;
  // Every thread started is joined on every way out, and the handles
  // freed after them.
  struct Joiner {
    RunWindow &window;
    std::vector<std::thread> &pool;
    const std::function<void()> &release;
    ~Joiner() {
      // Stopping comes before joining, since a worker asleep in take would otherwise never return.
      window.stop();
      for (std::thread &thread : pool) {
        thread.join();
      }
      release();
    }
  };
  const std::function<void()> releaseAll = release;
  // Declared after everything the threads refer to, so it is destroyed, and the threads joined,
  // before any of that goes away.
  Joiner joiner{window, pool, releaseAll};
  for (unsigned i = 0; i < workers; ++i) {
    const Handles own = handles[i];
    try {
      std::function<void()> body = [&work, own] { work(own); };
      pool.push_back(startThread ? startThread(std::move(body))
                                 : std::thread(std::move(body)));
    } catch (const std::exception &error) {
      // Leaving by this exception runs the Joiner, which lets the threads already started finish
      // the runs they hold.
      throw cli::InputError(
          "cannot start search thread " + std::to_string(i + 1) + " of " +
          std::to_string(workers) + " (" + error.what() +
          "): the search stopped; a smaller --threads may start");
    }
  }
  for (int64_t s = 0; s < settingCount; ++s) {
    if (!window.wait(s, progress)) {
      break;
    }
    // The slot is freed before scored is called, and no lock is held during the call, so workers
    // go on while the caller handles the score.
    scored(s, window.score(s));
  }
  // The waits may end without a last call, so the final count is reported here.
  if (progress) {
    progress(window.doneRuns(), total);
  }
}

std::vector<SettingScore> runSearch(const std::vector<PointSettings> &settings,
                                    const std::vector<ScoredRecording> &inputs,
                                    const RunSettings &run, int32_t capacity,
                                    unsigned threads,
                                    const Progress &progress) {
  // Sized beforehand, so each score can be stored by its index.
  std::vector<SettingScore> scores(settings.size());
  runSearch(
      static_cast<int64_t>(settings.size()),
      [&settings](int64_t index) {
        return settings[static_cast<size_t>(index)];
      },
      inputs, run, capacity, threads,
      [&scores](int64_t index, const SettingScore &score) {
        scores[static_cast<size_t>(index)] = score;
      },
      progress);
  return scores;
}

} // namespace tune
