/*
 * Turns raw bytes into printable ASCII for messages: one pass escapes byte by byte and stops after
 * 40 input bytes, and the quoted form wraps that result.
 */
#include "shown_text.h"

#include <cstdio>

namespace cli {

std::string shownText(std::string_view text) {
  // Counts input bytes, not output: 40 bytes of 0x01 give 160 characters.
  constexpr size_t kShown = 40;
  std::string shown;
  size_t i = 0;
  for (; i < text.size() && i < kShown; ++i) {
    // Where char is signed, 0xe9 would otherwise reach the %02x below as ffffffe9.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c == 0) {
      shown += "\\0";
    } else if (c < 0x20 || c >= 0x7f) {
      const char *named = c == '\t'   ? "\\t"
                          : c == '\r' ? "\\r"
                          : c == '\n' ? "\\n"
                          : c == '\v' ? "\\v"
                          : c == '\f' ? "\\f"
                                      : nullptr;
      if (named != nullptr) {
        shown += named;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        shown += hex;
      }
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (i < text.size()) {
    shown += "...";
  }
  return shown;
}

std::string quotedText(std::string_view text) {
  std::string quoted = "\"" + shownText(text) + "\"";
  // Has to stay equal to kShown, so that the length appears exactly when the text was cut.
  if (text.size() > 40) {
    quoted += " (" + std::to_string(text.size()) + " bytes)";
  }
  return quoted;
}

} // namespace cli
