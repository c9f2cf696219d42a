// The pipeline's parts on their own: the score mappings, the filter's
// judgement of a box, scene cuts, and the command line's errors.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cascades.h"
#include "clip_builder.h"
#include "crop_filter.h"
#include "face_filter.h"
#include "frame_drawing.h"
#include "orientation.h"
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

// The frames (from 1) at which the detector finds a cut, judged as the
// pipeline judges them: each frame with the one after it.
std::vector<int32_t> cutsFound(const std::vector<cv::Mat> &frames,
                               double threshold = 0.22) {
  std::vector<video::FrameLook> histograms;
  for (const cv::Mat &frame : frames) {
    const video::WorkingImage work = video::makeWorkingImage(frame, 160);
    histograms.push_back({work.histogram, work.thumbnail});
  }
  video::CutDetector cuts(threshold);
  std::vector<int32_t> found;
  for (size_t i = 0; i < histograms.size(); ++i) {
    const video::FrameLook next =
        i + 1 < histograms.size() ? histograms[i + 1] : video::FrameLook{};
    if (cuts.isCut(histograms[i], next)) {
      found.push_back(static_cast<int32_t>(i + 1));
    }
  }
  return found;
}

TEST(SceneCuts, DistanceIsSmallWithinAShotAndLargeAcrossACut) {
  clips::Shot pan;
  pan.still = clips::astronaut();
  pan.frames = 3;
  pan.move = {6, 2};
  clips::Shot other = pan;
  other.still = clips::footballer();
  const clips::Clip clip = clips::buildClip({pan, other});
  EXPECT_EQ(cutsFound(clip.frames), (std::vector<int32_t>{4}));
  EXPECT_EQ(video::histogramDistance(cv::Mat(), cv::Mat()), 0.0);
}

// What is a cut and what is not, on clips built from the photographs: real
// cuts between the two faces' shots are found, and nothing is found where
// the shot goes on: a damaged frame (half of it grey, as a decoder leaves
// a frame it could not finish), a card sliding over the face, the face
// turning away (the picture squeezed to an edge and back, mirrored), the
// light fading out and in, and the light dropping to half at once.
TEST(SceneCuts, FiresOnCutsAndOnNoneOfTheChangesWithinAShot) {
  clips::Shot a;
  a.still = clips::astronaut();
  a.frames = 24;
  a.side = 80;
  a.move = {1.5, 0.3};
  clips::Shot b = a;
  b.still = clips::footballer();
  b.frames = 12;
  const std::vector<cv::Mat> shot = clips::buildClip({a}).frames;
  struct Case {
    const char *name;
    std::vector<cv::Mat> frames;
    std::vector<int32_t> cuts;
  };
  std::vector<Case> cases;
  clips::Shot a2 = a;
  a2.frames = 12;
  cases.push_back({"two cuts", clips::buildClip({a2, b, a2}).frames, {13, 25}});
  {
    std::vector<cv::Mat> frames;
    for (const cv::Mat &f : shot) {
      frames.push_back(f.clone());
    }
    cv::Mat damaged = frames[11];
    damaged(cv::Rect(0, damaged.rows / 2, damaged.cols, damaged.rows / 2))
        .setTo(cv::Scalar(0, 128, 0));
    cases.push_back({"damaged frame", frames, {}});
  }
  {
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < shot.size(); ++i) {
      cv::Mat f = shot[i].clone();
      const int edge = static_cast<int>(i) * f.cols / 16 - f.cols / 4;
      cv::rectangle(f, cv::Rect(edge, 0, f.cols / 2, f.rows),
                    cv::Scalar(40, 60, 200), cv::FILLED);
      frames.push_back(f);
    }
    cases.push_back({"card sliding over the face", frames, {}});
  }
  {
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < shot.size(); ++i) {
      const double t = static_cast<double>(i) / (shot.size() - 1);
      const double squeeze = std::max(0.08, std::abs(std::cos(t * CV_PI)));
      cv::Mat f;
      cv::resize(shot[i], f, cv::Size(), squeeze, 1.0, cv::INTER_AREA);
      if (t > 0.5) {
        cv::flip(f, f, 1); // the other side comes round
      }
      cv::Mat canvas(shot[i].size(), shot[i].type(), cv::Scalar(20, 20, 20));
      f.copyTo(canvas(cv::Rect((canvas.cols - f.cols) / 2, 0, f.cols, f.rows)));
      frames.push_back(canvas);
    }
    cases.push_back({"face turning away and back", frames, {}});
  }
  {
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < shot.size(); ++i) {
      const double t = static_cast<double>(i) / (shot.size() - 1);
      const double light = 1.0 - 0.8 * std::sin(t * CV_PI);
      cv::Mat f;
      shot[i].convertTo(f, -1, light, 0.0);
      frames.push_back(f);
    }
    cases.push_back({"light fading out and in", frames, {}});
  }
  {
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < shot.size(); ++i) {
      cv::Mat f;
      shot[i].convertTo(f, -1, i >= 12 ? 0.5 : 1.0, 0.0);
      frames.push_back(f);
    }
    cases.push_back({"light halved at once", frames, {}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cutsFound(c.frames), c.cuts);
  }
}

// A box is dashed only where it is held (no detection continued the track
// this frame): a detected face the filter did not confirm is drawn whole.
TEST(FrameDrawing, OnlyHeldBoxesAreDashed) {
  auto gapsAlongTop = [](int32_t status, int32_t detection) {
    cv::Mat image(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    HWTTrackResult r = {};
    r.TrackID = 3;
    r.Status = status;
    r.nDtFaceID = detection;
    r.Size = 100;
    r.CenterX = 100;
    r.CenterY = 100;
    recording::RecordedFrame input;
    video::TrackedFrame frame;
    frame.number = 1;
    frame.image = &image;
    frame.input = &input;
    frame.results = &r;
    frame.resultCount = 1;
    video::drawTracks(image, frame, 2.0);
    int32_t gaps = 0; // unlit pixels along the box's top edge, inside
    for (int x = 60; x < 140; ++x) {
      const cv::Vec3b p = image.at<cv::Vec3b>(50, x);
      gaps += p[0] == 0 && p[1] == 0 && p[2] == 0 ? 1 : 0;
    }
    return gaps;
  };
  EXPECT_EQ(gapsAlongTop(HWT_STATUS_CONSIST, 0), 0);
  EXPECT_EQ(gapsAlongTop(HWT_STATUS_LOST_SW, 0), 0) << "a detected face";
  EXPECT_GT(gapsAlongTop(HWT_STATUS_LOST_SW, -1), 10) << "held";
  EXPECT_GT(gapsAlongTop(HWT_STATUS_LOST_HW, -1), 10) << "held";
}

TEST(VideoCommandLine, RejectsBadOptionsByName) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{}, "no input"},
      {{"a.avi", "b.avi"}, "more than one input"},
      {{"a.avi", "--width=12"},
       "--width: expected 0 or 32 to 16384, got \"12\""},
      {{"a.avi", "--score-range=3,1"}, "--score-range: LOW must be below HIGH"},
      {{"a.avi", "--score-range=1"}, "--score-range: expected LOW,HIGH"},
      {{"a.avi", "--capacity=36"},
       "--capacity: the capacity is 1 to 35, not 36"},
      {{"a.avi", "--hold-count=-1"},
       "--hold-count -1: the tracker rejected the value"},
      {{"a.avi", "--filter-judge=maybe"},
       "--filter-judge: expected box or any"},
      {{"a.avi", "--reset-on-cut=2"}, "--reset-on-cut: expected a distance"},
      {{"a.avi", "--no-filter=1"}, "--no-filter takes no value"},
      {{"a.avi", "--video"}, "--video needs a value"},
      {{"a.avi", "--colour"}, "unknown option --colour"},
      {{"a.avi", "--filter=maybe"},
       "--filter: expected landmarks, cascade or none"},
      {{"a.avi", "--filter=landmarks", "--filter-judge=box"},
       "--filter-judge: applies to --filter=cascade only"},
      {{"a.avi", "--device-orientation=45"},
       "--device-orientation: expected 0, 90, 180 or 270"},
      {{"a.avi", "--sw-thresholds=600,500"},
       "--sw-thresholds: expected GOOD,SW,TRACKING"},
      {{"a.avi", "--link-tolerance=1,2,x,4"}, "--link-tolerance"},
      {{"a.avi", "-j"}, "--threads needs a value"},
      {{"a.avi", "-j65"}, "--threads: expected at most 64 threads"},
      // The detection input is the tool's own detectors.
      {{"a.avi", "--input-format=mot"}, "unknown option --input-format"},
      {{"a.avi", "--recheck-conf=0"}, "unknown option --recheck-conf"},
      {{"a.avi", "--max-frames=0"},
       "--max-frames: expected 1 or more, got \"0\""},
      {{"a.avi", "--frames=x"}, "--frames: \"x\" is not an integer"},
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

// The landmark check judges a box as a person would: the eyes and mouth
// must lie where the box puts a face. A box over forehead and hair, or
// over the middle of the face, is not a face; the roll comes from the
// eyes, the turn of the device added.
class LandmarkJudgement : public ::testing::Test {
protected:
  void SetUp() override {
    if (!video::landmarksBuiltIn() || video::findLandmarkModel().empty()) {
      GTEST_SKIP() << "built without dlib, or no landmark model";
    }
    clips::Shot shot;
    shot.still = clips::astronaut();
    shot.frames = 1;
    shot.side = 90;
    frame_ = clips::buildClip({shot}).frames[0];
    settings_.kind = video::FilterKind::Landmarks;
    settings_.landmarkModelPath = video::findLandmarkModel();
    settings_.weights = video::kLandmarkScoreRange;
    model_ = video::loadFilterModel(settings_);
  }
  video::FilterVerdict judge(const cv::Mat &frame, int32_t orientation,
                             int32_t size, int32_t x, int32_t y) {
    const video::WorkingImage work = video::makeWorkingImage(frame, 0);
    cv::Mat gray; // the pipeline's: the frame turned upright, in grey
    cv::cvtColor(video::uprightFrame(frame, orientation), gray,
                 cv::COLOR_BGR2GRAY);
    video::FilterImages images;
    images.work = &work;
    images.uprightGray = &gray;
    images.orientation = orientation;
    images.frameSize = frame.size();
    video::FaceFilter filter(settings_, model_);
    return filter.judge(images, HWTInputFace{0, 500, 0, 0, size, x, y});
  }
  cv::Mat frame_;
  video::FilterSettings settings_;
  std::shared_ptr<const video::LandmarkModel> model_;
};

TEST_F(LandmarkJudgement, AcceptsTheFaceOnlyWhereItsFeaturesAre) {
  const video::FilterVerdict face = judge(frame_, 0, 90, 160, 120);
  EXPECT_GT(face.answer, 500);
  EXPECT_TRUE(face.measured);
  EXPECT_TRUE(face.angle <= 10 || face.angle >= 350) << face.angle;
  EXPECT_EQ(face.pose, video::kPoseFrontal);
  // A frontal detector's larger box around the face is still the face.
  EXPECT_GT(judge(frame_, 0, 120, 160, 115).answer, 500);
  // Forehead and hair: the eyes fall in the box's lower part.
  const video::FilterVerdict hair = judge(frame_, 0, 110, 160, 60);
  EXPECT_EQ(hair.answer, video::kFilterReject);
  EXPECT_FALSE(hair.measured);
  // The middle of the face, and its side.
  EXPECT_EQ(judge(frame_, 0, 45, 160, 120).answer, video::kFilterReject);
  EXPECT_EQ(judge(frame_, 0, 90, 215, 120).answer, video::kFilterReject);
}

TEST_F(LandmarkJudgement, RollComesFromTheEyesAndTheDeviceTurn) {
  // Tilted by 20 degrees clockwise on screen.
  cv::Mat tilted;
  cv::warpAffine(frame_, tilted,
                 cv::getRotationMatrix2D(cv::Point2f(160, 120), -20.0, 1.0),
                 frame_.size());
  const video::FilterVerdict roll = judge(tilted, 0, 90, 160, 120);
  ASSERT_GT(roll.answer, 500);
  EXPECT_NEAR(roll.angle, 20, 7);
  // The whole frame turned a quarter clockwise, the device turned to
  // match: the face is found upright and its angle is the turn.
  cv::Mat turned;
  cv::rotate(frame_, turned, cv::ROTATE_90_CLOCKWISE);
  const video::FilterVerdict quarter = judge(turned, 90, 90, 120, 160);
  ASSERT_GT(quarter.answer, 500);
  EXPECT_NEAR(quarter.angle, 90, 7);
  // Without the device's turn the sideways face is not found upright.
  EXPECT_EQ(judge(turned, 0, 90, 120, 160).answer, video::kFilterReject);
}

} // namespace

// The shared spellings, and the older ones still read.
TEST(VideoCommandLine, SharedAndOlderSpellingsReadAlike) {
  auto parse = [](std::vector<std::string> args) {
    args.insert(args.begin(), "hwtracker-video");
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(a.data());
    }
    return video::parseVideoOptions(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(parse({"a.avi", "--max-frames=12"}).pipeline.maxFrames, 12);
  EXPECT_EQ(parse({"a.avi", "--frames=12"}).pipeline.maxFrames, 12);
  EXPECT_EQ(parse({"a.avi", "-j", "3"}).pipeline.workers, 3);
  EXPECT_EQ(parse({"a.avi", "-j3"}).pipeline.workers, 3);
  EXPECT_EQ(parse({"a.avi", "--threads=3"}).pipeline.workers, 3);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_FALSE(parse({"a.avi", "--no-filter"}).pipeline.filter.has_value());
  EXPECT_FALSE(parse({"a.avi", "--filter=none"}).pipeline.filter.has_value());
  EXPECT_EQ(parse({"a.avi", "--filter=cascade"}).pipeline.filter->kind,
            video::FilterKind::Cascade);
  EXPECT_TRUE(parse({"a.avi"}).pipeline.resetOnCut);
  EXPECT_FALSE(parse({"a.avi", "--no-reset-on-cut"}).pipeline.resetOnCut);
  EXPECT_FALSE(parse({"a.avi"}).pipeline.supplementary.has_value());
  EXPECT_TRUE(
      parse({"a.avi", "--supplementary"}).pipeline.supplementary.has_value());
  EXPECT_EQ(*parse({"a.avi", "--min-score=0.5"}).pipeline.hardware.minScore,
            0.5);
}

TEST(VideoCommandLine, RecordingsCarryTheTrackerOptionsOfTheRun) {
  const struct {
    std::vector<std::string> args;
    std::string settings;
  } cases[] = {
      {{},
       video::landmarksBuiltIn()
           ? "--capacity=35 --delay-count=0 --filter=auto" // shown at once
           : "--capacity=35 --filter=auto"},
      {{"--filter=cascade"}, "--capacity=35 --filter=auto"},
      {{"--capacity=10", "--hold-count=0", "--delay-count=1"},
       "--capacity=10 --hold-count=0 --delay-count=1 --filter=auto"},
      {{"--no-filter", "--hold-count=8"},
       "--capacity=35 --hold-count=8 --filter=none"},
      {{"--filter=none", "--device-orientation=90", "--angle-diff=30",
        "--sw-thresholds=690,650,510", "--strict-thresholds=750,710,520",
        "--link-tolerance=1.25,0.5,2,45",
        "--filter-exempt-tolerance=0.5,0.75,1.5,20"},
       "--capacity=35 --device-orientation=90 --angle-diff=30 "
       "--sw-thresholds=690,650,510 --strict-thresholds=750,710,520 "
       "--link-tolerance=1.25,0.5,2,45 "
       "--filter-exempt-tolerance=0.5,0.75,1.5,20 --filter=none"},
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
