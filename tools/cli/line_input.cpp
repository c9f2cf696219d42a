#include "line_input.h"

namespace cli {

LineRead readLine(std::istream &in, std::string *line, size_t limit) {
  line->clear();
  bool readAny = false;
  char chunk[4096];
  for (;;) {
    in.getline(chunk, sizeof chunk);
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) {
      return LineRead::End;
    }
    const bool chunkFull = in.fail() && !in.eof() && got == sizeof chunk - 1;
    if (in.fail() && !chunkFull) {
      // Nothing was extracted: the end of the input.
      if (!readAny) {
        return LineRead::End;
      }
      in.clear(in.rdstate() & ~std::ios::failbit);
      return LineRead::Line;
    }
    readAny = true;
    // Stored bytes: all of them when the chunk filled or the input ended,
    // else all but the extracted line break.
    const size_t stored = chunkFull || in.eof() ? got : got - 1;
    if (line->size() + stored > limit) {
      line->append(chunk, limit - line->size());
      return LineRead::TooLong;
    }
    line->append(chunk, stored);
    if (!chunkFull) {
      return LineRead::Line;
    }
    in.clear(in.rdstate() & ~std::ios::failbit);
  }
}

std::string lineTooLongMessage(size_t limit) {
  return "line longer than " + std::to_string(limit) + " bytes";
}

} // namespace cli
