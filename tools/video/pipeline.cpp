/*
 * Runs a video through detection and tracking on several threads and hands the tracked frames to
 * the sinks in frame order. One thread decodes, the workers detect and filter in whatever order
 * they finish, and the calling thread picks up the packets by number, looks for cuts, runs the
 * tracker and feeds the sinks. The threads meet in Exchange: a queue of decoded frames, a map of
 * finished ones and a limit on frames in flight, which bounds memory. An exception on any of them
 * is kept there, stops the others and is rethrown to the caller after the joins.
 */
#include "pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cascades.h"
#include "face_filter.h"
#include <opencv2/imgproc.hpp>

#include "input_error.h"
#include "orientation.h"
#include "replay_session.h"
#include "scene_cuts.h"

namespace video {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A frame on its way through the workers.
struct Packet {
  // Counts from 1 without gaps and is the key under which the tracking loop looks for the packet.
  int32_t number = 0;
  cv::Mat image;
  WorkingImage work;
  cv::Mat uprightGray; // the landmark filter's image
  // The result points into this packet, so it must not outlive it. Packets are passed between
  // threads by unique_ptr, which leaves their address unchanged.
  FilterImages filterImages() const {
    FilterImages images;
    images.work = &work;
    images.uprightGray = &uprightGray;
    images.orientation = orientation;
    images.frameSize = image.size();
    return images;
  }
  int32_t orientation = 0;
  std::vector<HWTInputFace> hardware;
  // Entry i belongs to hardware[i]; the list stays empty when no filter is set.
  std::vector<int32_t> answers; // the filter's, one per hardware face
  std::vector<HWTInputFace> supplementary;
  double decodeSeconds = 0.0;
  double detectSeconds = 0.0;
  double supplementarySeconds = 0.0;
  double filterSeconds = 0.0;
};

// What one worker detects with: cascades are not shared between threads.
struct WorkerTools {
  std::unique_ptr<HardwareDetector> hardware;
  // This and the filter are null when the settings do not ask for them, and detectAhead tests for
  // that.
  std::unique_ptr<SupplementaryDetector> supplementary;
  std::unique_ptr<FaceFilter> filter;
};

// Builds one worker's own detectors and filter. The landmark model is the part that is shared
// between them, as a pointer to const.
WorkerTools makeTools(const PipelineSettings &settings,
                      const std::shared_ptr<const LandmarkModel> &model) {
  WorkerTools tools;
  tools.hardware = std::make_unique<HardwareDetector>(settings.hardware);
  if (settings.supplementary) {
    tools.supplementary =
        std::make_unique<SupplementaryDetector>(*settings.supplementary);
  }
  if (settings.filter) {
    tools.filter = std::make_unique<FaceFilter>(*settings.filter, model);
  }
  return tools;
}

// Does a worker's part for one frame: it detects on the upright picture, turns the faces into
// frame pixels and answers the filter for them. It runs without the lock, because the packet and
// the tools belong to this worker alone and the settings are only read.
void detectAhead(Packet &packet, WorkerTools &tools,
                 const PipelineSettings &settings) {
  Clock::time_point start = Clock::now();
  const int32_t turn = settings.tuning.deviceOrientation.value_or(0);
  packet.orientation = turn;
  const cv::Mat upright = uprightFrame(packet.image, turn);
  const cv::Size frameSize = packet.image.size();
  packet.work = makeWorkingImage(upright, settings.workingWidth);
  packet.hardware =
      tools.hardware->detect(packet.work, settings.tuning.capacity);
  // Converted straight away, so the filter, the tracker and the recording all work in frame
  // pixels.
  for (HWTInputFace &face : packet.hardware) {
    face = uprightToFrame(face, turn, frameSize);
  }
  packet.detectSeconds = secondsSince(start);
  if (tools.supplementary) {
    start = Clock::now();
    packet.supplementary = tools.supplementary->detect(packet.work);
    for (HWTInputFace &face : packet.supplementary) {
      face = uprightToFrame(face, turn, frameSize);
    }
    packet.supplementarySeconds = secondsSince(start);
  }
  if (tools.filter) {
    // The tracker filters most detections; answering them here, ahead,
    // leaves only the held faces to the tracking thread.
    start = Clock::now();
    // The grey picture is made for the landmark filter alone; a one-channel frame is used as it
    // is, without a copy.
    if (settings.filter->kind == FilterKind::Landmarks) {
      if (upright.channels() == 1) {
        packet.uprightGray = upright;
      } else {
        cv::cvtColor(upright, packet.uprightGray, cv::COLOR_BGR2GRAY);
      }
    }
    const FilterImages images = packet.filterImages();
    // Duplicates are marked now and removed after the loop, so that the indices of windows and
    // answers keep matching. Windows before i are compared at the place they may have been moved
    // to, later ones where the detector put them.
    std::vector<bool> duplicate(packet.hardware.size(), false);
    for (size_t i = 0; i < packet.hardware.size(); ++i) {
      HWTInputFace &face = packet.hardware[i];
      FilterVerdict verdict = tools.filter->judge(images, face);
      if (verdict.faceBeside) {
        // The detector's window lies beside a face (over the forehead and
        // hair, say): a camera's detector reports the face, so the window
        // is moved onto it, if the face is no other window's.
        const FilterVerdict moved =
            tools.filter->judge(images, verdict.movedOnto);
        const cv::Rect2d movedBox =
            frameSquare(verdict.movedOnto.Size, verdict.movedOnto.CenterX,
                        verdict.movedOnto.CenterY);
        bool taken = false;
        for (size_t j = 0; j < packet.hardware.size(); ++j) {
          const HWTInputFace &other = packet.hardware[j];
          taken =
              taken || (j != i &&
                        overlap(movedBox, frameSquare(other.Size, other.CenterX,
                                                      other.CenterY)) > 0.5);
        }
        // The window moves only if the filter does not reject the new place as well; otherwise it
        // stays put with its first verdict. A moved window whose face is already taken is marked
        // for removal.
        if (moved.answer != kFilterReject) {
          duplicate[i] = taken;
          // movedOnto replaces the whole record, so the detector's own id and confidence are kept
          // aside and put back.
          const int32_t id = face.FaceID;
          const int32_t conf = face.Conf;
          face = verdict.movedOnto;
          face.FaceID = id;
          face.Conf = conf;
          verdict = moved;
        }
      }
      if (verdict.measured) {
        // The face's own roll and turn, as a camera's detector reports
        // them, so the tracker's angle rules meet real angles.
        face.Angle = verdict.angle;
        face.Pose = verdict.pose;
      }
      packet.answers.push_back(verdict.answer);
    }
    // A moved window that another window already reports is dropped; the
    // rest keep their rank order as FaceID.
    size_t kept = 0;
    // Compacts both lists in place; kept never passes i, so no entry is overwritten before it is
    // read. If the second of three windows is a duplicate, the third moves to slot 1 and gets
    // FaceID 1, and its answer moves with it.
    for (size_t i = 0; i < packet.hardware.size(); ++i) {
      if (!duplicate[i]) {
        packet.hardware[kept] = packet.hardware[i];
        packet.hardware[kept].FaceID = static_cast<int32_t>(kept);
        packet.answers[kept] = packet.answers[i];
        ++kept;
      }
    }
    packet.hardware.resize(kept);
    packet.answers.resize(kept);
    packet.filterSeconds = secondsSince(start);
  }
}

// The state the threads share, under one lock.
struct Exchange {
  // Guards every field below. The decoder, the workers and the tracking loop wait on one condition
  // variable for different things, so changes are announced with notify_all: waking a single
  // thread might pick one that cannot go on.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Packet>> decoded;
  std::map<int32_t, std::unique_ptr<Packet>> ready;
  // Counts frames from decoding until the sinks are done with them, including those a worker is
  // busy with.
  int32_t inFlight = 0;
  int32_t limit = 1;
  // Number of the last frame queued. Together with inputDone it tells the tracking loop which
  // numbers will not come.
  int32_t framesDecoded = 0;
  bool inputDone = false;
  bool stop = false;
  std::exception_ptr failure;

  // Keeps the first error, as later ones may merely follow from it, and stops all threads. The
  // caller must not hold the lock, because the mutex is not recursive.
  void fail(std::exception_ptr error) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failure) {
      failure = error;
    }
    stop = true;
    changed.notify_all();
  }
};

// The one thread that reads the source. It waits for room before each read, so a slow tracker
// holds back decoding instead of letting frames pile up.
void decodeFrames(FrameSource &source, int64_t maxFrames, Exchange &ex) {
  try {
    for (int32_t number = 1;; ++number) {
      {
        std::unique_lock<std::mutex> guard(ex.lock);
        ex.changed.wait(guard,
                        [&] { return ex.stop || ex.inFlight < ex.limit; });
        if (ex.stop) {
          return;
        }
      }
      auto packet = std::make_unique<Packet>();
      const Clock::time_point start = Clock::now();
      // Reading happens outside the lock, so the workers can go on meanwhile. The limit is tested
      // first: with a limit of 100, round 101 reads nothing and reports the end of the input.
      const bool more = (maxFrames <= 0 || number <= maxFrames) &&
                        number < INT32_MAX && source.read(&packet->image);
      packet->decodeSeconds = secondsSince(start);
      std::lock_guard<std::mutex> guard(ex.lock);
      if (!more) {
        ex.inputDone = true;
        ex.changed.notify_all();
        return;
      }
      packet->number = number;
      ex.decoded.push_back(std::move(packet));
      ++ex.inFlight;
      ex.framesDecoded = number;
      ex.changed.notify_all();
    }
  } catch (...) {
    ex.fail(std::current_exception());
  }
}

void detectFrames(WorkerTools &tools, const PipelineSettings &settings,
                  Exchange &ex) {
  try {
    for (;;) {
      std::unique_ptr<Packet> packet;
      {
        std::unique_lock<std::mutex> guard(ex.lock);
        ex.changed.wait(guard, [&] {
          return ex.stop || !ex.decoded.empty() || ex.inputDone;
        });
        // Once the input is done the workers still empty the queue, and leave when nothing is left
        // in it. A stop makes them leave at once, with frames still queued.
        if (ex.stop || ex.decoded.empty()) {
          return;
        }
        packet = std::move(ex.decoded.front());
        ex.decoded.pop_front();
      }
      detectAhead(*packet, tools, settings);
      std::lock_guard<std::mutex> guard(ex.lock);
      const int32_t number = packet->number;
      // Stored by number because workers overtake each other: frame 5 may be ready before frame 4.
      ex.ready[number] = std::move(packet);
      ex.changed.notify_all();
    }
  } catch (...) {
    ex.fail(std::current_exception());
  }
}

// The two callbacks of the live run, on the tracking thread.
class LiveCallbacks {
public:
  LiveCallbacks(FaceFilter *filter, bool supplementary)
      : filter_(filter), supplementary_(supplementary) {}

  // Must be called before each tracker run. Both pointers are borrowed and have to stay valid
  // until that run returns. The held time starts again for each frame, while the count of
  // re-checks runs on over the video.
  void setFrame(const Packet *packet, recording::RecordedFrame *recorded) {
    packet_ = packet;
    recorded_ = recorded;
    heldSeconds_ = 0.0;
  }
  double heldSeconds() const { return heldSeconds_; }
  int64_t heldRechecks() const { return heldRechecks_; }

  // The callbacks carry a pointer to this object, so it must stay in place while they are in use.
  // A null function pointer stands for a callback the settings leave out.
  HWTCallbacks record() {
    HWTCallbacks callbacks = {};
    callbacks.userData = this;
    callbacks.pfnFPFilter =
        filter_ != nullptr ? &LiveCallbacks::filter : nullptr;
    callbacks.pfnSwDetect = supplementary_ ? &LiveCallbacks::detect : nullptr;
    return callbacks;
  }

private:
  // A new detection gets the answer a worker prepared, found by comparing all its fields except
  // the confidence. A held face, or a detection that matches none, is judged here on the tracking
  // thread, and that time is added up so it can be charged to the filter.
  int32_t answerFor(const HWTInputFace &face, int32_t bRecheckHeld) {
    if (bRecheckHeld == 0) {
      for (size_t i = 0; i < packet_->hardware.size(); ++i) {
        const HWTInputFace &d = packet_->hardware[i];
        if (d.FaceID == face.FaceID && d.Pose == face.Pose &&
            d.Angle == face.Angle && d.Size == face.Size &&
            d.CenterX == face.CenterX && d.CenterY == face.CenterY &&
            i < packet_->answers.size()) {
          return packet_->answers[i];
        }
      }
    }
    // A held face: its last box, judged in this frame's image.
    const Clock::time_point start = Clock::now();
    const int32_t answer = filter_->judge(packet_->filterImages(), face).answer;
    heldSeconds_ += secondsSince(start);
    // Held faces are absent from the frame's detections, so each re-check and its answer is
    // recorded separately, in the order the tracker asks.
    if (bRecheckHeld != 0) {
      ++heldRechecks_;
      recording::RecordedFace held;
      held.face = face;
      held.hasFilterConf = true;
      held.filterConf = answer;
      recorded_->heldRechecks.push_back(held);
    }
    return answer;
  }

  // Static so that it fits a plain function pointer; the object comes back through userData. If
  // judging throws, the face is answered as rejected.
  static int32_t filter(int32_t FaceID, int32_t Conf, int32_t Pose,
                        int32_t Angle, int32_t Size, int32_t CenterX,
                        int32_t CenterY, HWTDtResult *out, void *userData,
                        int32_t bRecheckHeld) noexcept {
    auto *self = static_cast<LiveCallbacks *>(userData);
    const HWTInputFace face = {FaceID, Conf,    Pose,   Angle,
                               Size,   CenterX, CenterY};
    int32_t answer = kFilterReject;
    try {
      answer = self->answerFor(face, bRecheckHeld);
    } catch (...) {
      answer = kFilterReject; // nothing may escape into the tracker
    }
    // Answered as the replay's filter answers, so a replay repeats the run.
    session::writeFilterAnswer(face, answer, out);
    return 1;
  }

  static void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) noexcept {
    auto *self = static_cast<LiveCallbacks *>(userData);
    int32_t reported = 0;
    // Hands over the faces found ahead, up to the number of free slots: of five faces with three
    // slots free, the first three are reported. With no free slot the count is 0.
    for (const HWTInputFace &face : self->packet_->supplementary) {
      if (reported >= freeSlots) {
        break;
      }
      faces[reported++] = face;
    }
    *count = reported;
  }

  FaceFilter *filter_;
  bool supplementary_;
  const Packet *packet_ = nullptr;
  recording::RecordedFrame *recorded_ = nullptr;
  double heldSeconds_ = 0.0;
  int64_t heldRechecks_ = 0;
};

// Owns the tracker handle and the result handle. Copying is disabled because two copies would
// delete the same handles.
class Tracker {
public:
  explicit Tracker(const session::TrackerTuning &tuning)
      : handle_(HWTracker_CreateHandle(tuning.capacity)),
        results_(HWTracker_CreateResultHandle()) {
    // A constructor that throws does not get its destructor run, so the handles are released by
    // hand here and again when applying the tuning fails.
    if (handle_ == nullptr || results_ == nullptr) {
      release();
      throw cli::InputError("cannot create a tracker of capacity " +
                            std::to_string(tuning.capacity));
    }
    try {
      session::applyTuning(handle_, tuning);
    } catch (...) {
      release();
      throw;
    }
  }
  ~Tracker() { release(); }
  Tracker(const Tracker &) = delete;
  Tracker &operator=(const Tracker &) = delete;

  HWTRHandle *handle() const { return handle_; }

  // One frame; returns the result count.
  int32_t run(const std::vector<HWTInputFace> &faces,
              const HWTCallbacks &callbacks, HWTTrackResult *out,
              int32_t number) {
    // The steps form a chain: after the first status that is not HWT_OK the remaining ones are
    // skipped, and the status ends up in the exception.
    int32_t status = HWTracker_SetAllDetectResult(
        handle_, static_cast<int32_t>(faces.size()), faces.data());
    if (status == HWT_OK) {
      status = HWTracker_Execute(handle_, results_, 0, 0, 0, 0, &callbacks);
    }
    int32_t count = 0;
    if (status == HWT_OK) {
      status = HWTracker_GetConsistentCount(results_, &count);
      // The count is checked before it is used as a loop bound, since out is expected to have room
      // for HWT_MAX_FACES results and no more.
      if (count < 0 || count > HWT_MAX_FACES) {
        status = HWT_ERR_PARAM;
      }
    }
    for (int32_t i = 0; status == HWT_OK && i < count; ++i) {
      status = HWTracker_GetConsistentResult(results_, i, &out[i]);
    }
    if (status != HWT_OK) {
      throw cli::InputError("frame " + std::to_string(number) +
                            ": the tracker failed with " +
                            std::to_string(status));
    }
    return count;
  }

private:
  void release() {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(handle_);
    results_ = nullptr;
    handle_ = nullptr;
  }
  HWTRHandle *handle_;
  HWTRResultHandle *results_;
};

} // namespace

PipelineReport runPipeline(FrameSource &source,
                           const PipelineSettings &settings,
                           const std::vector<TrackedFrameSink *> &sinks,
                           const ProgressFn &progress,
                           const std::function<bool()> &stopRequested) {
  // The workers are the parallelism; OpenCV's own would only compete.
  cv::setNumThreads(1);
  const Clock::time_point loading = Clock::now();
  // Zero or a negative setting still gives one worker; without any, the tracking loop would wait
  // for packets forever.
  const int32_t workers = std::max<int32_t>(1, settings.workers);
  // Every cascade is loaded before any thread starts, so a missing file
  // is reported as it is.
  std::shared_ptr<const LandmarkModel> model;
  if (settings.filter) {
    model = loadFilterModel(*settings.filter);
  }
  std::vector<WorkerTools> tools;
  for (int32_t i = 0; i < workers; ++i) {
    tools.push_back(makeTools(settings, model));
  }
  // The tracking thread gets a filter of its own, because it judges held faces while the workers
  // are using theirs.
  std::unique_ptr<FaceFilter> heldFilter;
  if (settings.filter) {
    heldFilter = std::make_unique<FaceFilter>(*settings.filter, model);
  }
  Tracker tracker(settings.tuning);
  LiveCallbacks live(heldFilter.get(), settings.supplementary.has_value());
  CutDetector cuts(settings.cutThreshold);

  Exchange ex;
  // Four workers give a limit of 10 and one gives 4. It must be at least 2: a frame stays in
  // flight while the loop waits for the one after it, so with 1 the decoder and the loop would
  // wait for each other.
  ex.limit = 2 * workers + 2; // frames decoded and not yet tracked
  PipelineReport report;
  const Clock::time_point started = Clock::now();
  report.startupSeconds =
      std::chrono::duration<double>(started - loading).count();
  std::vector<std::thread> threads;
  threads.emplace_back(decodeFrames, std::ref(source), settings.maxFrames,
                       std::ref(ex));
  // Each thread keeps a reference into the vector, so it must not grow once the threads run.
  for (WorkerTools &own : tools) {
    threads.emplace_back(detectFrames, std::ref(own), std::cref(settings),
                         std::ref(ex));
  }

  HWTTrackResult results[HWT_MAX_FACES];
  try {
    FrameLook nextLook;
    for (int32_t number = 1;; ++number) {
      std::unique_ptr<Packet> packet;
      {
        std::unique_lock<std::mutex> guard(ex.lock);
        // Waiting for exactly this number puts the frames back in order. If 250 frames were
        // decoded and the input is done, number 251 ends the wait with nothing ready, and the loop
        // stops.
        ex.changed.wait(guard, [&] {
          return ex.failure || ex.ready.count(number) != 0 ||
                 (ex.inputDone && number > ex.framesDecoded);
        });
        if (ex.failure || ex.ready.count(number) == 0) {
          break;
        }
        packet = std::move(ex.ready[number]);
        ex.ready.erase(number);
        // A cut is judged with the frame after it too.
        ex.changed.wait(guard, [&] {
          return ex.failure || ex.ready.count(number + 1) != 0 ||
                 (ex.inputDone && number + 1 > ex.framesDecoded);
        });
        if (ex.failure) {
          break;
        }
        // The next packet stays in the map for its own round; just its look is taken, under the
        // lock. After the last frame an empty look is passed on.
        const auto after = ex.ready.find(number + 1);
        nextLook = after != ex.ready.end()
                       ? FrameLook{after->second->work.histogram,
                                   after->second->work.thumbnail}
                       : FrameLook{};
      }
      // The workers leave their times in the packet and they are added up here, on one thread, so
      // the report needs no lock.
      report.stages.decode += packet->decodeSeconds;
      report.stages.detect += packet->detectSeconds;
      report.stages.supplementary += packet->supplementarySeconds;
      report.stages.filter += packet->filterSeconds;

      recording::RecordedFrame recorded;
      recorded.number = number;
      const bool cut = cuts.isCut(
          FrameLook{packet->work.histogram, packet->work.thumbnail}, nextLook);
      report.cuts += cut ? 1 : 0;
      if (cut && settings.resetOnCut) {
        // Tracks of the last shot would be held, and re-checked, over
        // whatever the new shot shows at their place.
        HWTracker_ResetTracking(tracker.handle());
        recorded.resetRequested = true;
      }
      for (size_t i = 0; i < packet->hardware.size(); ++i) {
        recording::RecordedFace face;
        face.face = packet->hardware[i];
        // Tells an answer of 0 apart from a run without a filter, where the field is also 0.
        face.hasFilterConf = i < packet->answers.size();
        face.filterConf = face.hasFilterConf ? packet->answers[i] : 0;
        recorded.hardware.push_back(face);
      }
      for (const HWTInputFace &face : packet->supplementary) {
        recording::RecordedFace recordedFace;
        recordedFace.face = face;
        recorded.supplementary.push_back(recordedFace);
      }

      // Has to come before the tracker runs: its callbacks read this packet and append the
      // re-checked faces to this record.
      live.setFrame(packet.get(), &recorded);
      const Clock::time_point trackStart = Clock::now();
      const int32_t count =
          tracker.run(packet->hardware, live.record(), results, number);
      // Held faces are judged inside the tracker call, so their time is taken out of it and
      // charged to the filter: 5 ms with 3 ms of judging count as 2 ms tracker and 3 ms filter.
      report.stages.tracker += secondsSince(trackStart) - live.heldSeconds();
      report.stages.filter += live.heldSeconds();

      const Clock::time_point outputStart = Clock::now();
      // Points to the packet and to locals of this loop, which are gone or reused by the next
      // frame, so a sink must copy what it wants to keep.
      TrackedFrame frame;
      frame.number = number;
      frame.image = &packet->image;
      frame.input = &recorded;
      frame.results = results;
      frame.resultCount = count;
      frame.cut = cut;
      frame.cutDistance = cuts.lastDistance();
      for (TrackedFrameSink *sink : sinks) {
        sink->onFrame(frame);
      }
      report.stages.output += secondsSince(outputStart);
      ++report.frames;
      {
        std::lock_guard<std::mutex> guard(ex.lock);
        // Released after the sinks have returned, which lets the decoder read one more frame.
        --ex.inFlight;
        ex.changed.notify_all();
      }
      if (progress) {
        progress(report.frames, secondsSince(started));
      }
      // Asked after the frame has been handed to the sinks, so a stop leaves no frame half done;
      // frames decoded ahead are dropped.
      if (stopRequested && stopRequested()) {
        break;
      }
    }
  } catch (...) {
    // Errors from the tracker, a sink or the progress function are stored rather than thrown on,
    // because destroying a thread that was not joined would terminate the program.
    ex.fail(std::current_exception());
  }
  {
    std::lock_guard<std::mutex> guard(ex.lock);
    // Needed after a normal end too: when the user stops the run, the decoder may be waiting for
    // room and the workers for frames, and the joins would not return.
    ex.stop = true;
    ex.changed.notify_all();
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  // With the threads joined, the shared state can be read without the lock.
  if (ex.failure) {
    std::rethrow_exception(ex.failure);
  }
  report.heldRechecks = live.heldRechecks();
  report.wallSeconds = secondsSince(started);
  return report;
}

} // namespace video
