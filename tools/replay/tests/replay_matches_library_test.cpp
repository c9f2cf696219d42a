// A replay by the tool gives, frame for frame and field for field, the
// results of the library driven directly through its C interface with the
// same frames, the same tuning and the documented filter rules.
#include <stdint.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_recording.h"
#include "hwtracker.h"
#include "output_file.h"
#include "recording.h"
#include "replay_test_support.h"
#include "scene_generator.h"

namespace {

using recording::RecordedFace;
using recording::RecordedFrame;
using recording::Recording;
using replay_test::FrameResults;

// The filter and detector rules as the tool documents them, written out
// again here rather than taken from the tool.
struct DirectCallbacks {
  // Set anew before each Execute and null where the recording holds nothing for that number. The
  // filter then falls back to rescaling and the detector supplies no faces.
  const RecordedFrame *frame = nullptr;
  bool useRecordedScores = true;
  // Empty means that a recheck hands back the tracker's own Conf. The default 0 is a real answer,
  // not "unset".
  std::optional<int32_t> recheckConf = 0;
  // Top of the scale the rescaling maps from. It must not be 1, since the filter divides by this
  // value less one.
  int32_t swThreshold = 640;

  // Three sources in order of precedence: the recheck answer, the score recorded for the same
  // face, and Conf rescaled. The return value is 1 whatever the confidence, so a weak face shows
  // only in the value written to out.
  static int32_t filter(int32_t FaceID, int32_t Conf, int32_t Pose,
                        int32_t Angle, int32_t Size, int32_t CenterX,
                        int32_t CenterY, HWTDtResult *out, void *userData,
                        int32_t bRecheckHeld) {
    auto *self = static_cast<DirectCallbacks *>(userData);
    // Maps 0..swThreshold-1 onto 0..999, rounding to nearest. With 640, a Conf of 639 gives 999
    // and 320 gives 500 (from 500.28). The later branches may overwrite it.
    int32_t filtered = static_cast<int32_t>(
        std::lround(Conf * 999.0 / (self->swThreshold - 1)));
    if (bRecheckHeld != 0) {
      filtered = self->recheckConf.value_or(Conf);
    } else if (self->useRecordedScores && self->frame != nullptr) {
      // The callback gets no index into the recording, so the face is found again by its ID, pose,
      // angle, size and centre. Conf is not part of the match.
      for (const RecordedFace &r : self->frame->hardware) {
        if (r.face.FaceID == FaceID && r.face.Pose == Pose &&
            r.face.Angle == Angle && r.face.Size == Size &&
            r.face.CenterX == CenterX && r.face.CenterY == CenterY) {
          if (r.hasFilterConf) {
            filtered = r.filterConf;
          }
          // The first match ends the search even when it has no recorded score. The rescaled value
          // then stands, and a later duplicate is not consulted.
          break;
        }
      }
    }
    *out = {FaceID,  filtered, Pose, Angle, Size, CenterX,
            CenterY, 1,        0,    0,     0,    0};
    return 1;
  }

  // Hands over the supplementary faces in recorded order and never writes beyond freeSlots: with
  // three recorded and two slots free, the third is dropped. The count is zeroed first so that the
  // early return reports none.
  static void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                     void *userData) {
    auto *self = static_cast<DirectCallbacks *>(userData);
    *count = 0;
    if (self->frame == nullptr) {
      return;
    }
    for (const RecordedFace &r : self->frame->supplementary) {
      if (*count < freeSlots) {
        faces[(*count)++] = r.face;
      }
    }
  }
};

// An empty optional leaves its setter uncalled, so the library's own default holds; recheckConf is
// the exception, where empty selects passing Conf through. The vectors are indexed without a size
// check: sw and strict need three values, link and exempt four.
struct Tuning {
  int32_t capacity = 35;
  std::optional<int32_t> holdCount, delayCount, orientation, angleDiff;
  std::optional<std::vector<int32_t>> sw, strict;
  std::optional<std::vector<float>> link, exempt;
  bool filter = true;
  bool recordedScores = true;
  bool supplementary = true;
  std::optional<int32_t> recheckConf = 0;
};

// One tracker handle serves the whole recording, with settings applied before the first frame. The
// checks are EXPECTs, which do not return early, so the handles are still deleted at the end after
// a failed one.
std::map<int32_t, FrameResults> replayDirectly(const Recording &recording,
                                               const Tuning &t) {
  HWTRHandle *tracker = HWTracker_CreateHandle(t.capacity);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  EXPECT_NE(tracker, nullptr);
  EXPECT_NE(results, nullptr);
  if (t.holdCount) {
    EXPECT_EQ(HWTracker_SetHoldCount(tracker, *t.holdCount), HWT_OK);
  }
  if (t.delayCount) {
    EXPECT_EQ(HWTracker_SetDelayCount(tracker, *t.delayCount), HWT_OK);
  }
  if (t.orientation) {
    EXPECT_EQ(HWTracker_SetDeviceOrientation(tracker, *t.orientation), HWT_OK);
  }
  if (t.angleDiff) {
    EXPECT_EQ(HWTracker_SetAngleDiffForStrictThresholds(tracker, *t.angleDiff),
              HWT_OK);
  }
  DirectCallbacks callbacks;
  if (t.sw) {
    const std::vector<int32_t> &v = *t.sw;
    EXPECT_EQ(HWTracker_SetSwThresholds(tracker, v[0], v[1], v[2]), HWT_OK);
    callbacks.swThreshold = v[1];
  }
  if (t.strict) {
    const std::vector<int32_t> &v = *t.strict;
    EXPECT_EQ(HWTracker_SetStrictSwThresholds(tracker, v[0], v[1], v[2]),
              HWT_OK);
  }
  if (t.link) {
    const std::vector<float> &v = *t.link;
    EXPECT_EQ(HWTracker_SetFaceLinkTolerance(tracker, v[0], v[1], v[2], v[3]),
              HWT_OK);
  }
  if (t.exempt) {
    const std::vector<float> &v = *t.exempt;
    EXPECT_EQ(HWTracker_SetFilterExemptFaceLinkTolerance(tracker, v[0], v[1],
                                                         v[2], v[3]),
              HWT_OK);
  }
  callbacks.useRecordedScores = t.recordedScores;
  callbacks.recheckConf = t.recheckConf;
  // Built once, but it points at callbacks, so changing callbacks.frame inside the loop is enough
  // to show both functions the current frame. A null entry stands for a callback that is switched
  // off.
  const HWTCallbacks record = {
      &callbacks, t.filter ? &DirectCallbacks::filter : nullptr,
      t.supplementary ? &DirectCallbacks::detect : nullptr};

  std::map<int32_t, FrameResults> all;
  // Steps through frame numbers rather than stored frames, so a gap in the recording still runs
  // Execute, with a count of 0.
  for (int32_t n = recording.firstFrame; n <= recording.lastFrame; ++n) {
    callbacks.frame = recording::findFrame(recording, n);
    const RecordedFrame *in = callbacks.frame;
    const int32_t count =
        in == nullptr ? 0 : static_cast<int32_t>(in->hardware.size());
    // Orientation and reset go in ahead of this frame's faces and Execute, so that they already
    // apply to the frame that carries them.
    if (in != nullptr && in->hasOrientation) {
      HWTracker_SetDeviceOrientation(tracker, in->orientation);
    }
    if (in != nullptr && in->resetRequested) {
      HWTracker_ResetTracking(tracker);
    }
    // One face at a time, where the tool stores the frame in one call.
    EXPECT_EQ(HWTracker_SetDetectCount(tracker, count), HWT_OK);
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(HWTracker_SetDetectResult(tracker, i, &in->hardware[i].face),
                HWT_OK);
    }
    EXPECT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &record), HWT_OK);
    int32_t resultCount = 0;
    EXPECT_EQ(HWTracker_GetConsistentCount(results, &resultCount), HWT_OK);
    // Creates the entry even when there are no results, so the map covers the full range of frame
    // numbers. The resize must precede the loop, which writes through pointers to the elements.
    FrameResults &frame = all[n];
    frame.resize(static_cast<size_t>(resultCount));
    for (int32_t i = 0; i < resultCount; ++i) {
      EXPECT_EQ(HWTracker_GetConsistentResult(results, i, &frame[i]), HWT_OK);
    }
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
  return all;
}

// A generated scene in which every third hardware face lacks a recorded
// filter confidence, so that the stand-in filter answers for it.
Recording sceneWithSomeScoresMissing() {
  recording::SceneSettings settings;
  settings.seed = 11;
  settings.frames = 220;
  Recording recording = recording::generateScene(settings).recording;
  // Runs on across frames instead of restarting. With two faces in each frame, the first to lose
  // its score is the first face of the second frame.
  int counter = 0;
  for (RecordedFrame &frame : recording.frames) {
    for (RecordedFace &face : frame.hardware) {
      if (++counter % 3 == 0) {
        face.hasFilterConf = false;
      }
    }
  }
  return recording;
}

// The same settings stated twice, as tool options and as Tuning for the direct run. Change both
// together, or the comparison fails for a reason that lies in the test.
struct Configuration {
  const char *name;
  std::vector<std::string> arguments;
  Tuning tuning;
};

std::vector<Configuration> configurations() {
  std::vector<Configuration> list;
  // With no options given, this also holds the tool's defaults to those in Tuning, such as
  // capacity 35 and recheck confidence 0.
  list.push_back({"defaults", {}, Tuning{}});

  Tuning tuned;
  tuned.capacity = 7;
  tuned.holdCount = 2;
  tuned.delayCount = 1;
  tuned.orientation = 30;
  tuned.angleDiff = 40;
  tuned.sw = std::vector<int32_t>{700, 600, 450};
  tuned.strict = std::vector<int32_t>{760, 720, 520};
  tuned.link = std::vector<float>{1.3f, 0.6f, 1.7f, 45.0f};
  tuned.exempt = std::vector<float>{0.5f, 0.5f, 2.0f, 10.0f};
  // Counterpart of --recheck-conf=keep: without a value the filter returns the Conf it was given.
  tuned.recheckConf.reset();
  list.push_back(
      {"every setter",
       {"--capacity=7", "--hold-count=2", "--delay-count=1",
        "--device-orientation=30", "--angle-diff=40",
        "--sw-thresholds=700,600,450", "--strict-thresholds=760,720,520",
        "--link-tolerance=1.3,0.6,1.7,45",
        "--filter-exempt-tolerance=0.5,0.5,2,10", "--recheck-conf=keep"},
       tuned});

  Tuning standIn;
  standIn.recordedScores = false;
  standIn.supplementary = false;
  standIn.recheckConf = 520;
  list.push_back(
      {"stand-in filter only, no supplementary detector",
       {"--filter=rescale", "--no-supplementary", "--recheck-conf=520"},
       standIn});

  Tuning noFilter;
  noFilter.filter = false;
  list.push_back({"no filter", {"--filter=none"}, noFilter});
  return list;
}

TEST(Replay, GivesTheResultsOfTheLibraryDrivenDirectly) {
  const Recording recording = sceneWithSomeScoresMissing();
  replay_test::ScratchDir scratch;
  const std::string recordingPath = scratch.file("scene.csv");
  {
    // The block destroys the OutputFile after its commit and before the tool opens the recording.
    // The direct run uses the recording in memory, so a value lost in writing or reading the CSV
    // can show up as a difference too.
    cli::OutputFile file(recordingPath);
    recording::writeCsvRecording(recording, file.stream());
    file.commit();
  }
  for (const Configuration &c : configurations()) {
    SCOPED_TRACE(c.name);
    const std::string resultsPath = scratch.file("results.csv");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(),
                     {"--format=csv", "--output=" + resultsPath, "--no-summary",
                      recordingPath});
    const replay_test::ToolRun run = replay_test::runTool(scratch, arguments);
    // Has to stop the test: the results path is shared by the configurations, so after a failed
    // run the file read next could be the previous configuration's.
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::map<int32_t, FrameResults> fromTool =
        replay_test::parseCsvResults(replay_test::readText(resultsPath));
    const std::map<int32_t, FrameResults> direct =
        replayDirectly(recording, c.tuning);
    for (const auto &frame : fromTool) {
      EXPECT_EQ(direct.count(frame.first), 1u)
          << "the tool wrote frame " << frame.first;
    }
    size_t compared = 0;
    for (const auto &frame : direct) {
      // A frame absent from the tool's output becomes an empty entry here, which passes only if
      // the direct run also found nothing in it.
      const FrameResults &replayed = fromTool[frame.first];
      // Stops on a mismatch because the loop below indexes both vectors with the same i.
      ASSERT_EQ(replayed.size(), frame.second.size())
          << "frame " << frame.first;
      for (size_t i = 0; i < replayed.size(); ++i) {
        replay_test::expectSameResult(replayed[i], frame.second[i],
                                      "frame " + std::to_string(frame.first) +
                                          " result " + std::to_string(i));
        ++compared;
      }
    }
    // Guards against a pass in which hardly anything was compared, as two empty outputs would
    // agree. The count starts afresh for each configuration.
    EXPECT_GT(compared, 200u);
  }
}

} // namespace
