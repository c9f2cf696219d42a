/*
 * Turns getopt_long's return codes into option ids or UsageError exceptions that name the option.
 * The scan's position lives in getopt's global variables, not in the parser, so two parsers cannot
 * take turns. Construct one, call next() until it returns -1, and only then ask for
 * firstOperand().
 */
#include "command_line.h"

#include <cstdio>

namespace cli {

int reportUsageError(const char *program, const std::exception &error) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
               program, error.what(), program);
  return kUsageExit;
}

OptionParser::OptionParser(int argc, char **argv, const char *shortOptions,
                           const struct option *longOptions)
    : argc_(argc), argv_(argv), shortOptions_(std::string(":") + shortOptions),
      longOptions_(longOptions) {
  optind = 0; // 0, not 1: also forgets a scan left halfway
  opterr = 0; // the messages below name the option themselves
}

int OptionParser::next() {
  const int id =
      getopt_long(argc_, argv_, shortOptions_.c_str(), longOptions_, nullptr);
  value_ = optarg != nullptr ? optarg : "";
  if (id == ':') {
    throw UsageError(name(optopt) + " needs a value");
  }
  if (id == '?') {
    // For an unknown letter getopt_long leaves that letter in optopt. For an unknown long name
    // optopt is 0, and the whole argument, already stepped past, is at optind - 1.
    if (optopt != 0) {
      throw UsageError("unknown option -" +
                       std::string(1, static_cast<char>(optopt)));
    }
    throw UsageError("unknown option " + shownText(argv_[optind - 1]));
  }
  return id;
}

int OptionParser::firstOperand() const { return optind; }

std::string OptionParser::name(int id) const {
  // The first entry with this id wins; an id with no long name gives the plain word "option".
  for (const struct option *o = longOptions_; o->name != nullptr; ++o) {
    if (o->val == id) {
      return std::string("--") + o->name;
    }
  }
  return "option";
}

void OptionParser::fail(int id, const std::string &problem) const {
  throw UsageError(name(id) + ": " + problem);
}

std::vector<std::string_view>
OptionParser::fields(int id, std::string_view text,
                     std::vector<std::string_view> parts, size_t count,
                     const char *form) const {
  if (parts.size() != count) {
    fail(id, "expected " + std::string(form) + ", got " + quotedText(text));
  }
  return parts;
}

} // namespace cli
