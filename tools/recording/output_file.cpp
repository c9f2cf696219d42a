#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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

// The temporary files not yet committed, for the signal handler to remove.
// Whoever takes a path out of its slot owns it: the handler only removes
// the file (and leaks the path, the process is ending), the owner frees it.
constexpr int kSlots = 64;
std::atomic<char *> pendingPaths[kSlots];
static_assert(std::atomic<char *>::is_always_lock_free,
              "the signal handler needs lock-free slots");

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removePendingAndReraise(int signalNumber) {
  const int savedErrno = errno;
  for (std::atomic<char *> &slot : pendingPaths) {
    if (char *path = slot.exchange(nullptr)) {
      unlink(path);
    }
  }
  // Then die of the signal as if there were no handler.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  errno = savedErrno;
}

void installHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int signalNumber : kCleanedSignals) {
      struct sigaction current;
      if (sigaction(signalNumber, nullptr, &current) != 0 ||
          current.sa_handler == SIG_IGN) {
        continue; // ignored signals stay ignored (nohup)
      }
      struct sigaction action = {};
      action.sa_handler = removePendingAndReraise;
      sigemptyset(&action.sa_mask);
      for (const int other : kCleanedSignals) {
        sigaddset(&action.sa_mask, other);
      }
      sigaction(signalNumber, &action, nullptr);
    }
  });
}

// The slot index, or -1 when all are taken (the file is then only removed
// on a normal exit).
int registerPending(const std::string &path) {
  installHandlerOnce();
  char *copy = strdup(path.c_str());
  if (copy == nullptr) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    char *expected = nullptr;
    if (pendingPaths[i].compare_exchange_strong(expected, copy)) {
      return i;
    }
  }
  free(copy);
  return -1;
}

void unregisterPending(int slot) {
  if (slot >= 0) {
    free(pendingPaths[slot].exchange(nullptr));
  }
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
  pendingSlot_ = registerPending(tempPath_);
  // mkstemp makes the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    unlink(tempPath_.c_str());
    unregisterPending(pendingSlot_);
    pendingSlot_ = -1;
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
  unregisterPending(pendingSlot_);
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
  if (error != 0 && !tempPath_.empty()) {
    unlink(tempPath_.c_str());
  }
  // After the rename: a signal before it still removes the temporary file.
  unregisterPending(pendingSlot_);
  pendingSlot_ = -1;
  if (error != 0) {
    failWriting(path_, error);
  }
}

} // namespace replay
