// The pipeline's parts on their own: the score mappings, the filter's
// judgement of a box, scene cuts, and the command line's errors.
#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cascades.h"
#include "clip_builder.h"
#include "crop_filter.h"
#include "scene_cuts.h"
#include "score_mapping.h"
#include "video_options.h"
#include "video_outputs.h"
#include "working_image.h"

namespace {

using video::WeightRange;

TEST(ScoreMapping, WeightsMapLinearlyOntoEachScaleAndClamp) {
  const WeightRange range{0.0, 6.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double weight;
    int32_t detector, supplementary, filter;
  } const cases[] = {
      {-3.0, 0, 0, 520},  {0.0, 0, 0, 520},   {2.0, 3, 333, 680},
      {3.0, 5, 500, 760}, {6.0, 9, 999, 999}, {60.0, 9, 999, 999},
      {nan, 0, 0, 520},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(video::detectorConf(c.weight, range), c.detector) << c.weight;
    EXPECT_EQ(video::supplementaryConf(c.weight, range), c.supplementary)
        << c.weight;
    EXPECT_EQ(video::filterConf(c.weight, range), c.filter) << c.weight;
  }
  // An agreeing face at the bottom of the range keeps a track (above the
  // tracking threshold 500) but cannot start one (not above 640).
  EXPECT_GT(video::filterConf(-1.0, range), 500);
  EXPECT_LE(video::filterConf(-1.0, range), 640);
}

class FilterJudgement : public ::testing::Test {
protected:
  // The astronaut's face, 90 pixels across, in the middle of the frame.
  void SetUp() override {
    clips::Shot shot;
    shot.still = clips::astronaut();
    shot.frames = 1;
    shot.side = 90;
    const clips::Clip clip = clips::buildClip({shot});
    image_ = video::makeWorkingImage(clip.frames[0], 0);
  }
  int32_t answer(video::BoxJudgement judgement, int32_t size, int32_t x,
                 int32_t y) {
    video::FilterSettings settings;
    settings.cascadePath =
        video::findCascade("haarcascades/haarcascade_frontalface_alt2.xml");
    settings.weights = {54.0, 56.5};
    settings.judgement = judgement;
    video::CropFilter filter(settings);
    return filter.answer(image_, HWTInputFace{0, 500, 0, 0, size, x, y});
  }
  video::WorkingImage image_;
};

TEST_F(FilterJudgement, AcceptsTheFaceAndRejectsABoxOverPartOfIt) {
  using video::BoxJudgement;
  // The face's own box, and one a little off: the face.
  EXPECT_GT(answer(BoxJudgement::WholeBox, 90, 160, 120), 500);
  EXPECT_GT(answer(BoxJudgement::WholeBox, 84, 165, 117), 500);
  // A box over the middle of the face, half its size, and one over its
  // side: part of a face, not a face.
  EXPECT_EQ(answer(BoxJudgement::WholeBox, 45, 160, 120), video::kFilterReject);
  EXPECT_EQ(answer(BoxJudgement::WholeBox, 90, 205, 120), video::kFilterReject);
  // Accepting any face in the crop takes the half-size box for a face.
  EXPECT_GT(answer(BoxJudgement::AnyFace, 45, 160, 120), 500);
  // Boxes too small, or outside the image, are rejected.
  EXPECT_EQ(answer(BoxJudgement::WholeBox, 4, 160, 120), video::kFilterReject);
  EXPECT_EQ(answer(BoxJudgement::WholeBox, 90, 1000, 120),
            video::kFilterReject);
  EXPECT_EQ(answer(BoxJudgement::WholeBox, -90, 160, 120),
            video::kFilterReject);
  EXPECT_EQ(answer(BoxJudgement::WholeBox, INT32_MAX, INT32_MIN, 120),
            video::kFilterReject);
  EXPECT_EQ(answer(BoxJudgement::AnyFace, 90, INT32_MAX, INT32_MAX),
            video::kFilterReject);
}

TEST(SceneCuts, DistanceIsSmallWithinAShotAndLargeAcrossACut) {
  clips::Shot pan;
  pan.still = clips::astronaut();
  pan.frames = 3;
  pan.move = {6, 2};
  clips::Shot other = pan;
  other.still = clips::footballer();
  const clips::Clip clip = clips::buildClip({pan, other});
  video::CutDetector cuts(0.22);
  std::vector<bool> found;
  for (const cv::Mat &frame : clip.frames) {
    found.push_back(cuts.isCut(video::makeWorkingImage(frame, 160).histogram));
  }
  EXPECT_EQ(found,
            (std::vector<bool>{false, false, false, true, false, false}));
  EXPECT_EQ(video::histogramDistance(cv::Mat(), cv::Mat()), 0.0);
}

TEST(VideoCommandLine, RejectsBadOptionsByName) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{}, "no input"},
      {{"a.avi", "b.avi"}, "more than one input"},
      {{"a.avi", "--width=12"}, "--width: 12 is below 32"},
      {{"a.avi", "--score-range=3,1"}, "--score-range: HIGH must be above LOW"},
      {{"a.avi", "--score-range=1"}, "--score-range: expected LOW,HIGH"},
      {{"a.avi", "--capacity=36"}, "--capacity: 36 is outside 1..35"},
      {{"a.avi", "--filter-judge=maybe"},
       "--filter-judge: expected box or any"},
      {{"a.avi", "--reset-on-cut=2"}, "--reset-on-cut: expected a distance"},
      {{"a.avi", "--no-filter=1"}, "--no-filter takes no value"},
      {{"a.avi", "--video"}, "--video needs a value"},
      {{"a.avi", "--colour"}, "unknown option --colour"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"hwtracker-video"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(a.data());
    }
    try {
      video::parseVideoOptions(static_cast<int>(argv.size()), argv.data());
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const video::UsageError &error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what();
    }
  }
}

} // namespace

TEST(VideoCommandLine, RecordingsCarryTheTrackerOptionsOfTheRun) {
  const struct {
    std::vector<std::string> args;
    std::string settings;
  } cases[] = {
      {{}, "--capacity=35 --filter=auto"},
      {{"--capacity=10", "--hold-count=0", "--delay-count=1"},
       "--capacity=10 --hold-count=0 --delay-count=1 --filter=auto"},
      {{"--no-filter", "--hold-count=8"},
       "--capacity=35 --hold-count=8 --filter=none"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"hwtracker-video", "a.avi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(a.data());
    }
    const video::VideoOptions options =
        video::parseVideoOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(video::recordedTrackerSettings(options.pipeline), c.settings);
  }
}
