// An output file that appears under its name only once it is complete: it
// is written to a temporary file in the same directory and renamed over
// the target on commit, so a failed run leaves no half-written file and
// an older file of the same name untouched. SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE remove the temporary files still open before the
// process ends.
#ifndef HWTRACKER_TOOLS_CLI_OUTPUT_FILE_H
#define HWTRACKER_TOOLS_CLI_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The name an output is written under until it is complete. A path that
// names an existing device, pipe or symbolic link (/dev/null, /dev/stdout)
// is written in place, through the link; the link stays. A directory, or a
// link to one, is refused.
class OutputPath {
public:
  enum class Naming {
    Any,           // "dir/.name.csv.XXXXXX"
    KeepExtension, // "dir/.name.avi.XXXXXX.avi", for encoders that go by it
  };
  // Throws InputError when the temporary file cannot be created.
  explicit OutputPath(const std::string &path, Naming naming = Naming::Any);
  ~OutputPath(); // removes the temporary file unless committed
  OutputPath(const OutputPath &) = delete;
  OutputPath &operator=(const OutputPath &) = delete;

  const std::string &path() const { return path_; }
  // Where to write: the temporary file, or path itself when in place.
  const std::string &writePath() const { return writePath_; }
  bool inPlace() const { return writePath_ == path_; }
  // The temporary file's open descriptor, for the caller to close; -1 in
  // place.
  int takeDescriptor();

  // Renames the temporary file over path; throws InputError.
  void commit();

private:
  std::string path_;
  std::string writePath_;
  int descriptor_ = -1;
  int pendingSlot_ = -1; // where a signal handler finds the temporary file
  bool committed_ = false;
};

// An output file as a stream, on an OutputPath.
class OutputFile {
public:
  // Throws InputError when the file cannot be created.
  explicit OutputFile(const std::string &path);
  ~OutputFile(); // removes the temporary file unless committed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  std::FILE *stream() const { return file_; }

  // Flushes, closes and renames; throws InputError on any write error.
  void commit();
  // Flushes and closes, leaving the rename to commit; throws InputError on
  // any write error.
  void finishWriting();

private:
  OutputPath pending_;
  std::FILE *file_ = nullptr;
};

// Commits the outputs of one run together: all are flushed and closed
// before the first is renamed, and no signal that removes temporary files
// ends the process between the renames, so a run leaves all its new files
// or none. (A rename that fails after another succeeded cannot be undone;
// in one directory that takes a file system fault.) Null entries are
// skipped.
void commitTogether(const std::vector<OutputFile *> &files);

} // namespace cli

#endif
