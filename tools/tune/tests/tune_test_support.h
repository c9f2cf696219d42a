// What the search's tests share: hwtracker-tune run without its progress
// bar, and a generated scene with its truth in the scratch directory.
#ifndef HWTRACKER_TOOLS_TUNE_TESTS_TUNE_TEST_SUPPORT_H
#define HWTRACKER_TOOLS_TUNE_TESTS_TUNE_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay_test_support.h"

namespace tune_test {

inline replay_test::ToolRun runTune(const replay_test::ScratchDir &scratch,
                                    std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "--no-progress");
  return replay_test::runTool(scratch, arguments, TUNE_TOOL);
}

struct Scene {
  std::string recording;
  std::string truth;
};

inline Scene generatedScene(const replay_test::ScratchDir &scratch, int seed,
                            int frames) {
  Scene scene{scratch.file("scene" + std::to_string(seed) + ".csv"),
              scratch.file("scene" + std::to_string(seed) + ".gt.txt")};
  const replay_test::ToolRun run = replay_test::runTool(
      scratch,
      {"--generate", scene.recording, "--seed=" + std::to_string(seed),
       "--frames=" + std::to_string(frames), "--write-truth", scene.truth});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return scene;
}

} // namespace tune_test

#endif
