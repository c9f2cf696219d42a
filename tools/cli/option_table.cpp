#include "option_table.h"

#include <algorithm>
#include <stdexcept>

namespace cli {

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

std::vector<std::string_view> OptionUse::fields(size_t count,
                                                const char *form) const {
  std::vector<std::string_view> parts;
  std::string_view rest = value_;
  for (;;) {
    const size_t comma = rest.find(',');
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

const GivenOption *ParsedLine::find(std::string_view name) const {
  const GivenOption *last = nullptr;
  for (const GivenOption &option : options) {
    if (option.name == name) {
      last = &option;
    }
  }
  return last;
}

void OptionTable::add(OptionSpec spec) {
  if (find(spec.name) != nullptr) {
    throw std::logic_error("option --" + spec.name + " declared twice");
  }
  specs_.push_back(std::move(spec));
}

void OptionTable::add(std::vector<OptionSpec> specs) {
  for (OptionSpec &spec : specs) {
    add(std::move(spec));
  }
}

OptionSpec *OptionTable::find(std::string_view name) {
  for (OptionSpec &spec : specs_) {
    if (spec.name == name) {
      return &spec;
    }
  }
  return nullptr;
}

void OptionTable::remove(std::string_view name) {
  specs_.erase(std::remove_if(specs_.begin(), specs_.end(),
                              [name](const OptionSpec &spec) {
                                return spec.name == name;
                              }),
               specs_.end());
}

const OptionSpec *OptionTable::find(std::string_view name) const {
  return const_cast<OptionTable *>(this)->find(name);
}

OptionSpec &OptionTable::at(std::string_view name) {
  OptionSpec *spec = find(name);
  if (spec == nullptr) {
    throw std::logic_error("no option --" + std::string(name));
  }
  return *spec;
}

const OptionSpec *OptionTable::lookUp(std::string_view name,
                                      const OptionAlias **alias) const {
  *alias = nullptr;
  for (const OptionSpec &spec : specs_) {
    if (spec.name == name) {
      return &spec;
    }
  }
  for (const OptionSpec &spec : specs_) {
    for (const OptionAlias &a : spec.aliases) {
      if (a.name == name) {
        *alias = &a;
        return &spec;
      }
    }
  }
  return nullptr;
}

ParsedLine OptionTable::parse(const std::vector<std::string> &arguments) const {
  std::vector<const char *> argv = {"tool"};
  for (const std::string &argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return parse(static_cast<int>(argv.size()), argv.data());
}

ParsedLine OptionTable::parse(int argc, const char *const *argv) const {
  ParsedLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec *spec = nullptr;
    const OptionAlias *alias = nullptr;
    std::string spelled;
    std::string value;
    bool hasValue = false;
    if (argument[1] == '-') {
      const size_t equals = argument.find('=');
      spelled = argument.substr(0, equals);
      spec = lookUp(std::string_view(spelled).substr(2), &alias);
      if (spec == nullptr) {
        throw UsageError("unknown option " + shownText(argument));
      }
      if (equals != std::string::npos) {
        hasValue = true;
        value = argument.substr(equals + 1);
      }
    } else {
      for (const OptionSpec &s : specs_) {
        if (s.letter != 0 && s.letter == argument[1]) {
          spec = &s;
        }
      }
      if (spec == nullptr) {
        throw UsageError("unknown option " + shownText(argument.substr(0, 2)));
      }
      spelled = "--" + spec->name;
      if (argument.size() > 2) {
        if (spec->valueForm.empty()) {
          throw UsageError(spelled + " takes no value");
        }
        hasValue = true;
        value = argument.substr(2);
      }
    }
    const bool takesValue =
        !spec->valueForm.empty() && (alias == nullptr || !alias->implies);
    if (hasValue && !takesValue) {
      throw UsageError(spelled + " takes no value");
    }
    if (takesValue && !hasValue && !spec->optionalValue) {
      if (i + 1 >= argc) {
        throw UsageError(spelled + " needs a value");
      }
      value = argv[++i];
    }
    if (alias != nullptr && alias->implies) {
      value = alias->impliedValue;
    }
    if (spec->set) {
      spec->set(OptionUse(spelled, value));
    }
    line.options.push_back({spec->name, spelled, value, spec->group});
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
    for (const OptionSpec &spec : specs_) {
      if (spec.group != group) {
        continue;
      }
      if (!headed) {
        const std::string heading = groupHeading(group);
        out += heading.empty() ? "\n" : "\n" + heading + ":\n";
        headed = true;
      }
      std::string first = spec.letter != 0
                              ? std::string("  -") + spec.letter + ", --"
                              : std::string("      --");
      first += spec.name;
      if (!spec.valueForm.empty()) {
        first += spec.optionalValue ? "[=" + spec.valueForm + "]"
                                    : "=" + spec.valueForm;
      }
      std::string text = spec.help;
      const std::string shownDefault = spec.shownDefault();
      if (!shownDefault.empty()) {
        // Kept on one line when it fits: \x01 is a space the wrapping
        // does not break at.
        std::string shown = shownDefault;
        if (shown.size() < 30) {
          std::replace(shown.begin(), shown.end(), ' ', '\x01');
        }
        text += " (default:\x01" + shown + ")";
      }
      std::vector<std::string> older;
      for (const OptionAlias &alias : spec.aliases) {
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

void requireOnly(const ParsedLine &line, std::vector<OptionGroup> groups,
                 std::vector<std::string> names, const std::string &reason) {
  for (const GivenOption &option : line.options) {
    if (std::find(groups.begin(), groups.end(), option.group) == groups.end() &&
        std::find(names.begin(), names.end(), option.name) == names.end()) {
      throw UsageError(option.spelled + " " + reason);
    }
  }
}

std::vector<OptionSpec> helpAndVersion(RunControl *run) {
  std::vector<OptionSpec> specs(2);
  specs[0].name = "help";
  specs[0].letter = 'h';
  specs[0].help = "show this help and exit";
  specs[0].group = OptionGroup::RunControl;
  specs[0].set = [run](const OptionUse &) { run->help = true; };
  specs[1].name = "version";
  specs[1].help = "show the version and exit";
  specs[1].group = OptionGroup::RunControl;
  specs[1].set = [run](const OptionUse &) { run->version = true; };
  return specs;
}

OptionSpec threadsOption(RunControl *run, const std::string &defaultText) {
  OptionSpec spec;
  spec.name = "threads";
  spec.letter = 'j';
  spec.valueForm = "N";
  spec.defaultText = defaultText;
  spec.help = "threads to run on";
  spec.group = OptionGroup::RunControl;
  spec.set = [run](const OptionUse &use) {
    int64_t threads = 0;
    const std::string_view text = use.value();
    bool digits = !text.empty() && text.size() <= 6;
    for (char c : text) {
      digits = digits && c >= '0' && c <= '9';
    }
    if (digits) {
      threads = std::stoll(std::string(text));
    }
    if (!digits || threads < 1) {
      use.fail("expected a number of threads of 1 or more, got " +
               quotedText(text));
    }
    run->threads = static_cast<unsigned>(threads);
  };
  return spec;
}

std::vector<OptionSpec> progressOptions(RunControl *run) {
  std::vector<OptionSpec> specs(2);
  specs[0].name = "progress";
  specs[0].help = "draw a progress bar on standard error";
  specs[0].defaultText = "on a terminal only";
  specs[0].group = OptionGroup::RunControl;
  specs[0].set = [run](const OptionUse &) { run->progress = 1; };
  specs[1].name = "no-progress";
  specs[1].help = "draw no progress bar";
  specs[1].group = OptionGroup::RunControl;
  specs[1].set = [run](const OptionUse &) { run->progress = 0; };
  return specs;
}

OptionSpec noSummaryOption(RunControl *run) {
  OptionSpec spec;
  spec.name = "no-summary";
  spec.help = "no summary line at the end";
  spec.group = OptionGroup::RunControl;
  spec.set = [run](const OptionUse &) { run->summary = false; };
  return spec;
}

OptionSpec verboseOption(RunControl *run) {
  OptionSpec spec;
  spec.name = "verbose";
  spec.help = "say more of what the run does, on standard error";
  spec.group = OptionGroup::RunControl;
  spec.set = [run](const OptionUse &) { run->verbose = true; };
  return spec;
}

std::string versionLine(const char *program, const char *version) {
  return std::string(program) + ", hwtracker " + version + "\n";
}

} // namespace cli
