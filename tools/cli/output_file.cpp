#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "input_error.h"

namespace cli {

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

// SIGPIPE too: "tool | head" ends the tool by it while a file is open.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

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

// The extension of the last component, dot included ("" when none).
std::string extensionOf(const std::string &path) {
  const std::string base = baseNameOf(path);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string()
                                              : base.substr(dot);
}

OutputPath::OutputPath(const std::string &path, Naming naming)
    : path_(path), writePath_(path) {
  // lstat, not stat: a rename would replace a symbolic link (such as
  // /dev/stdout) rather than what it leads to, so a link is written through
  // in place, as a device or a pipe is.
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      failWriting(path, EISDIR);
    }
    return;
  }
  const std::string suffix =
      naming == Naming::KeepExtension ? extensionOf(path) : std::string();
  const std::string pattern =
      directoryOf(path) + "/." + baseNameOf(path) + ".XXXXXX" + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    failWriting(path, errno);
  }
  writePath_ = buffer.data();
  descriptor_ = fd;
  pendingSlot_ = registerPending(writePath_);
  // mkstemp makes the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

OutputPath::~OutputPath() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
  if (inPlace() || committed_) {
    return;
  }
  unlink(writePath_.c_str());
  unregisterPending(pendingSlot_);
}

int OutputPath::takeDescriptor() {
  const int fd = descriptor_;
  descriptor_ = -1;
  return fd;
}

void OutputPath::commit() {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
  if (inPlace()) {
    return;
  }
  committed_ = true;
  const int error = rename(writePath_.c_str(), path_.c_str()) != 0 ? errno : 0;
  if (error != 0) {
    unlink(writePath_.c_str());
  }
  // After the rename: a signal before it still removes the temporary file.
  unregisterPending(pendingSlot_);
  if (error != 0) {
    failWriting(path_, error);
  }
}

OutputFile::OutputFile(const std::string &path) : pending_(path) {
  const int fd = pending_.takeDescriptor();
  file_ = fd >= 0 ? fdopen(fd, "w") : std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
    }
    failWriting(path, error);
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void OutputFile::commit() {
  finishWriting();
  pending_.commit();
}

void OutputFile::finishWriting() {
  std::FILE *file = file_;
  if (file == nullptr) {
    return;
  }
  file_ = nullptr;
  const bool failed = std::ferror(file) != 0;
  const int flushError = std::fflush(file) != 0 ? errno : 0;
  const int closeError = std::fclose(file) != 0 ? errno : 0;
  const int error = failed ? EIO : (flushError != 0 ? flushError : closeError);
  if (error != 0) {
    failWriting(pending_.path(), error); // the temporary file goes with it
  }
}

void commitTogether(const std::vector<OutputFile *> &files) {
  // Any write error shows before the first file appears.
  for (OutputFile *file : files) {
    if (file != nullptr) {
      file->finishWriting();
    }
  }
  // A signal that comes during the renames waits for the last of them.
  sigset_t held;
  sigemptyset(&held);
  for (const int signalNumber : kCleanedSignals) {
    sigaddset(&held, signalNumber);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  try {
    for (OutputFile *file : files) {
      if (file != nullptr) {
        file->commit();
      }
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace cli
