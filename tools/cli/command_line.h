// What the tools' command lines share: reading options with getopt_long,
// messages that name the option at fault, and the exit status of a bad
// command line.
#ifndef HWTRACKER_TOOLS_CLI_COMMAND_LINE_H
#define HWTRACKER_TOOLS_CLI_COMMAND_LINE_H

#include <getopt.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_error.h"
#include "shown_text.h"

namespace cli {

// A bad command line; main prints it with a pointer to --help.
class UsageError : public InputError {
public:
  using InputError::InputError;
};

// The exit status of a bad command line.
constexpr int kUsageExit = 2;

// Prints "program: what" and the pointer to --help on standard error;
// returns kUsageExit.
int reportUsageError(const char *program, const std::exception &error);

// Reads the options of argv one by one. Each option is known by its id:
// its letter, or the value its entry in the long options table gives.
class OptionParser {
public:
  // shortOptions as getopt takes them; longOptions ends with a zero entry.
  // Restarts getopt, so that a process can parse more than once.
  OptionParser(int argc, char **argv, const char *shortOptions,
               const struct option *longOptions);

  // The next option's id, or -1 after the last. Throws UsageError for an
  // unknown option or one without its value.
  int next();
  // The value of the option next() returned ("" for one that takes none).
  std::string_view value() const { return value_; }
  // The arguments after the options are argv[firstOperand()...].
  int firstOperand() const;

  // "--capacity" for the id of --capacity.
  std::string name(int id) const;
  // Throws UsageError("--name: problem").
  [[noreturn]] void fail(int id, const std::string &problem) const;

  // text read by parse, which returns what is wrong with it or nothing;
  // what is wrong is reported against the option.
  template <typename T>
  T parsed(int id, std::string_view text,
           std::string (*parse)(std::string_view, T *)) const {
    T result{};
    const std::string problem = parse(text, &result);
    if (!problem.empty()) {
      fail(id, problem);
    }
    return result;
  }

  // parts, the fields split from text, if there are count of them, else a
  // failure showing their form: "expected LOW,HIGH, got \"1\"".
  std::vector<std::string_view> fields(int id, std::string_view text,
                                       std::vector<std::string_view> parts,
                                       size_t count, const char *form) const;

  // The value of the word text names, else a failure listing the words:
  // "expected csv, jsonl or mot, got \"x\"".
  template <typename T>
  T choice(int id, std::string_view text,
           std::initializer_list<std::pair<const char *, T>> words) const {
    for (const auto &word : words) {
      if (text == word.first) {
        return word.second;
      }
    }
    std::string expected;
    size_t i = 0;
    for (const auto &word : words) {
      expected += i == 0 ? "" : (i + 1 == words.size() ? " or " : ", ");
      expected += word.first;
      ++i;
    }
    fail(id, "expected " + expected + ", got " + quotedText(text));
  }

private:
  int argc_;
  char **argv_;
  std::string shortOptions_; // with the ':' that reports a missing value
  const struct option *longOptions_;
  std::string_view value_;
};

} // namespace cli

#endif
