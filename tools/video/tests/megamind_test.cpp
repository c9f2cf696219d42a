// The whole tool on a real clip: the outputs can be read back, replaying
// the recording it wrote gives exactly its results, and the faces boxed by
// hand in a few frames are tracked.
#include <stdint.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "cascades.h"
#include "replay_test_support.h"
#include "stability.h"
#include "text_fields.h"

namespace {

int run(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ShownBox {
  int32_t frame, trackId;
  cv::Rect2d box;
};

// The shown tracks of a results CSV (CONSIST, LOST_HW, LOST_SW).
std::vector<ShownBox> shownTracks(const std::string &path) {
  std::istringstream lines(replay_test::readText(path));
  std::vector<ShownBox> boxes;
  std::string line;
  std::getline(lines, line); // header
  while (std::getline(lines, line)) {
    std::vector<int32_t> v;
    for (std::string_view field : recording::splitFields(line)) {
      int32_t value = 0;
      EXPECT_EQ(recording::parseInt32(field, &value), "") << line;
      v.push_back(value);
    }
    if (v.size() != 21) {
      ADD_FAILURE() << line;
      continue;
    }
    const int32_t status = v[11];
    if (v[5] > 0 && status >= HWT_STATUS_CONSIST &&
        status <= HWT_STATUS_LOST_SW) {
      const double size = v[17];
      boxes.push_back(
          {v[0], v[5],
           cv::Rect2d(v[18] - size / 2, v[19] - size / 2, size, size)});
    }
  }
  return boxes;
}

TEST(Megamind,
     ReplayOfTheRecordingGivesTheLiveResultsAndHandBoxedFacesAreTracked) {
  replay_test::ScratchDir scratch;
  const std::string results = scratch.file("live.csv");
  const std::string recording = scratch.file("recording.csv");
  const std::string annotated = scratch.file("annotated.avi");
  const std::string sheet = scratch.file("sheet.png");
  const std::string summary = scratch.file("summary.txt");
  ASSERT_EQ(run(std::string(VIDEO_TOOL) + " " + MEGAMIND_VIDEO +
                " --width=240 --threads=2 --reset-on-cut --no-progress" +
                " --capacity=10 --hold-count=8 --delay-count=1" +
                " --results=" + results + " --recording=" + recording +
                " --video=" + annotated + " --contact-sheet=" + sheet +
                " --truth=" + MEGAMIND_TRUTH + " > " + summary),
            0);

  // Held faces were re-checked, and their answers recorded; so were the
  // tracker settings, which the replay below takes from the recording.
  EXPECT_NE(replay_test::readText(recording).find(",held,"), std::string::npos);
  EXPECT_NE(replay_test::readText(recording).find(
                "\n# tracker: --capacity=10 --hold-count=8 --delay-count=1 "
                "--filter=auto\n"),
            std::string::npos);
  const std::string replayed = scratch.file("replayed.csv");
  ASSERT_EQ(run(std::string(REPLAY_TOOL) + " " + recording +
                " --no-summary --output=" + replayed),
            0);
  const std::string live = replay_test::readText(results);
  EXPECT_GT(live.size(), 10000u);
  EXPECT_TRUE(replay_test::readText(replayed) == live)
      << "the replay differs from the live run";

  // Without the held answers (--filter=rescale answers every face with the
  // stand-in), the replay is not the live run: the recording is what
  // makes it exact.
  const std::string standIn = scratch.file("stand-in.csv");
  ASSERT_EQ(run(std::string(REPLAY_TOOL) + " " + recording +
                " --no-summary --filter=rescale --output=" + standIn),
            0);
  EXPECT_FALSE(replay_test::readText(standIn) == live);

  // Nor is a replay without the recorded settings: the run's were not the
  // replay's defaults.
  std::string unset = replay_test::readText(recording);
  const size_t settings = unset.find("# tracker:");
  ASSERT_NE(settings, std::string::npos);
  unset.erase(settings, unset.find('\n', settings) + 1 - settings);
  const std::string unsetPath = scratch.file("without-settings.csv");
  replay_test::writeText(unsetPath, unset);
  const std::string defaults = scratch.file("defaults.csv");
  ASSERT_EQ(run(std::string(REPLAY_TOOL) + " " + unsetPath +
                " --no-summary --output=" + defaults),
            0);
  EXPECT_FALSE(replay_test::readText(defaults) == live);
  EXPECT_EQ(unset.find("# tracker:"), std::string::npos);

  const std::vector<ShownBox> shown = shownTracks(results);
  for (const video::Box &truth : video::readTruth(MEGAMIND_TRUTH)) {
    bool covered = false;
    for (const ShownBox &b : shown) {
      covered = covered || (b.frame == truth.frame &&
                            video::overlap(b.box, truth.box) >= 0.5);
    }
    EXPECT_TRUE(covered) << "hand-boxed face in frame " << truth.frame;
  }

  cv::VideoCapture video(annotated);
  ASSERT_TRUE(video.isOpened());
  cv::Mat frame;
  int frames = 0;
  while (video.read(frame)) {
    EXPECT_EQ(frame.size(), cv::Size(720, 528));
    ++frames;
  }
  EXPECT_EQ(frames, 270);
  // 18 sampled frames, 6 a row: 3 rows of tiles 240 wide, raw above tracked.
  const cv::Mat picture = cv::imread(sheet);
  EXPECT_EQ(picture.cols, 6 * (240 + 4) + 4);
  EXPECT_EQ(picture.rows, 3 * (2 * 176 + 4) + 4);

  const std::string printed = replay_test::readText(summary);
  for (const char *part :
       {"time per stage", "frames 270 in", "dropouts", "identities",
        "against the truth: 4 boxes of 2 faces"}) {
    EXPECT_NE(printed.find(part), std::string::npos) << part << "\n" << printed;
  }
}

TEST(Megamind, BadInputIsReportedWithoutOutputFiles) {
  replay_test::ScratchDir scratch;
  const std::string results = scratch.file("results.csv");
  EXPECT_EQ(run(std::string(VIDEO_TOOL) + " " + scratch.file("missing.avi") +
                " --results=" + results + " 2>/dev/null"),
            1);
  EXPECT_EQ(run(std::string(VIDEO_TOOL) + " " + MEGAMIND_VIDEO +
                " --cascade=" + scratch.file("none.xml") + " 2>/dev/null"),
            1);
  EXPECT_EQ(run(std::string(VIDEO_TOOL) + " --width=7 x.avi 2>/dev/null"), 2);
  EXPECT_FALSE(std::ifstream(results).good());

  // A folder whose images are not all of one size.
  const std::string folder = scratch.file("frames");
  ASSERT_EQ(run("mkdir " + folder), 0);
  cv::imwrite(folder + "/a.png", cv::Mat(40, 60, CV_8UC3, cv::Scalar(9, 9, 9)));
  cv::imwrite(folder + "/b.png", cv::Mat(40, 61, CV_8UC3, cv::Scalar(9, 9, 9)));
  const std::string message = scratch.file("message.txt");
  EXPECT_EQ(run(std::string(VIDEO_TOOL) + " " + folder +
                " --results=" + results + " --no-progress 2> " + message),
            1);
  EXPECT_NE(replay_test::readText(message).find(
                "a frame of 61x40 after frames of 60x40"),
            std::string::npos)
      << replay_test::readText(message);
  EXPECT_FALSE(std::ifstream(results).good());
}

} // namespace
