// Text from a file or a command line as a message shows it, so that no
// byte of it can garble the user's terminal.
#ifndef HWTRACKER_TOOLS_CLI_SHOWN_TEXT_H
#define HWTRACKER_TOOLS_CLI_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// At most 40 bytes, control bytes (NUL included) and bytes from 0x7f on
// escaped (a terminal may read them as controls; the text need not be
// UTF-8), "..." where it was cut.
std::string shownText(std::string_view text);
// The same in double quotes, with the full length when it was cut:
// "abc...xyz" (1048576 bytes).
std::string quotedText(std::string_view text);

} // namespace cli

#endif
