// The settings line of a recording: the tracker options of the run that
// made it, in a comment near the top, so that readers which know nothing
// of it skip it.
//
//   # tracker: --capacity=10 --hold-count=8 --delay-count=1 --filter=none
#ifndef HWTRACKER_TOOLS_RECORDING_SETTINGS_LINE_H
#define HWTRACKER_TOOLS_RECORDING_SETTINGS_LINE_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace recording {

constexpr const char *kTrackerSettingsPrefix = "# tracker:";

struct SettingsLine {
  std::string path;
  int32_t lineNumber = 0;
  std::vector<std::string> options; // the words after the prefix
};

// The settings line among the comments and blank lines that start the file
// at path, if there is one. Throws InputError when the file cannot be read
// or holds two settings lines there.
std::optional<SettingsLine> readSettingsLine(const std::string &path);

} // namespace recording

#endif
