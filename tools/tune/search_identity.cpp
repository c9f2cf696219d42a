/*
 * Describes a search as lines of text and finds the first difference between two such
 * descriptions. searchIdentity writes one line for the kind of search, one per parameter with its
 * values, and one per file with its size and hash. identityDifference pairs the lines of two lists
 * by the key keyOf cuts from their start, so their order does not matter. isIdentityLine expects a
 * leading "# ", which the other functions do not: it has to be taken off before lines are
 * compared.
 */
#include "search_identity.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "input_error.h"
#include "shown_text.h"

namespace tune {

namespace {

// The standard 64-bit FNV-1a start value and prime. Changing either makes hashes written earlier
// differ for the same content.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Takes the hash so far, so data can be fed in blocks: "a" and then "b" gives the same as "ab".
// The product wraps modulo 2^64, as the algorithm intends.
uint64_t fnv1a(uint64_t hash, const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * kFnvPrime;
  }
  return hash;
}

std::string hexOf(uint64_t value) {
  // Sixteen digits and the closing zero; leading zeros are kept, so 255 ends in "ff" after
  // fourteen zeros.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// "bytes=N fnv1a64=H" of a regular file; what it is otherwise.
std::string fileFingerprint(const std::string &path) {
  struct stat status;
  // Tested before opening, so that a pipe is not waited on or drained just for its hash.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return "not-a-regular-file";
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw cli::InputError(path + ": cannot be read again for its hash");
  }
  uint64_t hash = kFnvOffset;
  uint64_t size = 0;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    hash = fnv1a(hash, buffer, got);
    size += got;
  }
  // fread returns 0 both at the end and on an error, and only ferror tells them apart; it must be
  // asked before the file is closed. A hash of half a file would pass for a different recording.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    throw cli::InputError(path + ": cannot be read again for its hash");
  }
  return "bytes=" + std::to_string(size) + " fnv1a64=" + hexOf(hash);
}

// A parameter's values as the points file writes them.
std::string valuesText(const ParameterRange &range) {
  const ParameterInfo &parameter = *range.parameter;
  if (range.continuous) {
    return formatValue(parameter, range.low) + ":" +
           formatValue(parameter, range.high);
  }
  std::string text;
  for (const double value : range.values) {
    // No comma before the first value: 1, 2 and 3 become "1,2,3".
    text += text.empty() ? "" : ",";
    text += formatValue(parameter, value);
  }
  constexpr size_t kLongest = 400;
  // Up to 400 characters the list is written whole, which also covers an empty one, so front and
  // back below have a value. A longer list gives its count, its ends and a hash of the full text,
  // so a change in the middle still shows.
  if (text.size() <= kLongest) {
    return text;
  }
  return std::to_string(range.values.size()) + " values " +
         formatValue(parameter, range.values.front()) + ".." +
         formatValue(parameter, range.values.back()) +
         " fnv1a64=" + hexOf(fnv1a(kFnvOffset, text.data(), text.size()));
}

// "parameter hold-count", "recording 2", "search": what a line is about.
std::string keyOf(const std::string &line) {
  const size_t first = line.find(' ');
  if (first == std::string::npos) {
    return line;
  }
  // "parameter hold-count=1,2" is cut at the equals sign, "recording 2 bytes=5" at the second
  // blank, and "search random 10 seed 3" at the first, so that a grid and a random search share a
  // key and are compared.
  const size_t end = line.rfind("parameter ", 0) == 0
                         ? line.find('=', first)
                         : line.find(' ', first + 1);
  return line.substr(0, line.rfind("search ", 0) == 0 ? first : end);
}

// Gives the first line with the key, or null. The pointer is into lines and is valid only while
// that list is unchanged.
const std::string *lineOf(const std::vector<std::string> &lines,
                          const std::string &key) {
  for (const std::string &line : lines) {
    if (keyOf(line) == key) {
      return &line;
    }
  }
  return nullptr;
}

} // namespace

// The seed is written for a random search only, as a grid does not depend on it. Each regular file
// is read through for its hash, so this takes time on large recordings and throws when one cannot
// be read.
std::vector<std::string> searchIdentity(const SearchSpace &space,
                                        const std::optional<int64_t> &random,
                                        uint64_t seed,
                                        const std::vector<std::string> &files,
                                        bool truth) {
  std::vector<std::string> lines;
  lines.push_back(random ? "search random " + std::to_string(*random) +
                               " seed " + std::to_string(seed)
                         : std::string("search grid"));
  for (const ParameterRange &range : space.ranges) {
    lines.push_back(std::string("parameter ") + range.parameter->name + "=" +
                    valuesText(range));
  }
  // With truth, files must alternate: indexes 0 to 3 become recording 1, truth 1, recording 2,
  // truth 2.
  const size_t step = truth ? 2 : 1;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string number = std::to_string(i / step + 1);
    const bool isTruth = truth && i % 2 == 1;
    lines.push_back((isTruth ? "truth " : "recording ") + number + " " +
                    fileFingerprint(files[i]) + " " +
                    cli::quotedText(files[i]));
  }
  return lines;
}

bool isIdentityLine(const std::string &line) {
  // The blank after each word is part of the test, so "# searching" does not count.
  for (const char *start :
       {"# search ", "# parameter ", "# recording ", "# truth "}) {
    if (line.rfind(start, 0) == 0) {
      return true;
    }
  }
  return false;
}

// Returns a message about the first difference, or an empty string when the lists agree.
std::string identityDifference(const std::vector<std::string> &here,
                               const std::vector<std::string> &other,
                               const std::string &otherName) {
  // Names of files may differ between machines: the sizes and hashes
  // decide, the name is only shown.
  auto content = [](const std::string &line) {
    const std::string key = keyOf(line);
    if (key.rfind("recording ", 0) == 0 || key.rfind("truth ", 0) == 0) {
      // Cuts at the first blank followed by a quote, where the name begins; a line without one is
      // kept whole.
      const size_t name = line.find(" \"");
      return line.substr(0, name);
    }
    return line;
  };
  auto rest = [](const std::string &line) {
    const std::string key = keyOf(line);
    // Skips the key and the blank or equals sign after it. The limit matters for a line that is
    // nothing but its key, where substr would throw past the end.
    return line.substr(std::min(line.size(), key.size() + 1));
  };
  for (const std::string &line : here) {
    const std::string key = keyOf(line);
    const std::string *theirs = lineOf(other, key);
    if (theirs == nullptr) {
      return key + " " + rest(line) + " here, none in " + otherName;
    }
    if (content(line) != content(*theirs)) {
      return key + ": " + rest(line) + " here, " + rest(*theirs) + " in " +
             otherName;
    }
  }
  // Lines with a key in both lists were compared above, so only keys missing here are left to
  // find.
  for (const std::string &line : other) {
    if (lineOf(here, keyOf(line)) == nullptr) {
      return keyOf(line) + ": none here, " + rest(line) + " in " + otherName;
    }
  }
  return {};
}

} // namespace tune
