/*
 * Holds the table of declared options and does two jobs with it: parse walks argv, matches each
 * word to a declared option and runs that option's setter at once, and help prints the same
 * declarations grouped and wrapped. Setters write straight into the caller's settings, so whatever
 * they point at must outlive the table's use. A bad command line surfaces as UsageError, while a
 * mistake in a tool's own declarations surfaces as std::logic_error. The ParsedLine that parse
 * returns keeps canonical names and groups, which is what requireOnly uses afterwards to refuse
 * options that do not go together. The functions at the end build the run control options a tool
 * may add.
 */
#include "option_table.h"

#include <algorithm>
#include <stdexcept>

namespace cli {

// An empty heading makes help print only a blank line before the group, so the tool's own options
// follow the head text untitled.
const char *groupHeading(OptionGroup group) {
  switch (group) {
  case OptionGroup::Tool:
    return "";
  case OptionGroup::TrackerSettings:
    return "Tracker settings (applied before the first frame)";
  case OptionGroup::InputMapping:
    return "Detection input";
  case OptionGroup::OutputSelection:
    return "Output selection";
  case OptionGroup::ScoringGeometry:
    return "Scoring geometry";
  case OptionGroup::Outputs:
    return "Outputs";
  case OptionGroup::Generator:
    return "Scene generator";
  case OptionGroup::RunControl:
    return "Run control";
  }
  return "";
}

void OptionUse::fail(const std::string &problem) const {
  throw UsageError(spelled_ + ": " + problem);
}

// The returned views point into the text the OptionUse was built over, so they must not be kept
// past the setter. Blanks around a field are trimmed but empty fields count: "0.1, 0.9" gives
// "0.1" and "0.9", "5," gives "5" and "", and an empty value gives one empty field.
std::vector<std::string_view> OptionUse::fields(size_t count,
                                                const char *form) const {
  std::vector<std::string_view> parts;
  std::string_view rest = value_;
  for (;;) {
    const size_t comma = rest.find(',');
    // Without a comma, find returns npos and substr takes all that is left, which makes this the
    // last field.
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
      part.remove_prefix(1);
    }
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) {
      part.remove_suffix(1);
    }
    parts.push_back(part);
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != count) {
    fail("expected " + std::string(form) + ", got " + quotedText(value_));
  }
  return parts;
}

bool ParsedLine::given(std::string_view name) const {
  return find(name) != nullptr;
}

// Scans to the end instead of stopping at the first match, so a repeated option reports its last
// value, in line with setters that simply overwrite.
const GivenOption *ParsedLine::find(std::string_view name) const {
  const GivenOption *last = nullptr;
  for (const GivenOption &option : options) {
    if (option.name == name) {
      last = &option;
    }
  }
  return last;
}

// Only canonical names are compared here; aliases and letters are not checked against each other.
void OptionTable::add(OptionEntry declared) {
  if (find(declared.name) != nullptr) {
    throw std::logic_error("option --" + declared.name + " declared twice");
  }
  declared_.push_back(std::move(declared));
}

void OptionTable::add(std::vector<OptionEntry> declaredOptions) {
  for (OptionEntry &declared : declaredOptions) {
    add(std::move(declared));
  }
}

// The pointer leads into the vector, so a later add or remove can invalidate it.
OptionEntry *OptionTable::find(std::string_view name) {
  for (OptionEntry &declared : declared_) {
    if (declared.name == name) {
      return &declared;
    }
  }
  return nullptr;
}

// A name the table does not hold leaves it unchanged.
void OptionTable::remove(std::string_view name) {
  declared_.erase(std::remove_if(declared_.begin(), declared_.end(),
                                 [name](const OptionEntry &declared) {
                                   return declared.name == name;
                                 }),
                  declared_.end());
}

const OptionEntry *OptionTable::find(std::string_view name) const {
  return const_cast<OptionTable *>(this)->find(name);
}

OptionEntry &OptionTable::at(std::string_view name) {
  OptionEntry *declared = find(name);
  if (declared == nullptr) {
    throw std::logic_error("no option --" + std::string(name));
  }
  return *declared;
}

// Canonical names are searched through the whole table before any alias, so an alias can never
// hide a declared option. *alias stays null unless the match came through an alias, which is how
// parse tells the two apart.
const OptionEntry *OptionTable::lookUp(std::string_view name,
                                       const OptionAlias **alias) const {
  *alias = nullptr;
  for (const OptionEntry &declared : declared_) {
    if (declared.name == name) {
      return &declared;
    }
  }
  for (const OptionEntry &declared : declared_) {
    for (const OptionAlias &a : declared.aliases) {
      if (a.name == name) {
        *alias = &a;
        return &declared;
      }
    }
  }
  return nullptr;
}

ParsedLine OptionTable::parse(const std::vector<std::string> &arguments) const {
  // parse starts at index 1, so a placeholder has to fill the program name's slot. The other
  // pointers borrow from arguments, which outlives the call.
  std::vector<const char *> argv = {"tool"};
  for (const std::string &argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return parse(static_cast<int>(argv.size()), argv.data());
}

// Settings take effect while the line is being read: when a later argument throws, the setters of
// earlier ones have already run.
ParsedLine OptionTable::parse(int argc, const char *const *argv) const {
  ParsedLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // The size test makes a lone "-" an operand, and an empty argument too.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionEntry *declared = nullptr;
    const OptionAlias *alias = nullptr;
    std::string spelled;
    std::string value;
    bool hasValue = false;
    if (argument[1] == '-') {
      // Splits at the first '=', so the value may itself contain more of them.
      const size_t equals = argument.find('=');
      spelled = argument.substr(0, equals);
      declared = lookUp(std::string_view(spelled).substr(2), &alias);
      if (declared == nullptr) {
        throw UsageError("unknown option " + shownText(argument));
      }
      if (equals != std::string::npos) {
        hasValue = true;
        value = argument.substr(equals + 1);
      }
    } else {
      for (const OptionEntry &s : declared_) {
        if (s.letter != 0 && s.letter == argument[1]) {
          declared = &s;
        }
      }
      if (declared == nullptr) {
        throw UsageError("unknown option " + shownText(argument.substr(0, 2)));
      }
      // Messages name the long form even when the letter was typed: a bad "-j0" is reported under
      // --threads.
      spelled = "--" + declared->name;
      if (argument.size() > 2) {
        // Text after a switch's letter is refused, so switches cannot be bundled behind one dash.
        if (declared->valueForm.empty()) {
          throw UsageError(spelled + " takes no value");
        }
        hasValue = true;
        value = argument.substr(2);
      }
    }
    // An alias that implies a value acts as a switch even though its option takes one, so giving
    // it "=x" is an error.
    const bool takesValue =
        !declared->valueForm.empty() && (alias == nullptr || !alias->implies);
    if (hasValue && !takesValue) {
      throw UsageError(spelled + " takes no value");
    }
    // An optional value is read only when attached; in "--name word" the word is left to be an
    // operand.
    if (takesValue && !hasValue && !declared->optionalValue) {
      if (i + 1 >= argc) {
        throw UsageError(spelled + " needs a value");
      }
      // The next argument is consumed whatever it looks like, so a value may begin with '-', and
      // even "--" is taken as a value here.
      value = argv[++i];
    }
    if (alias != nullptr && alias->implies) {
      value = alias->impliedValue;
    }
    // The OptionUse only views value, a local of this iteration, so a setter must copy any text it
    // keeps.
    if (declared->set) {
      declared->set(OptionUse(spelled, value));
    }
    // Recorded under the canonical name, so given and find also see options written through an
    // alias or a letter.
    line.options.push_back({declared->name, spelled, value, declared->group});
  }
  return line;
}

std::string optionText(std::string_view name) {
  return "--" + std::string(name);
}

namespace {

// text wrapped to lines of at most width, each after indent.
std::string wrapped(const std::string &text, size_t indent, size_t width) {
  std::string out;
  std::string lineText;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      continue;
    }
    if (!lineText.empty() &&
        indent + lineText.size() + 1 + word.size() > width) {
      out += lineText + "\n" + std::string(indent, ' ');
      lineText.clear();
    }
    lineText += (lineText.empty() ? "" : " ") + word;
  }
  out += lineText + "\n";
  // Done only after the breaks are chosen, since the marker has to look like part of a word until
  // then.
  std::replace(out.begin(), out.end(), '\x01', ' ');
  return out;
}

} // namespace

std::string OptionTable::help(const std::string &head,
                              const std::string &tail) const {
  constexpr size_t kHelpColumn = 28;
  constexpr size_t kWidth = 79;
  std::string out = head;
  const OptionGroup order[] = {OptionGroup::Tool,
                               OptionGroup::TrackerSettings,
                               OptionGroup::InputMapping,
                               OptionGroup::OutputSelection,
                               OptionGroup::ScoringGeometry,
                               OptionGroup::Outputs,
                               OptionGroup::Generator,
                               OptionGroup::RunControl};
  for (OptionGroup group : order) {
    bool headed = false;
    for (const OptionEntry &declared : declared_) {
      if (declared.group != group) {
        continue;
      }
      // The heading waits for the group's first option, so a group without options leaves no
      // trace.
      if (!headed) {
        const std::string heading = groupHeading(group);
        out += heading.empty() ? "\n" : "\n" + heading + ":\n";
        headed = true;
      }
      // Both prefixes are 8 characters long, so the names line up with or without a letter.
      std::string first = declared.letter != 0
                              ? std::string("  -") + declared.letter + ", --"
                              : std::string("      --");
      first += declared.name;
      if (!declared.valueForm.empty()) {
        first += declared.optionalValue ? "[=" + declared.valueForm + "]"
                                        : "=" + declared.valueForm;
      }
      std::string text = declared.help;
      const std::string shownDefault = declared.shownDefault();
      if (!shownDefault.empty()) {
        // Kept on one line when it fits: \x01 is a space the wrapping
        // does not break at.
        std::string shown = shownDefault;
        // At most 29 characters plus "(default:", the marker and ")" make 40, which fits the 51 of
        // a line. Longer defaults keep their spaces and may break.
        if (shown.size() < 30) {
          std::replace(shown.begin(), shown.end(), ' ', '\x01');
        }
        text += " (default:\x01" + shown + ")";
      }
      std::vector<std::string> older;
      for (const OptionAlias &alias : declared.aliases) {
        older.push_back("--" + alias.name +
                        (alias.implies ? "" : std::string()));
      }
      if (!older.empty()) {
        std::string list;
        for (size_t i = 0; i < older.size(); ++i) {
          list += (i == 0 ? "" : ", ") + older[i];
        }
        text += " [also read: " + list + "]";
      }
      // At least one space must separate the option from its help: 27 characters still fit beside
      // it, while 28 or more push the help to the next line.
      if (first.size() + 1 > kHelpColumn) {
        out += first + "\n" + std::string(kHelpColumn, ' ');
      } else {
        first.resize(kHelpColumn, ' ');
        out += first;
      }
      out += wrapped(text, kHelpColumn, kWidth);
    }
  }
  return out + tail;
}

// Throws at the first option, in command line order, that matches neither list. Names are compared
// in canonical form, so names must not hold aliases; the message uses the spelling parse recorded.
void requireOnly(const ParsedLine &line, std::vector<OptionGroup> groups,
                 std::vector<std::string> names, const std::string &reason) {
  for (const GivenOption &option : line.options) {
    if (std::find(groups.begin(), groups.end(), option.group) == groups.end() &&
        std::find(names.begin(), names.end(), option.name) == names.end()) {
      throw UsageError(option.spelled + " " + reason);
    }
  }
}

std::vector<OptionEntry> helpAndVersion(RunControl *run) {
  std::vector<OptionEntry> declaredOptions(2);
  declaredOptions[0].name = "help";
  declaredOptions[0].letter = 'h';
  declaredOptions[0].help = "show this help and exit";
  declaredOptions[0].group = OptionGroup::RunControl;
  // Only notes the request; parse reads on, so an error later on the line is still thrown.
  declaredOptions[0].set = [run](const OptionUse &) { run->help = true; };
  declaredOptions[1].name = "version";
  declaredOptions[1].help = "show the version and exit";
  declaredOptions[1].group = OptionGroup::RunControl;
  declaredOptions[1].set = [run](const OptionUse &) { run->version = true; };
  return declaredOptions;
}

OptionEntry threadsOption(RunControl *run, const std::string &defaultText) {
  OptionEntry declared;
  declared.name = "threads";
  declared.letter = 'j';
  declared.valueForm = "N";
  declared.defaultText = defaultText;
  declared.help = "threads to run on";
  declared.group = OptionGroup::RunControl;
  declared.set = [run](const OptionUse &use) {
    int64_t threads = 0;
    const std::string_view text = use.value();
    // Six digits at most keep the number to 999999, so neither stoll nor the cast to unsigned can
    // overflow. Signs, blanks and an empty value fail the digit test.
    bool digits = !text.empty() && text.size() <= 6;
    for (char c : text) {
      digits = digits && c >= '0' && c <= '9';
    }
    if (digits) {
      threads = std::stoll(std::string(text));
    }
    // Zero is refused here although it is the field's initial value, so "every core" is had by
    // leaving the option out.
    if (!digits || threads < 1) {
      use.fail("expected a number of threads of 1 or more, got " +
               quotedText(text));
    }
    run->threads = static_cast<unsigned>(threads);
  };
  return declared;
}

// Both switches write the same field, so the last one given wins; with neither, it stays at -1 and
// the choice is left to the terminal.
std::vector<OptionEntry> progressOptions(RunControl *run) {
  std::vector<OptionEntry> declaredOptions(2);
  declaredOptions[0].name = "progress";
  declaredOptions[0].help = "draw a progress bar on standard error";
  declaredOptions[0].defaultText = "on a terminal only";
  declaredOptions[0].group = OptionGroup::RunControl;
  declaredOptions[0].set = [run](const OptionUse &) { run->progress = 1; };
  declaredOptions[1].name = "no-progress";
  declaredOptions[1].help = "draw no progress bar";
  declaredOptions[1].group = OptionGroup::RunControl;
  declaredOptions[1].set = [run](const OptionUse &) { run->progress = 0; };
  return declaredOptions;
}

OptionEntry noSummaryOption(RunControl *run) {
  OptionEntry declared;
  declared.name = "no-summary";
  declared.help = "no summary line at the end";
  declared.group = OptionGroup::RunControl;
  declared.set = [run](const OptionUse &) { run->summary = false; };
  return declared;
}

OptionEntry verboseOption(RunControl *run) {
  OptionEntry declared;
  declared.name = "verbose";
  declared.help = "say more of what the run does, on standard error";
  declared.group = OptionGroup::RunControl;
  declared.set = [run](const OptionUse &) { run->verbose = true; };
  return declared;
}

std::string versionLine(const char *program, const char *version) {
  return std::string(program) + ", hwtracker " + version + "\n";
}

} // namespace cli
