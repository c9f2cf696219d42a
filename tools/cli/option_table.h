// One table of command-line options for every tool: each option declared
// once with its value form, default, help line and what it sets, grouped
// so that each tool takes the groups it needs. The table parses argv and
// writes --help itself, so the help can never disagree with the parser.
#ifndef HWTRACKER_TOOLS_CLI_OPTION_TABLE_H
#define HWTRACKER_TOOLS_CLI_OPTION_TABLE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace cli {

// The groups the tools share, in the order --help shows them; a tool's own
// options are in Tool.
enum class OptionGroup {
  Tool,
  TrackerSettings,
  InputMapping,
  OutputSelection,
  ScoringGeometry,
  Outputs,
  Generator,
  RunControl,
};

// The heading --help gives a group.
const char *groupHeading(OptionGroup group);

// One use of an option on a command line: the name as the user spelled it
// (an old spelling stays in the messages, so the user finds it) and its
// value.
class OptionUse {
public:
  OptionUse(std::string spelled, std::string_view value)
      : spelled_(std::move(spelled)), value_(value) {}
  const std::string &spelled() const { return spelled_; }
  std::string_view value() const { return value_; }
  // Throws UsageError("--spelled: problem").
  [[noreturn]] void fail(const std::string &problem) const;

  // The value read by parse (which returns what is wrong, or nothing).
  template <typename T>
  T parsed(std::string (*parse)(std::string_view, T *)) const {
    return parsed(value_, parse);
  }
  template <typename T>
  T parsed(std::string_view text,
           std::string (*parse)(std::string_view, T *)) const {
    T result{};
    const std::string problem = parse(text, &result);
    if (!problem.empty()) {
      fail(problem);
    }
    return result;
  }
  // The comma-separated fields of the value, exactly count of them, else
  // "expected FORM, got \"...\"".
  std::vector<std::string_view> fields(size_t count, const char *form) const;
  // The value of the word the value names, else "expected a, b or c, got
  // \"x\"".
  template <typename T>
  T choice(std::initializer_list<std::pair<const char *, T>> words) const {
    for (const auto &word : words) {
      if (value_ == word.first) {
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
    fail("expected " + expected + ", got " + quotedText(value_));
  }

private:
  std::string spelled_;
  std::string_view value_;
};

// An older spelling still read; with a value, it stands for the option
// given that value (--no-filter is --filter=none).
struct OptionAlias {
  std::string name;
  std::string impliedValue; // empty: takes the option's own value
  bool implies = false;
};

struct OptionEntry {
  std::string name;           // "hold-count", read as --hold-count
  char letter = 0;            // 'c' for -c; 0 for none
  std::string valueForm;      // "N", "LOW,HIGH"; empty for a switch
  bool optionalValue = false; // --name alone, or --name=VALUE
  std::string defaultText;    // what --help shows as the default; "" none
  // Or the default worked out when --help asks (the tracker's own
  // defaults: no tracker is made just to parse a command line).
  std::function<std::string()> defaultOf;
  std::string help; // one or more sentences, wrapped by --help
  OptionGroup group = OptionGroup::Tool;
  std::vector<OptionAlias> aliases;
  // Sets what the option sets; throws through use.fail for a bad value.
  std::function<void(const OptionUse &use)> set;

  // The default --help shows: defaultOf's, else defaultText.
  std::string shownDefault() const {
    return defaultOf ? defaultOf() : defaultText;
  }
};

// What a command line gave: the options in their order (canonical names),
// and the operands.
struct GivenOption {
  std::string name;    // canonical
  std::string spelled; // as given: "--mot-conf-range", "-c"
  std::string value;
  OptionGroup group;
};

struct ParsedLine {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
  bool given(std::string_view name) const;
  // The last use of name, or null.
  const GivenOption *find(std::string_view name) const;
};

class OptionTable {
public:
  void add(OptionEntry declared);
  void add(std::vector<OptionEntry> declaredOptions);
  // Null for a name the table does not hold (aliases not included).
  OptionEntry *find(std::string_view name);
  const OptionEntry *find(std::string_view name) const;
  // The declared an option's canonical name or alias names; throws
  // std::logic_error when there is none (a tool's own mistake).
  OptionEntry &at(std::string_view name);
  const std::vector<OptionEntry> &declaredOptions() const { return declared_; }
  // Leaves an option of a group out, for a tool it does not apply to.
  void remove(std::string_view name);

  // Reads argv[1...]: "--name=value", "--name value" (for an option that
  // needs a value), "-c N", "-cN", switches alone; "--" ends the options,
  // operands may come anywhere. Each option's set runs in the order given.
  // Throws UsageError for an unknown option, a missing or unwanted value
  // or a value the option's set refuses.
  ParsedLine parse(int argc, const char *const *argv) const;
  ParsedLine parse(const std::vector<std::string> &arguments) const;

  // The help text: head, then each group that has options under its
  // heading, every option with its value form, help and default, then
  // tail.
  std::string help(const std::string &head, const std::string &tail) const;

private:
  // The declared and alias a spelled long name reads, or null.
  const OptionEntry *lookUp(std::string_view name,
                            const OptionAlias **alias) const;
  std::vector<OptionEntry> declared_;
};

// "--name" for a canonical name.
std::string optionText(std::string_view name);

// Throws UsageError unless every option given belongs to one of groups or
// is named in names: "--seed goes with --generate" (reason).
void requireOnly(const ParsedLine &line, std::vector<OptionGroup> groups,
                 std::vector<std::string> names, const std::string &reason);

// The run control every tool takes: -h/--help and --version; a tool adds
// the rest it uses with the functions below.
struct RunControl {
  bool help = false;
  bool version = false;
  unsigned threads = 0; // 0: every core
  int progress = -1;    // -1: on a terminal only
  bool summary = true;
  bool verbose = false;
};
std::vector<OptionEntry> helpAndVersion(RunControl *run);
OptionEntry threadsOption(RunControl *run, const std::string &defaultText);
std::vector<OptionEntry> progressOptions(RunControl *run);
OptionEntry noSummaryOption(RunControl *run);
OptionEntry verboseOption(RunControl *run);

// "hwtracker-replay, hwtracker 1.2.3".
std::string versionLine(const char *program, const char *version);

} // namespace cli

#endif
