// Helpers shared by the replay tool's tests: a scratch directory, running
// the tool, and reading its CSV results back.
#ifndef HWTRACKER_TOOLS_TESTS_REPLAY_TEST_SUPPORT_H
#define HWTRACKER_TOOLS_TESTS_REPLAY_TEST_SUPPORT_H

#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hwtracker.h"
#include "recording.h"
#include "result_writers.h"

namespace replay_test {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hwtreplay.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot create a scratch directory";
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string &name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::string path_;
};

inline void writeText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs hwtracker-replay (or another tool) with arguments (each quoted for
// the shell), through the emulator in a cross build.
inline ToolRun runTool(const ScratchDir &scratch,
                       const std::vector<std::string> &arguments,
                       const char *tool = REPLAY_TOOL) {
  std::string command = std::string(REPLAY_TOOL_RUNNER) + " '" + tool + "'";
  for (const std::string &argument : arguments) {
    command += " '" + argument + "'";
  }
  const std::string outPath = scratch.file("tool.stdout");
  const std::string errPath = scratch.file("tool.stderr");
  command += " >'" + outPath + "' 2>'" + errPath + "'";
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readText(outPath);
  run.err = readText(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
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
  int32_t values[replay::kResultFieldCount];
  replay::resultFields(result, values);
  return std::vector<int32_t>(values, values + replay::kResultFieldCount);
}

// Field by field, so that a failure names the field that differs.
inline void expectSameResult(const HWTTrackResult &actual,
                             const HWTTrackResult &expected,
                             const std::string &where) {
  const std::vector<int32_t> a = fieldsOf(actual);
  const std::vector<int32_t> e = fieldsOf(expected);
  for (int i = 0; i < replay::kResultFieldCount; ++i) {
    EXPECT_EQ(a[i], e[i]) << where << ", field "
                          << replay::kResultFieldNames[i];
  }
}

} // namespace replay_test

#endif
