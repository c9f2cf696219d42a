/*
 * Picks the reader for a recording file from the given format or, for Auto, from the end of its
 * path.
 */
#include "recording_file.h"

#include <string_view>

#include "csv_recording.h"

namespace replay {

InputFormat formatForPath(const std::string &path) {
  const std::string_view suffix = ".txt";
  // The size test comes first: for a shorter path the subtraction would wrap. Case matters, so
  // .TXT gives Csv.
  const bool isTxt =
      path.size() >= suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  return isTxt ? InputFormat::Mot : InputFormat::Csv;
}

Recording readRecordingFile(const std::string &path, InputFormat format,
                            const MotConfRange &motConfRange) {
  if (format == InputFormat::Auto) {
    format = formatForPath(path);
  }
  if (format == InputFormat::Mot) {
    return readMotDetections(path, motConfRange);
  }
  return readCsvRecording(path);
}

} // namespace replay
