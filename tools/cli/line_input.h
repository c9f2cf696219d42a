// Reading a text file line by line with a limit on a line's length, so that
// a file without line breaks (/dev/zero, a binary file given by mistake)
// gives a clear error instead of eating all memory.
#ifndef HWTRACKER_TOOLS_CLI_LINE_INPUT_H
#define HWTRACKER_TOOLS_CLI_LINE_INPUT_H

#include <stddef.h>

#include <istream>
#include <string>

namespace cli {

// The longest line any tool reads: far above any real row, far below what
// would strain a phone's or a laptop's memory.
constexpr size_t kMaxLineBytes = size_t{1} << 20;

enum class LineRead {
  Line,    // *line holds the next line, without its '\n'
  End,     // nothing more (or a read error: see in.bad())
  TooLong, // the line has more than limit bytes; *line holds the first
};

// std::getline, but stops after limit bytes of one line.
LineRead readLine(std::istream &in, std::string *line,
                  size_t limit = kMaxLineBytes);

// "line longer than 1048576 bytes", for FILE:N: messages.
std::string lineTooLongMessage(size_t limit = kMaxLineBytes);

} // namespace cli

#endif
