#include "output_check.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "command_line.h"

namespace cli {

namespace {

// Where a path leads: a file by device and inode, or a name not yet taken
// by its resolved directory and last component.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolvedName;

  bool operator==(const FileIdentity &other) const {
    return exists == other.exists &&
           (exists ? device == other.device && inode == other.inode
                   : resolvedName == other.resolvedName);
  }
};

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

// Follows a chain of dangling links to the name that writing through them
// would create; the chain is cut at the kernel's own depth.
std::string followDanglingLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), PATH_MAX);
    if (length <= 0) {
      break;
    }
    const std::string next(target.data(), static_cast<size_t>(length));
    path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

// Empty for a path nothing can be said about (a device, a pipe, a
// directory that does not exist): the tool's own error names it later.
std::optional<FileIdentity> identityOf(const std::string &path) {
  FileIdentity identity;
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      return std::nullopt;
    }
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  const std::string created = followDanglingLinks(path);
  char *directory = realpath(directoryOf(created).c_str(), nullptr);
  if (directory == nullptr) {
    return std::nullopt;
  }
  identity.resolvedName = std::string(directory) + "/" + baseNameOf(created);
  free(directory);
  return identity;
}

// "--svg=out.svg", "the recording rec.csv": the whole path, as typed.
std::string shown(const RunPath &entry) {
  const bool option = entry.role.compare(0, 2, "--") == 0;
  return entry.role + (option ? "=" : " ") + entry.path;
}

} // namespace

void checkOutputPaths(const std::vector<RunPath> &inputs,
                      const std::vector<RunPath> &outputs) {
  std::vector<std::pair<const RunPath *, FileIdentity>> read;
  for (const RunPath &input : inputs) {
    if (input.path.empty()) {
      continue;
    }
    if (const std::optional<FileIdentity> identity = identityOf(input.path)) {
      if (identity->exists) { // one not there fails to read later
        read.emplace_back(&input, *identity);
      }
    }
  }
  std::vector<std::pair<const RunPath *, FileIdentity>> written;
  for (const RunPath &output : outputs) {
    if (output.path.empty()) {
      continue;
    }
    const std::optional<FileIdentity> identity = identityOf(output.path);
    if (!identity) {
      continue;
    }
    for (const auto &[input, inputIdentity] : read) {
      if (inputIdentity == *identity) {
        throw UsageError(shown(output) + " is the same file as " +
                         shown(*input) + ": it would be overwritten");
      }
    }
    for (const auto &[other, otherIdentity] : written) {
      if (otherIdentity == *identity) {
        throw UsageError(shown(output) + " is the same file as " +
                         shown(*other) + ": one would be lost");
      }
    }
    written.emplace_back(&output, *identity);
  }
}

} // namespace cli
