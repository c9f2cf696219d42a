// What a run may do to files: no output overwrites an input or another
// output, a wrong kind of name or an unwritable place is refused before the
// first frame, a failed run leaves the files it would have replaced as they
// were, and a truncated input is reported with a failing status unless a
// partial result is asked for.
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "clip_builder.h"
#include "replay_test_support.h"

namespace {

int run(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OutputSafety : public ::testing::Test {
protected:
  // A 40-frame Motion JPEG clip of the astronaut, and its first half.
  void SetUp() override {
    clips::Shot shot;
    shot.still = clips::astronaut();
    shot.frames = 40;
    shot.move = {1.0, 0.0};
    const clips::Clip clip = clips::buildClip({shot});
    cv::VideoWriter writer(clip_, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           25.0, clip.frames[0].size());
    ASSERT_TRUE(writer.isOpened());
    for (const cv::Mat &frame : clip.frames) {
      writer.write(frame);
    }
    writer.release();
    const std::string bytes = replay_test::readText(clip_);
    replay_test::writeText(half_, bytes.substr(0, bytes.size() / 2));
  }
  // Runs the tool; its error output is kept in message.
  int tool(const std::string &arguments) {
    return run(std::string(VIDEO_TOOL) + " " + arguments +
               " --threads=2 --no-progress --no-summary 2> " + message_);
  }
  std::string message() const { return replay_test::readText(message_); }
  // Files in the scratch folder whose names start with a dot: temporaries.
  int temporaries() const {
    int found = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
      found += entry.path().filename().string()[0] == '.' ? 1 : 0;
    }
    return found;
  }

  replay_test::ScratchDir scratch_;
  std::string dir_ = scratch_.file("");
  std::string clip_ = scratch_.file("clip.avi");
  std::string half_ = scratch_.file("half.avi");
  std::string message_ = scratch_.file("message.txt");
};

TEST_F(OutputSafety, ConflictingOrWrongKindsOfOutputsAreRefusedUntouched) {
  const std::string original = replay_test::readText(clip_);
  const std::string results = scratch_.file("results.csv");
  struct Case {
    std::string arguments;
    const char *says;
  } const cases[] = {
      {clip_ + " --video=" + clip_, "is the same file as the input"},
      {clip_ + " --results=" + results + " --recording=" + dir_ +
           "/./results.csv",
       "is the same file as"},
      {clip_ + " --results=" + results + " --truth=" + results +
           " --video=" + scratch_.file("out.avi"),
       "is the same file as"},
      {clip_ + " --video=" + scratch_.file("t10.png"),
       "expected a video file name"},
      {clip_ + " --contact-sheet=" + scratch_.file("sheet.avi"),
       "expected an image file name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.arguments.find("--truth") != std::string::npos) {
      replay_test::writeText(results, "1,1,10,10,20,20,1\n");
    }
    EXPECT_EQ(tool(c.arguments), 2);
    EXPECT_NE(message().find(c.says), std::string::npos) << message();
    EXPECT_EQ(replay_test::readText(clip_), original);
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("out.avi")));
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("t10.png")));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(OutputSafety,
       AnUnwritableOutputIsReportedBeforeAnyFrameAndNothingAppears) {
  const std::string results = scratch_.file("results.csv");
  const std::string video = scratch_.file("out.avi");
  for (const std::string &bad :
       {" --recording=" + scratch_.file("no/such/folder/run.csv"),
        " --contact-sheet=" + scratch_.file("no/such/folder/sheet.png")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(tool(clip_ + " --results=" + results + " --video=" + video + bad),
              1);
    EXPECT_NE(message().find("no/such/folder"), std::string::npos) << message();
    EXPECT_FALSE(std::filesystem::exists(results));
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_EQ(temporaries(), 0);
  }
}

TEST_F(OutputSafety, ATruncatedInputFailsAndLeavesTheOldOutputsUnlessAllowed) {
  const std::string results = scratch_.file("results.csv");
  const std::string recording = scratch_.file("run.csv");
  replay_test::writeText(results, "old results\n");
  replay_test::writeText(recording, "old recording\n");
  const std::string outputs = " --results=" + results +
                              " --recording=" + recording +
                              " --contact-sheet=" + scratch_.file("sheet.png");
  EXPECT_EQ(tool(half_ + outputs), 1);
  EXPECT_NE(message().find("of the 40 frames the file announces"),
            std::string::npos)
      << message();
  // Only the tool speaks: no decoder or OpenCV lines before it.
  EXPECT_EQ(message().rfind("hwtracker-video: ", 0), 0u) << message();
  EXPECT_EQ(replay_test::readText(results), "old results\n");
  EXPECT_EQ(replay_test::readText(recording), "old recording\n");
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("sheet.png")));
  EXPECT_EQ(temporaries(), 0);

  EXPECT_EQ(tool(half_ + outputs + " --allow-short-input"), 0);
  EXPECT_NE(message().find("--allow-short-input"), std::string::npos);
  EXPECT_NE(replay_test::readText(results), "old results\n");
  EXPECT_NE(replay_test::readText(recording), "old recording\n");
  EXPECT_TRUE(std::filesystem::exists(scratch_.file("sheet.png")));

  // The whole clip: every output in place, nothing said.
  EXPECT_EQ(tool(clip_ + outputs + " --video=" + scratch_.file("out.avi")), 0);
  EXPECT_EQ(message(), "");
  EXPECT_TRUE(std::filesystem::exists(scratch_.file("out.avi")));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(OutputSafety, ANonVideoInputGetsTheToolsErrorOnly) {
  const std::string text = scratch_.file("notes.avi");
  replay_test::writeText(text, "not a video\n");
  EXPECT_EQ(tool(text), 1);
  EXPECT_EQ(message(),
            "\nhwtracker-video: cannot open " + text + " as a video\n");
}

} // namespace
