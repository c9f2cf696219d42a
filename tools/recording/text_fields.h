// Splitting comma-separated lines and reading numbers from their fields,
// strictly: a field is a number with nothing around it but blanks.
#ifndef HWTRACKER_TOOLS_RECORDING_TEXT_FIELDS_H
#define HWTRACKER_TOOLS_RECORDING_TEXT_FIELDS_H

#include <stdint.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "shown_text.h"

namespace recording {

// Fields between commas, blanks around each removed. An empty line gives
// one empty field.
std::vector<std::string_view> splitFields(std::string_view line);

std::string_view trimBlanks(std::string_view text);

// Each returns an empty string on success, else what is wrong with text
// ("\"12a\" is not an integer", "4294967296 does not fit in 32 bits").
std::string parseInt32(std::string_view text, int32_t *out);
std::string parseFiniteDouble(std::string_view text, double *out);
std::string parseFloat(std::string_view text, float *out);
// Whether a double rounds to a finite float: up to the largest float and
// the half step beyond it that still rounds down to it (as the largest
// float prints, 3.40282347e+38, is just above it).
bool roundsToFiniteFloat(double value);
// The float a double rounds to, for a value that does.
float nearestFloat(double value);
// Digits only: no sign, no blanks ("\"-1\" is not a whole number").
std::string parseUint64(std::string_view text, uint64_t *out);

// Reads a text file line by line, counting lines from 1, dropping a
// carriage return before the line break and a UTF-8 byte-order mark at the
// start of the file.
class LineReader {
public:
  explicit LineReader(const std::string &path); // throws InputError
  bool next(std::string *line);
  int32_t lineNumber() const { return lineNumber_; }
  const std::string &path() const { return path_; }
  [[noreturn]] void fail(const std::string &what) const;

private:
  std::string path_;
  std::ifstream stream_;
  int32_t lineNumber_ = 0;
};

// True for lines that carry nothing: blank, or a comment starting with '#'.
bool isBlankOrComment(std::string_view line);

} // namespace recording

#endif
