// An output file that appears under its name only once it is complete: it
// is written to a temporary file in the same directory and renamed over
// the target on commit, so a failed run leaves no half-written file and
// an older file of the same name untouched. SIGINT, SIGTERM and SIGHUP
// remove the temporary files still open before the process ends.
#ifndef HWTRACKER_TOOLS_RECORDING_OUTPUT_FILE_H
#define HWTRACKER_TOOLS_RECORDING_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace replay {

class OutputFile {
public:
  // Throws InputError when the temporary file cannot be created. A path
  // that names an existing device or pipe (/dev/null) is written directly.
  explicit OutputFile(const std::string &path);
  ~OutputFile(); // removes the temporary file unless committed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  std::FILE *stream() const { return file_; }

  // Flushes, closes and renames; throws InputError on any write error.
  void commit();

private:
  std::string path_;
  std::string tempPath_; // empty when writing directly
  int pendingSlot_ = -1; // where a signal handler finds the temporary file
  std::FILE *file_ = nullptr;
};

} // namespace replay

#endif
