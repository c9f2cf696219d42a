// The fuzz harness for what hwtracker-tune reads from users' files: the
// first byte picks the reader, the rest is the file.
//   even: a --space file. Every range read must expand to values of its
//         parameter's type that print and read back unchanged, and every
//         grid or random point must convert to tracker settings.
//   odd:  a points file. What reads must write back as a file that reads
//         to the same again, merge alone, and rank.
// Either may be refused, but only with cli::InputError.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwtracker.h"
#include "input_error.h"
#include "search_space.h"
#include "tune_report.h"

namespace {

// The input as a file the readers open by name: an anonymous file in
// memory, rewritten for every input.
class InputFile {
public:
  explicit InputFile(const char *name) : fd_(memfd_create(name, 0)) {
    if (fd_ < 0) {
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string &write(const uint8_t *data, size_t size) {
    if (ftruncate(fd_, 0) != 0 ||
        (size > 0 &&
         pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
      std::abort();
    }
    return path_;
  }

private:
  int fd_;
  std::string path_;
};

void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

void checkValue(const tune::ParameterInfo &parameter, double value) {
  const std::string shown = tune::formatValue(parameter, value);
  check(shown.find("inf") == std::string::npos &&
        shown.find("nan") == std::string::npos);
  double read = 0.0;
  check(tune::parseValue(parameter, shown, &read));
  // The minimum score alone may be unset ("none", held as NaN).
  if (std::isnan(value)) {
    check(parameter.id == tune::ParameterId::MinScore && std::isnan(read));
    return;
  }
  check(read == value);
}

void fuzzSpace(const std::string &path, uint64_t seed) {
  tune::SearchSpace space;
  try {
    space.ranges = tune::readSpaceFile(path);
  } catch (const cli::InputError &) {
    return;
  }
  for (const tune::ParameterRange &range : space.ranges) {
    check(range.parameter != nullptr && !range.values.empty());
    for (const double value : range.values) {
      checkValue(*range.parameter, value);
    }
  }
  const tune::TrackerDefaults defaults = tune::readTrackerDefaults(4);
  auto convert = [&](const tune::Point &point) {
    check(point.size() == space.ranges.size());
    for (size_t p = 0; p < point.size(); ++p) {
      checkValue(*space.ranges[p].parameter, point[p]);
    }
    const tune::PointSettings settings =
        tune::settingsOf(space, point, defaults, 4);
    tune::replayOptionsOf(settings, defaults);
  };
  for (int64_t i = 0; i < 4; ++i) {
    convert(space.randomPoint(i, seed));
  }
  int64_t size = 0;
  try {
    size = space.gridSize(50000000);
  } catch (const cli::InputError &) {
    return;
  }
  for (const int64_t index : {int64_t{0}, size / 2, size - 1}) {
    convert(space.gridPoint(index));
  }
}

std::string written(const tune::SearchResults &results) {
  char *text = nullptr;
  size_t size = 0;
  std::FILE *out = open_memstream(&text, &size);
  check(out != nullptr);
  tune::writePointsCsv(results, out);
  std::fclose(out);
  std::string copy(text, size);
  std::free(text);
  return copy;
}

void fuzzPoints(const std::string &path, InputFile &again) {
  tune::SearchResults results;
  try {
    results = tune::readPointsCsv(path, 20000);
  } catch (const cli::InputError &) {
    return;
  }
  // Written and read back, the file reads the same.
  const std::string first = written(results);
  const std::string &copy = again.write(
      reinterpret_cast<const uint8_t *>(first.data()), first.size());
  const tune::SearchResults reread = tune::readPointsCsv(copy);
  check(written(reread) == first);
  try {
    results = tune::mergeShares({results}, {path});
  } catch (const cli::InputError &) {
    return;
  }
  for (const char *objective : {"HOTA", "dropouts"}) {
    tune::formatRanking(results, *tune::findObjective(objective), 5, "cmd");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static InputFile input("tune-input");
  static InputFile again("tune-again");
  if (size == 0) {
    return 0;
  }
  const std::string &path = input.write(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    fuzzSpace(path, size);
  } else {
    fuzzPoints(path, again);
  }
  return 0;
}
