#include "text_fields.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "input_error.h"
#include "line_input.h"

namespace recording {

std::string_view trimBlanks(std::string_view text) {
  const char *blanks = " \t";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(trimBlanks(line.substr(start)));
      return fields;
    }
    fields.push_back(trimBlanks(line.substr(start, comma - start)));
    start = comma + 1;
  }
}

static std::string quoted(std::string_view text) {
  return cli::quotedText(text);
}

std::string parseInt32(std::string_view text, int32_t *out) {
  if (text.empty()) {
    return "the field is empty";
  }
  size_t pos = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) {
    return quoted(text) + " is not an integer";
  }
  // Accumulated as a negative number so that the smallest int32 fits too.
  int64_t value = 0;
  bool tooLarge = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') {
      return quoted(text) + " is not an integer";
    }
    if (!tooLarge) {
      value = value * 10 - (c - '0');
      tooLarge = value < -int64_t{0x80000000};
    }
  }
  if (!negative) {
    value = -value;
  }
  if (tooLarge || value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    return cli::shownText(text) + " does not fit in 32 bits";
  }
  *out = static_cast<int32_t>(value);
  return {};
}

std::string parseFiniteDouble(std::string_view text, double *out) {
  if (text.empty()) {
    return "the field is empty";
  }
  // strtod skips leading white space of every kind; a field has none but
  // the blanks already trimmed. Nor does it take hexadecimal numbers here.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (std::isspace(first) != 0 ||
      text.find_first_of("xXpP") != std::string_view::npos) {
    return quoted(text) + " is not a number";
  }
  const std::string copy(text);
  char *end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) {
    return quoted(text) + " is not a number";
  }
  // A number too small for a double reads as the nearest one (or 0), which
  // is what it means; only infinities and NaN are refused.
  if (!std::isfinite(value)) {
    return quoted(text) + " is not a finite number";
  }
  *out = value;
  return {};
}

std::string parseFloat(std::string_view text, float *out) {
  double value = 0.0;
  std::string problem = parseFiniteDouble(text, &value);
  if (!problem.empty()) {
    return problem;
  }
  if (!roundsToFiniteFloat(value)) {
    return quoted(text) + " does not fit in a float";
  }
  *out = nearestFloat(value);
  return {};
}

bool roundsToFiniteFloat(double value) {
  // The midpoint between the largest float and 2^128 rounds (to even) up.
  return std::fabs(value) < 0x1.ffffffp+127;
}

float nearestFloat(double value) {
  // Clamped first: beyond the largest float a conversion is not defined
  // by the language, though the value rounds down to it.
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::min(kLargest, std::max(-kLargest, value)));
}

std::string parseUint64(std::string_view text, uint64_t *out) {
  if (text.empty() ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return quoted(text) + " is not a whole number";
  }
  uint64_t value = 0;
  for (const char digit : text) {
    const uint64_t d = static_cast<uint64_t>(digit - '0');
    if (value > (UINT64_MAX - d) / 10) {
      return cli::shownText(text) + " does not fit in 64 bits";
    }
    value = value * 10 + d;
  }
  *out = value;
  return {};
}

LineReader::LineReader(const std::string &path)
    : path_(path), stream_(path, std::ios::binary) {
  if (!stream_) {
    throw cli::InputError("cannot open " + path + ": " + strerror(errno));
  }
}

bool LineReader::next(std::string *line) {
  const cli::LineRead read = cli::readLine(stream_, line);
  if (read == cli::LineRead::End) {
    if (stream_.bad()) {
      throw cli::InputError("cannot read " + path_ + ": " + strerror(errno));
    }
    return false;
  }
  if (lineNumber_ == INT32_MAX) {
    throw cli::InputError(path_ + ": more than " + std::to_string(INT32_MAX) +
                          " lines");
  }
  ++lineNumber_;
  if (read == cli::LineRead::TooLong) {
    fail(cli::lineTooLongMessage());
  }
  // A byte-order mark, as some editors write, starts the first line only.
  if (lineNumber_ == 1 && line->compare(0, 3, "\xEF\xBB\xBF") == 0) {
    line->erase(0, 3);
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return true;
}

void LineReader::fail(const std::string &what) const {
  cli::failAt(path_, lineNumber_, what);
}

bool isBlankOrComment(std::string_view line) {
  const std::string_view trimmed = trimBlanks(line);
  return trimmed.empty() || trimmed[0] == '#';
}

} // namespace recording
