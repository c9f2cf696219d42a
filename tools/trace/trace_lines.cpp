#include "trace_lines.h"

#include <cctype>

namespace tracelog {

namespace {

// Every tag the library writes its trace under.
constexpr std::string_view kTags[] = {
    "HWTracker_CreateHandle", "HWTracker_Execute",   "linkHoldInfo",
    "updateHoldInfo",         "UpdateHold",          "addNewHoldInfo",
    "verifyDtResult",         "log_printf_HoldInfo", "writeTrackResults",
    "deleteHoldInfo",         "resetTracker"};

bool isTagChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isKnownTag(std::string_view word) {
  for (std::string_view tag : kTags) {
    if (word == tag) {
      return true;
    }
  }
  return false;
}

// Reads a run of decimal digits at pos; false when there is none.
bool readNumber(std::string_view s, size_t *pos, int64_t *value) {
  size_t i = *pos;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - *pos < 12) {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == *pos) {
    return false;
  }
  *pos = i;
  *value = v;
  return true;
}

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
    ++i;
  }
  return i;
}

// The camera log's "MM-DD HH:MM:SS.mmm  PID  TID L " prefix: its process
// and thread ids, and where the tag begins. False for another prefix.
bool readThreadTimePrefix(std::string_view s, int64_t *pid, int64_t *tid,
                          size_t *tagStart) {
  // "12-25 13:27:04.123" is 18 characters of digits and separators.
  static constexpr std::string_view shape = "dd-dd dd:dd:dd.ddd";
  if (s.size() < shape.size()) {
    return false;
  }
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == 'd' ? !digit : s[i] != shape[i]) {
      return false;
    }
  }
  size_t i = shape.size();
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    ++i; // microseconds, where the log keeps them
  }
  i = skipBlanks(s, i);
  if (!readNumber(s, &i, pid)) {
    return false;
  }
  i = skipBlanks(s, i);
  if (!readNumber(s, &i, tid)) {
    return false;
  }
  i = skipBlanks(s, i);
  if (i + 1 >= s.size() ||
      std::isalpha(static_cast<unsigned char>(s[i])) == 0 || s[i + 1] != ' ') {
    return false;
  }
  *tagStart = skipBlanks(s, i + 1);
  return true;
}

// The older "L/tag( PID): text" form: the process id only.
bool readBriefPrefix(std::string_view s, int64_t *pid, size_t *tagStart,
                     size_t *tagEnd, size_t *textStart) {
  if (s.size() < 4 || std::isalpha(static_cast<unsigned char>(s[0])) == 0 ||
      s[1] != '/') {
    return false;
  }
  size_t i = 2;
  while (i < s.size() && isTagChar(s[i])) {
    ++i;
  }
  size_t end = i;
  i = skipBlanks(s, i);
  if (i >= s.size() || s[i] != '(') {
    return false;
  }
  i = skipBlanks(s, i + 1);
  if (!readNumber(s, &i, pid)) {
    return false;
  }
  i = skipBlanks(s, i);
  if (i + 1 >= s.size() || s[i] != ')' || s[i + 1] != ':') {
    return false;
  }
  *tagStart = 2;
  *tagEnd = end;
  *textStart = i + 2;
  return true;
}

// A known tag at pos followed by ':' (and, where the logger adds the
// source line, "123:"): where its text begins, or npos.
size_t textAfterTag(std::string_view s, size_t pos, size_t *tagEnd) {
  size_t end = pos;
  while (end < s.size() && isTagChar(s[end])) {
    ++end;
  }
  if (!isKnownTag(s.substr(pos, end - pos))) {
    return std::string_view::npos;
  }
  size_t i = skipBlanks(s, end); // the padded "tag  : text" of some viewers
  if (i >= s.size() || s[i] != ':') {
    return std::string_view::npos;
  }
  ++i;
  size_t digits = i;
  int64_t sourceLine = 0;
  if (readNumber(s, &digits, &sourceLine) && digits < s.size() &&
      s[digits] == ':') {
    i = digits + 1;
  }
  *tagEnd = end;
  return i;
}

} // namespace

bool parseTraceLine(std::string_view line, TraceLine *out) {
  int64_t pid = -1;
  int64_t tid = -1;
  size_t tagStart = 0;
  size_t tagEnd = 0;
  size_t textStart = std::string_view::npos;
  if (readBriefPrefix(line, &pid, &tagStart, &tagEnd, &textStart)) {
    if (!isKnownTag(line.substr(tagStart, tagEnd - tagStart))) {
      textStart = std::string_view::npos; // the tag may follow in the text
      tagStart = textStart;
    }
  } else if (!readThreadTimePrefix(line, &pid, &tid, &tagStart)) {
    pid = -1;
    tid = -1;
    tagStart = skipBlanks(line, 0);
  }
  if (textStart == std::string_view::npos) {
    // The tag right after the prefix, or after a logger's own tag
    // ("cam: linkHoldInfo: ..."): the first known tag at a word start.
    size_t from = tagStart == std::string_view::npos ? 0 : tagStart;
    for (size_t i = from; i < line.size(); ++i) {
      if ((i == from || !isTagChar(line[i - 1])) && isTagChar(line[i])) {
        textStart = textAfterTag(line, i, &tagEnd);
        if (textStart != std::string_view::npos) {
          tagStart = i;
          break;
        }
      }
    }
    if (textStart == std::string_view::npos) {
      return false;
    }
  }
  if (textStart < line.size() && line[textStart] == ' ') {
    ++textStart;
  }
  std::string_view text =
      line.substr(textStart < line.size() ? textStart : line.size());
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  out->tag = line.substr(tagStart, tagEnd - tagStart);
  out->text = text;
  out->pid = pid;
  out->tid = tid;
  return true;
}

bool LineSplitter::next(std::string *line) {
  line->clear();
  cut_ = false;
  int c = std::getc(in_);
  if (c == EOF) {
    return false;
  }
  ++number_;
  while (c != EOF && c != '\n') {
    if (c == '\0') {
      binary_ = true;
    }
    if (line->size() < kLongestLine) {
      line->push_back(static_cast<char>(c));
    } else if (!cut_) {
      cut_ = true;
      ++cutLines_;
    }
    c = std::getc(in_);
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return true;
}

} // namespace tracelog
