/*
 * Puts the position before the message and throws both as InputError.
 */
#include "input_error.h"

namespace cli {

void failAt(const std::string &file, int32_t line, const std::string &what) {
  throw InputError(file + ":" + std::to_string(line) + ": " + what);
}

} // namespace cli
