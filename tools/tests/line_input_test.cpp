// Lines read with a limit: the same lines std::getline gives, at every
// length around the reader's chunk and the limit.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_input.h"

namespace {

// Collects lines until the end or the first one over the limit. A line that is too long is not
// added, but those before it are kept.
std::vector<std::string> linesOf(const std::string &text, size_t limit,
                                 bool *tooLong) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  *tooLong = false;
  for (cli::LineRead read;
       (read = cli::readLine(in, &line, limit)) != cli::LineRead::End;) {
    if (read == cli::LineRead::TooLong) {
      *tooLong = true;
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(LineInput, GivesWhatGetlineGivesUpToTheLimit) {
  for (const size_t length :
       {size_t{0}, size_t{1}, size_t{4094}, size_t{4095}, size_t{4096},
        size_t{8190}, size_t{8191}, size_t{10000}}) {
    for (const char *end : {"", "\n", "\n\n"}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, end " << end);
      std::string text(length, 'x');
      if (length > 0) {
        text[length / 2] = '\0'; // a NUL byte is a byte like any other
      }
      text += end;
      // With an empty end the tail joins the long line: 10000 + 4 bytes is exactly the limit of
      // 10004 used below, which must still be accepted.
      text += "tail";
      std::istringstream reference(text);
      std::vector<std::string> expected;
      for (std::string line; std::getline(reference, line);) {
        expected.push_back(line);
      }
      bool tooLong = false;
      EXPECT_EQ(linesOf(text, 10004, &tooLong), expected);
      EXPECT_FALSE(tooLong);
    }
  }
  bool tooLong = false;
  // One byte over the limit of 10000 stops the reading, so neither that line nor the c after it is
  // returned.
  EXPECT_EQ(linesOf("ab\n" + std::string(10001, 'y') + "\nc", 10000, &tooLong),
            std::vector<std::string>{"ab"});
  EXPECT_TRUE(tooLong);
  // Empty input ends at once instead of giving one empty line.
  EXPECT_TRUE(linesOf("", 10, &tooLong).empty());
}

} // namespace
