// Reading truth and results in the MOTChallenge text format, strictly:
// every field that is read must be a number with nothing around it but
// blanks, and every fault is reported with its file and line.
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "line_input.h"
#include "metrics.h"

namespace metrics {

namespace {

// Turns a stream of comma- or blank-separated rows into a BoxFile. The public functions pick the
// FileKind and end up in readStream, which uses a RowReader once: readAll, then take, which moves
// the rows out. Each row is split into views of the line, converted and checked before it is
// stored. The first fault throws InputError, so a caller gets the whole file or nothing.
constexpr int kMaxFields = 10;
constexpr size_t kShownFieldLength = 32;

enum class FileKind { Truth, Results };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's buffer, which must outlive it; text of blanks alone ends
// up empty.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A field as a message shows it: quoted, cut short, unprintable bytes
// escaped, so that a bad field never floods or garbles the message.
std::string shown(std::string_view field) {
  std::string out = "\"";
  for (size_t i = 0; i < field.size() && i < kShownFieldLength; ++i) {
    // Where char is signed, a byte such as 0xEF would be negative and index kHex out of range;
    // unsigned it gives 14 and 15, shown as \xef.
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (field.size() > kShownFieldLength) {
    out += "...";
  }
  return out + "\"";
}

// Fields separated by commas, or by blanks on a line without a comma. A
// trailing empty field (a line ending in a comma) is dropped.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  // One comma settles it for the whole line: in "1 2,3" the first field is "1 2", which number
  // then refuses.
  if (line.find(',') != std::string_view::npos) {
    size_t start = 0;
    for (;;) {
      const size_t comma = line.find(',', start);
      // After the last comma, comma is npos and the length asked for is too large, so substr stops
      // at the end of the line.
      fields.push_back(trimBlanks(line.substr(start, comma - start)));
      if (comma == std::string_view::npos) {
        break;
      }
      start = comma + 1;
    }
    if (fields.size() > 1 && fields.back().empty()) {
      fields.pop_back();
    }
    return fields;
  }
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) {
      ++i;
    }
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
  return fields;
}

// Holds the state of one pass; a second stream through the same reader would carry on its line
// count and its seen ids.
class RowReader {
public:
  RowReader(const std::string &name, FileKind kind) : name_(name), kind_(kind) {
    file_.path = name;
  }

  void readAll(std::istream &in) {
    std::string line;
    for (;;) {
      const cli::LineRead read = cli::readLine(in, &line);
      if (read == cli::LineRead::End) {
        break;
      }
      ++lineNumber_;
      if (read == cli::LineRead::TooLong) {
        fail(cli::lineTooLongMessage());
      }
      if (lineNumber_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        line.erase(0, 3); // a UTF-8 byte-order mark
      }
      // trimBlanks leaves a carriage return alone, so without this the last field of a CRLF line
      // would keep it and be refused as a number.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      const std::string_view text = trimBlanks(line);
      if (text.empty() || text.front() == '#') {
        continue;
      }
      readRow(text);
    }
    // A read error can also end the loop; unchecked, the rows so far would pass for the whole
    // file.
    if (in.bad()) {
      throw InputError(name_ + ": cannot be read");
    }
  }

  BoxFile take() { return std::move(file_); }

private:
  [[noreturn]] void fail(const std::string &what) const {
    throw InputError(name_ + ":" + std::to_string(lineNumber_) + ": " + what);
  }

  // from_chars skips no blanks, takes no leading plus sign and ignores the locale. It must use up
  // the field, so "12x" is refused. "1e999" is out of range, and "inf" and "nan" parse but are not
  // finite, so these get the second message.
  double number(std::string_view field, const char *what) const {
    double value = 0.0;
    const char *end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec == std::errc::invalid_argument || ptr != end) {
      fail(std::string(what) + ": " + shown(field) + " is not a number");
    }
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
      fail(std::string(what) + ": " + shown(field) + " is not a finite number");
    }
    return value;
  }

  // An integer, written as one or as a real number without a fraction.
  int32_t integer(std::string_view field, const char *what) const {
    const double value = number(field, what);
    if (value != std::trunc(value)) {
      fail(std::string(what) + ": " + shown(field) + " is not an integer");
    }
    // Tested before the cast, which is undefined for a value out of range. A double holds both
    // limits exactly, so 2147483647 passes and 2147483648 does not.
    if (value < -2147483648.0 || value > 2147483647.0) {
      fail(std::string(what) + ": " + shown(field) +
           " does not fit in 32 bits");
    }
    return static_cast<int32_t>(value);
  }

  void readRow(std::string_view text) {
    const std::vector<std::string_view> fields = splitFields(text);
    const int count = static_cast<int>(fields.size());
    const int least = kind_ == FileKind::Truth ? 7 : 6;
    if (count < least || count > kMaxFields) {
      fail(std::string(kind_ == FileKind::Truth ? "a truth" : "a results") +
           " row has " + std::to_string(least) + " to " +
           std::to_string(kMaxFields) + " fields (frame,id,left,top,width," +
           (kind_ == FileKind::Truth ? "height,flag,...)" : "height,...)") +
           ", this one has " + std::to_string(count));
    }
    BoxRow row;
    row.line = lineNumber_;
    row.frame = integer(fields[0], "frame");
    if (row.frame < 1) {
      fail("frame " + std::to_string(row.frame) +
           ": frames are numbered from 1 (add 1 to every frame of a file "
           "that counts from 0)");
    }
    row.id = integer(fields[1], "id");
    row.box.left = number(fields[2], "left");
    row.box.top = number(fields[3], "top");
    row.box.width = number(fields[4], "width");
    row.box.height = number(fields[5], "height");
    if (row.box.width < 0.0 || row.box.height < 0.0) {
      fail("a box has a negative width or height");
    }
    if (const char *problem = boxProblem(row.box)) {
      fail(problem);
    }

    // A flag of 0.4 truncates to 0 and drops the truth row, while -1 keeps it. A results row is
    // stored or refused, and its class is looked at only when there is an eighth field.
    bool kept = true;
    if (kind_ == FileKind::Truth) {
      // The flag truncates to an integer; 0 marks a box not to evaluate.
      kept = std::trunc(number(fields[6], "flag")) != 0.0;
    } else if (count >= 8 && number(fields[7], "class") > 1.0) {
      fail("class " + shown(fields[7]) +
           ": results are scored as one class, so the class field must be "
           "1 or less (-1 when unused)");
    }

    // Frame in the high half, id in the low. The cast to uint32_t stops a negative id from
    // spreading its sign over the frame: frame 2 with id -1 gives 0x2ffffffff.
    const uint64_t key = (static_cast<uint64_t>(row.frame) << 32) |
                         static_cast<uint32_t>(row.id);
    // emplace leaves an existing entry as it is, so seen still holds the first line. Rows flagged
    // 0 are entered too, so a repeated id clashes with them as well.
    const auto [seen, isNew] = firstLine_.emplace(key, lineNumber_);
    if (!isNew) {
      fail("id " + std::to_string(row.id) + " appears twice in frame " +
           std::to_string(row.frame) + " (first on line " +
           std::to_string(seen->second) + ")");
    }
    // Comes before the kept test so that a frame holding only dropped rows still counts toward the
    // file's end.
    if (row.frame > file_.lastFrame) {
      file_.lastFrame = row.frame;
    }
    if (kept) {
      file_.rows.push_back(row);
    }
  }

  std::string name_;
  FileKind kind_;
  BoxFile file_;
  int32_t lineNumber_ = 0;
  std::unordered_map<uint64_t, int32_t> firstLine_;
};

BoxFile readStream(std::istream &in, const std::string &name, FileKind kind) {
  RowReader reader(name, kind);
  reader.readAll(in);
  return reader.take();
}

BoxFile readPath(const std::string &path, FileKind kind) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw InputError(path + ": cannot be opened");
  }
  return readStream(in, path, kind);
}

} // namespace

BoxFile readTruth(std::istream &in, const std::string &name) {
  return readStream(in, name, FileKind::Truth);
}

BoxFile readResults(std::istream &in, const std::string &name) {
  return readStream(in, name, FileKind::Results);
}

BoxFile readTruthFile(const std::string &path) {
  return readPath(path, FileKind::Truth);
}

BoxFile readResultsFile(const std::string &path) {
  return readPath(path, FileKind::Results);
}

} // namespace metrics
