// What every tool's tests need: a scratch directory, files written and read
// whole, and running a tool as its users do, from a shell.
#ifndef HWTRACKER_TOOLS_TESTS_TOOL_RUN_SUPPORT_H
#define HWTRACKER_TOOLS_TESTS_TOOL_RUN_SUPPORT_H

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tool_test {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "hwttool.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot create a scratch directory";
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  std::string file(const std::string &name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  // The names in it, sorted.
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

// Every file in a scratch directory with its contents (through links), to
// show that a run changed, added or removed none.
inline std::map<std::string, std::string> filesIn(const ScratchDir &scratch) {
  std::map<std::string, std::string> files;
  for (const std::string &name : scratch.entries()) {
    files[name] = readText(scratch.file(name));
  }
  return files;
}

// text with every "{name}" replaced by scratch.file(name).
inline std::string inScratch(const ScratchDir &scratch, std::string text) {
  for (size_t open; (open = text.find('{')) != std::string::npos;) {
    const size_t close = text.find('}', open);
    text.replace(open, close - open + 1,
                 scratch.file(text.substr(open + 1, close - open - 1)));
  }
  return text;
}

// A word the shell reads back as it is.
inline std::string shellQuoted(const std::string &word) {
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs tool with arguments through runner (the emulator of a cross build,
// or nothing), its standard output and error caught in scratch.
inline ToolRun runTool(const ScratchDir &scratch, const std::string &runner,
                       const std::string &tool,
                       const std::vector<std::string> &arguments) {
  std::string command = runner + " " + shellQuoted(tool);
  for (const std::string &argument : arguments) {
    command += " " + shellQuoted(argument);
  }
  const std::string outPath = scratch.file("tool.stdout");
  const std::string errPath = scratch.file("tool.stderr");
  command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath);
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readText(outPath);
  run.err = readText(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

} // namespace tool_test

#endif
