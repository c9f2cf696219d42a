/*
 * Hands the host logger's lines to a parser for as long as a capture object lives: the constructor
 * registers take with the object as context, and the destructor clears the sink, so parser and
 * echo must outlive the capture.
 */
#include "library_trace.h"

#include <string_view>

#include "host_platform.h"

namespace tracelog {

LibraryTraceCapture::LibraryTraceCapture(TraceParser &parser, std::FILE *echo)
    : parser_(parser), echo_(echo) {
  corvix_dbg_set_sink(&LibraryTraceCapture::take, this);
}

LibraryTraceCapture::~LibraryTraceCapture() {
  corvix_dbg_set_sink(nullptr, nullptr);
}

void LibraryTraceCapture::take(void *context, int32_t /*module*/,
                               int32_t /*level*/, const char *tag,
                               int32_t /*line*/, const char *text) {
  auto *self = static_cast<LibraryTraceCapture *>(context);
  std::string_view body = text;
  // Trailing line ends and spaces go, so "abc \n" is echoed and parsed as "abc".
  while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) {
    body.remove_suffix(1);
  }
  if (self->echo_ != nullptr) {
    std::fprintf(self->echo_, "%s: %.*s\n", tag, static_cast<int>(body.size()),
                 body.data());
  }
  TraceLine line;
  line.number = ++self->lines_;
  line.tag = tag;
  line.text = body;
  ++self->parser_.mutableCounts().lines;
  self->parser_.feed(line);
}

} // namespace tracelog
