// The one kind of failure the tools report to their user: bad input,
// a bad option or a file that cannot be read or written.
#ifndef HWTRACKER_TOOLS_CLI_INPUT_ERROR_H
#define HWTRACKER_TOOLS_CLI_INPUT_ERROR_H

#include <stdint.h>

#include <stdexcept>
#include <string>

namespace cli {

class InputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "file:line: what", the form editors and compilers use.
[[noreturn]] void failAt(const std::string &file, int32_t line,
                         const std::string &what);

} // namespace cli

#endif
