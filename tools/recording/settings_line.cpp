/*
 * Reads the tracker options that a recording carries among its leading comments. Lines are taken
 * until the first that is neither blank nor a comment; each is stripped of its '#' and tested for
 * the word, and what follows is split at blanks into the options.
 */
#include "settings_line.h"

#include <algorithm>
#include <string_view>

#include "input_error.h"
#include "text_fields.h"

namespace recording {

namespace {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) {
      break;
    }
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    found.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return found;
}

} // namespace

std::optional<SettingsLine> readSettingsLine(const std::string &path) {
  const std::string_view word = "tracker:";
  LineReader reader(path);
  std::optional<SettingsLine> found;
  std::string line;
  // Only the leading comments: the line belongs to the whole recording.
  while (reader.next(&line) && isBlankOrComment(line)) {
    // "# tracker:", with any blanks around the '#'.
    std::string_view text = trimBlanks(line);
    // A blank line trims to nothing, and substr(1) on an empty view would throw, so it stays empty
    // and fails the comparison below.
    text = text.empty() ? text : trimBlanks(text.substr(1));
    if (text.compare(0, word.size(), word) != 0) {
      continue;
    }
    if (found) {
      reader.fail("a second settings line (the first is line " +
                  std::to_string(found->lineNumber) + ")");
    }
    found = SettingsLine{path, reader.lineNumber(),
                         words(text.substr(word.size()))};
  }
  return found;
}

} // namespace recording
