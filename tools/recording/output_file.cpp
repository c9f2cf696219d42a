#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "input_error.h"

namespace replay {

namespace {

std::string directoryOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void failWriting(const std::string &path, int error) {
  throw InputError("cannot write " + path + ": " + strerror(error));
}

} // namespace

OutputFile::OutputFile(const std::string &path) : path_(path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      failWriting(path, EISDIR);
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
      failWriting(path, errno);
    }
    return;
  }
  std::string pattern = directoryOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    failWriting(path, errno);
  }
  tempPath_ = buffer.data();
  // mkstemp makes the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    unlink(tempPath_.c_str());
    failWriting(path, error);
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    if (!tempPath_.empty()) {
      unlink(tempPath_.c_str());
    }
  }
}

void OutputFile::commit() {
  std::FILE *file = file_;
  file_ = nullptr;
  const bool failed = std::ferror(file) != 0;
  const int flushError = std::fflush(file) != 0 ? errno : 0;
  const int closeError = std::fclose(file) != 0 ? errno : 0;
  int error = failed ? EIO : (flushError != 0 ? flushError : closeError);
  if (error == 0 && !tempPath_.empty() &&
      rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    if (!tempPath_.empty()) {
      unlink(tempPath_.c_str());
    }
    failWriting(path_, error);
  }
}

} // namespace replay
