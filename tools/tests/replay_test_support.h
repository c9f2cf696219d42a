// Helpers shared by the replay tool's tests: running the tool, and reading
// its CSV results back.
#ifndef HWTRACKER_TOOLS_TESTS_REPLAY_TEST_SUPPORT_H
#define HWTRACKER_TOOLS_TESTS_REPLAY_TEST_SUPPORT_H

#include <stdint.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hwtracker.h"
#include "recording.h"
#include "result_writers.h"
#include "tool_run_support.h"

namespace replay_test {

using tool_test::readText;
using tool_test::ScratchDir;
using tool_test::ToolRun;
using tool_test::writeText;

// Runs hwtracker-replay (or another tool) with arguments, through the
// emulator in a cross build.
inline ToolRun runTool(const ScratchDir &scratch,
                       const std::vector<std::string> &arguments,
                       const char *tool = REPLAY_TOOL) {
  return tool_test::runTool(scratch, REPLAY_TOOL_RUNNER, tool, arguments);
}

// The results of one frame, in result order.
using FrameResults = std::vector<HWTTrackResult>;

inline HWTTrackResult resultFromFields(const int32_t v[19]) {
  return {v[0],  v[1],  v[2],  v[3],  v[4],  v[5],  v[6],  v[7],  v[8], v[9],
          v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18]};
}

// Parses the tool's CSV results: frame number to that frame's results.
inline std::map<int32_t, FrameResults>
parseCsvResults(const std::string &text) {
  std::map<int32_t, FrameResults> frames;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line); // header
  while (std::getline(lines, line)) {
    std::vector<int64_t> values;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
      values.push_back(std::stoll(field));
    }
    EXPECT_EQ(values.size(), 21u) << line;
    if (values.size() != 21u) {
      continue;
    }
    int32_t record[19];
    for (int i = 0; i < 19; ++i) {
      record[i] = static_cast<int32_t>(values[i + 2]);
    }
    FrameResults &results = frames[static_cast<int32_t>(values[0])];
    EXPECT_EQ(values[1], static_cast<int64_t>(results.size())) << line;
    results.push_back(resultFromFields(record));
  }
  return frames;
}

inline std::vector<int32_t> fieldsOf(const HWTTrackResult &result) {
  int32_t values[recording::kResultFieldCount];
  recording::resultFields(result, values);
  return std::vector<int32_t>(values, values + recording::kResultFieldCount);
}

// Field by field, so that a failure names the field that differs.
inline void expectSameResult(const HWTTrackResult &actual,
                             const HWTTrackResult &expected,
                             const std::string &where) {
  const std::vector<int32_t> a = fieldsOf(actual);
  const std::vector<int32_t> e = fieldsOf(expected);
  for (int i = 0; i < recording::kResultFieldCount; ++i) {
    EXPECT_EQ(a[i], e[i]) << where << ", field "
                          << recording::kResultFieldNames[i];
  }
}

} // namespace replay_test

#endif
