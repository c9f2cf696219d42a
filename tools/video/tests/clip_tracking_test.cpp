// The pipeline on clips built from still photographs, whose truth is exact:
// one face keeps one identifier through a short occlusion, a scene cut
// with --reset-on-cut starts fresh identifiers, and the shipped filter does
// not let a stale box over part of the next face stay confirmed.
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cascades.h"
#include "clip_builder.h"
#include "face_filter.h"
#include "pipeline.h"
#include "replay_test_support.h"
#include "video_options.h"

namespace {

using clips::Shot;

// Every frame's results, kept.
struct Collected : video::TrackedFrameSink {
  std::vector<std::vector<HWTTrackResult>> results; // index: frame - 1
  std::vector<bool> resets;
  void onFrame(const video::TrackedFrame &frame) override {
    results.emplace_back(frame.results, frame.results + frame.resultCount);
    resets.push_back(frame.input->resetRequested);
  }
};

bool shown(const HWTTrackResult &r) {
  return r.TrackID > 0 &&
         (r.Status == HWT_STATUS_CONSIST || r.Status == HWT_STATUS_LOST_HW ||
          r.Status == HWT_STATUS_LOST_SW);
}

cv::Rect2d boxOf(const HWTTrackResult &r) {
  return {r.CenterX - r.Size / 2.0, r.CenterY - r.Size / 2.0,
          static_cast<double>(r.Size), static_cast<double>(r.Size)};
}

// The identifier of the shown track over the true face (the whole of it:
// overlap 0.5 or more), or 0.
int32_t trackOver(const std::vector<HWTTrackResult> &frame,
                  const cv::Rect2d &face) {
  for (const HWTTrackResult &r : frame) {
    if (shown(r) && video::overlap(boxOf(r), face) >= 0.5) {
      return r.TrackID;
    }
  }
  return 0;
}

Collected track(const clips::Clip &clip, std::vector<std::string> extra) {
  replay_test::ScratchDir scratch;
  const std::string folder = scratch.file("");
  clips::writeFrames(clip, folder);
  std::vector<std::string> args = {"hwtracker-video", folder, "--threads=2"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  const video::VideoOptions options =
      video::parseVideoOptions(static_cast<int>(argv.size()), argv.data());
  video::FrameSource source(folder);
  Collected collected;
  video::runPipeline(source, options.pipeline, {&collected}, nullptr, nullptr);
  EXPECT_EQ(collected.results.size(), clip.frames.size());
  return collected;
}

// Identifiers shown over a true face, by frame.
std::map<int32_t, int32_t> identifiersOverTruth(const clips::Clip &clip,
                                                const Collected &run,
                                                int32_t truthId) {
  std::map<int32_t, int32_t> byFrame;
  for (const video::Box &t : clip.truth) {
    if (t.id == truthId) {
      byFrame[t.frame] = trackOver(run.results[t.frame - 1], t.box);
    }
  }
  return byFrame;
}

TEST(ClipTracking, OneFaceKeepsOneIdentifierThroughAShortOcclusion) {
  Shot shot;
  shot.still = clips::astronaut();
  shot.frames = 40;
  shot.centre = {110, 120};
  shot.side = 64;
  shot.move = {2.5, 0.5};
  shot.zoom = 1.005;
  shot.coverFrom = 18; // three frames behind a card
  shot.coverTo = 20;
  const clips::Clip clip = clips::buildClip({shot});
  const Collected run = track(clip, {});

  const std::map<int32_t, int32_t> ids = identifiersOverTruth(clip, run, 1);
  std::set<int32_t> distinct;
  int32_t firstReported = 0;
  for (const auto &[frame, id] : ids) {
    if (id != 0) {
      distinct.insert(id);
      firstReported = firstReported == 0 ? frame : firstReported;
    }
  }
  ASSERT_EQ(distinct.size(), 1u) << "one face, one identifier";
  EXPECT_LE(firstReported, 8) << "confirmed within the delay";
  // Once reported, the face is reported in every frame: before the card,
  // held behind it (the truth has no face there), and after it.
  for (int32_t frame = firstReported; frame <= 40; ++frame) {
    bool any = false;
    for (const HWTTrackResult &r : run.results[frame - 1]) {
      any = any || (shown(r) && r.TrackID == *distinct.begin());
    }
    EXPECT_TRUE(any) << "frame " << frame;
  }
}

// Two shots of two people, the second face close to where the first was.
std::vector<Shot> twoPeople() {
  Shot first;
  first.still = clips::astronaut();
  first.frames = 25;
  first.centre = {150, 115};
  first.side = 64;
  first.move = {0.5, 0};
  Shot second;
  second.still = clips::footballer();
  second.frames = 25;
  second.centre = {170, 125};
  second.side = 60;
  second.move = {-0.5, 0};
  second.truthId = 2;
  return {first, second};
}

TEST(ClipTracking, ResetOnCutStartsFreshIdentifiers) {
  const clips::Clip clip = clips::buildClip(twoPeople());
  ASSERT_EQ(clip.cutBefore, std::vector<int32_t>{26});

  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset on cut (the default)" : "--no-reset-on-cut");
    const Collected run =
        track(clip, reset ? std::vector<std::string>{}
                          : std::vector<std::string>{"--no-reset-on-cut"});
    for (size_t i = 0; i < run.resets.size(); ++i) {
      EXPECT_EQ(run.resets[i], reset && i + 1 == 26) << "frame " << i + 1;
    }
    std::set<int32_t> before, after;
    for (const auto &[frame, id] : identifiersOverTruth(clip, run, 1)) {
      if (id != 0) {
        before.insert(id);
      }
    }
    for (const auto &[frame, id] : identifiersOverTruth(clip, run, 2)) {
      if (id != 0) {
        after.insert(id);
      }
    }
    ASSERT_EQ(before.size(), 1u);
    ASSERT_FALSE(after.empty()) << "the second face is tracked";
    if (reset) {
      // No identifier of the first shot survives the cut.
      for (size_t frame = 26; frame <= run.results.size(); ++frame) {
        for (const HWTTrackResult &r : run.results[frame - 1]) {
          EXPECT_FALSE(r.TrackID > 0 && before.count(r.TrackID) != 0)
              << "identifier " << r.TrackID << " in frame " << frame;
        }
      }
    } else {
      // Without the reset the first person's identifier goes on with the
      // second person's face: why the reset matters.
      EXPECT_EQ(after.count(*before.begin()), 1u);
    }
  }
}

// The trap: a confirmed track's box, held over the middle of a much larger
// face after a cut that no reset followed. A filter that accepts any face in
// the crop keeps the stale box confirmed, and the real face, overlapping it as
// the younger track, is suppressed every frame. Judging the whole box avoids
// it, with the re-check cascade and with the landmark check alike.
TEST(ClipTracking, StaleBoxOverPartOfTheNextFaceIsRejected) {
  Shot first;
  first.still = clips::footballer();
  first.frames = 20;
  first.centre = {160, 120};
  first.side = 60;
  Shot second;
  second.still = clips::astronaut();
  second.frames = 35;
  second.centre = {160, 120};
  second.side = 110; // too large to continue the old track
  second.truthId = 2;
  const clips::Clip clip = clips::buildClip({first, second});

  std::vector<std::string> judges = {"any", "box"};
  if (video::landmarksBuiltIn()) {
    judges.push_back("landmarks");
  }
  for (const std::string &judge : judges) {
    SCOPED_TRACE("filter: " + judge);
    const Collected run =
        judge == "landmarks"
            ? track(clip, {"--no-reset-on-cut", "--filter=landmarks"})
            : track(clip, {"--no-reset-on-cut", "--filter=cascade",
                           "--filter-judge=" + judge});
    const std::map<int32_t, int32_t> firstFace =
        identifiersOverTruth(clip, run, 1);
    ASSERT_NE(firstFace.at(20), 0) << "the first face is tracked";
    const int32_t oldId = firstFace.at(20);
    int32_t staleFrames = 0;   // the old identifier still shown
    int32_t newFaceFrames = 0; // the new face shown as a track
    for (const auto &[frame, id] : identifiersOverTruth(clip, run, 2)) {
      newFaceFrames += id != 0 ? 1 : 0;
      for (const HWTTrackResult &r : run.results[frame - 1]) {
        staleFrames += shown(r) && r.TrackID == oldId ? 1 : 0;
      }
    }
    if (judge == "any") {
      EXPECT_GE(staleFrames, 30) << "the stale box stays";
      EXPECT_EQ(newFaceFrames, 0) << "the new face is never confirmed";
    } else {
      EXPECT_LE(staleFrames, 6) << "the stale box expires by its hold count";
      EXPECT_GE(newFaceFrames, 25) << "the new face is tracked";
    }
  }
}

// A device held a quarter turn clockwise: every frame turned, the device
// orientation set to match. The faces are searched upright, reported where
// the frame has them, with the face's own angle (about 90 degrees) where
// the landmark check measured it, and tracked as in the upright clip.
TEST(ClipTracking, TurnedClipWithTheDeviceOrientationTracksAsUpright) {
  Shot shot;
  shot.still = clips::astronaut();
  shot.frames = 30;
  shot.centre = {120, 120};
  shot.side = 70;
  shot.move = {2.0, 0.3};
  clips::Clip upright = clips::buildClip({shot});
  clips::Clip turned = upright;
  for (cv::Mat &frame : turned.frames) {
    cv::rotate(frame, frame, cv::ROTATE_90_CLOCKWISE);
  }
  for (video::Box &t : turned.truth) { // (x, y) -> (height - y, x)
    t.box = cv::Rect2d(clips::kHeight - t.box.y - t.box.height, t.box.x,
                       t.box.height, t.box.width);
  }
  const Collected straight = track(upright, {});
  const Collected sideways = track(turned, {"--device-orientation=90"});
  int32_t straightFrames = 0, sidewaysFrames = 0, measured = 0;
  for (const auto &[frame, id] : identifiersOverTruth(upright, straight, 1)) {
    straightFrames += id != 0 ? 1 : 0;
  }
  for (const auto &[frame, id] : identifiersOverTruth(turned, sideways, 1)) {
    sidewaysFrames += id != 0 ? 1 : 0;
  }
  for (const auto &frame : sideways.results) {
    for (const HWTTrackResult &r : frame) {
      if (r.Status == HWT_STATUS_CONSIST && r.Angle != 0) {
        ++measured;
        EXPECT_NEAR(r.Angle, 90, 10);
      }
    }
  }
  EXPECT_GE(straightFrames, 25);
  EXPECT_NEAR(sidewaysFrames, straightFrames, 2);
  if (video::landmarksBuiltIn()) {
    EXPECT_GE(measured, 20) << "angles measured by the landmark check";
  }
  // Without the orientation, the turned face is not found at all.
  const Collected unturned = track(turned, {});
  int32_t unturnedFrames = 0;
  for (const auto &[frame, id] : identifiersOverTruth(turned, unturned, 1)) {
    unturnedFrames += id != 0 ? 1 : 0;
  }
  EXPECT_LE(unturnedFrames, 3);
}

// One person passes in front of another: the footballer's face crosses the
// astronaut's from right to left, covering it for a few frames. Each face
// keeps one identifier while the two are apart, no identifier is shown on
// both faces at once, and the astronaut is tracked again once the passer
// has gone. (Across the crossing itself the library pairs by centre
// distance with no motion: the astronaut's identifier leaves with the
// passer, and no box or filter answer the tool gives can tell them apart.)
TEST(ClipTracking, EachFaceKeepsItsIdentifierWhileApartWhenOnePassesInFront) {
  Shot still;
  still.still = clips::astronaut();
  still.frames = 46;
  still.centre = {110, 120};
  still.side = 64;
  clips::Clip clip = clips::buildClip({still});
  Shot passer;
  passer.still = clips::footballer();
  passer.frames = 1;
  passer.centre = {160, 120};
  passer.side = 64;
  const cv::Mat passerFrame = clips::buildClip({passer}).frames[0];
  const double card = 1.5 * passer.side; // the passer's head and around
  const cv::Rect from(static_cast<int>(160 - card / 2),
                      static_cast<int>(120 - card / 2), static_cast<int>(card),
                      static_cast<int>(card));
  for (size_t i = 6; i < clip.frames.size(); ++i) {
    const double x = 300.0 - 8.0 * static_cast<double>(i - 6); // its centre
    cv::Rect to(static_cast<int>(x - card / 2), from.y, from.width,
                from.height);
    const cv::Rect inside = to & cv::Rect(0, 0, clips::kWidth, clips::kHeight);
    if (inside.area() == 0) {
      continue;
    }
    const cv::Rect source(from.x + inside.x - to.x, from.y, inside.width,
                          inside.height);
    passerFrame(source).copyTo(clip.frames[i](inside));
    clip.truth.push_back({static_cast<int32_t>(i + 1), 2,
                          cv::Rect2d(x - passer.side / 2, 120 - 32, 64, 64)});
  }
  const Collected run = track(clip, {});
  const std::map<int32_t, int32_t> astronaut =
      identifiersOverTruth(clip, run, 1);
  const std::map<int32_t, int32_t> passing = identifiersOverTruth(clip, run, 2);
  std::set<int32_t> before, passerBefore;
  for (int32_t frame = 5; frame <= 24; ++frame) {
    before.insert(astronaut.at(frame));
  }
  for (int32_t frame = 12; frame <= 24; ++frame) {
    passerBefore.insert(passing.at(frame));
  }
  EXPECT_EQ(before.size(), 1u);
  EXPECT_NE(*before.begin(), 0) << "the astronaut is tracked";
  EXPECT_EQ(passerBefore.size(), 1u);
  EXPECT_NE(*passerBefore.begin(), 0) << "the passer is tracked";
  EXPECT_NE(*before.begin(), *passerBefore.begin());
  // Apart (their boxes not overlapping), never one identifier on both.
  for (const auto &[frame, id] : passing) {
    const auto other = astronaut.find(frame);
    const cv::Rect2d passerBox(300.0 - 8.0 * (frame - 7) - 32, 88, 64, 64);
    if (other != astronaut.end() && id != 0 &&
        video::overlap(passerBox, cv::Rect2d(78, 88, 64, 64)) == 0.0) {
      EXPECT_NE(other->second, id) << "frame " << frame;
    }
  }
  int32_t trackedAfter = 0;
  for (int32_t frame = 40; frame <= 46; ++frame) {
    trackedAfter += astronaut.at(frame) != 0 ? 1 : 0;
  }
  EXPECT_GE(trackedAfter, 5) << "the astronaut is tracked again";
}

} // namespace
