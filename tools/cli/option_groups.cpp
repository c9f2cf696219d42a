/*
 * Declares the options the tools share, as lists of entries grouped by subject. Each group
 * function takes a pointer to an options struct and returns entries whose set functions write into
 * it, so the struct must outlive them. When an option is used, its set function reads the text,
 * checks it and either stores the value or fails in that option's name. The defaults shown for
 * tracker settings are asked of a live tracker, while the other defaults are fixed texts. Rules
 * between two options are checked separately, once all of them are read.
 */
#include "option_groups.h"

#include <charconv>
#include <cstdio>

#include "hwtracker.h"
#include "text_fields.h"

namespace cli {

namespace {

// The same checks and messages in every tool: a value the tools read one
// way everywhere.
int32_t intValue(const OptionUse &use, std::string_view text) {
  // Trimmed first, so that a number taken from a comma list may have blanks around it.
  return use.parsed(recording::trimBlanks(text), recording::parseInt32);
}

// Relies on use.fail not returning, as the other checks here do: otherwise the refused value would
// be returned and stored. With least 1, the text 0 gives: expected 1 or more, got "0".
int32_t countValue(const OptionUse &use, int32_t least) {
  const int32_t value = intValue(use, use.value());
  if (value < least) {
    use.fail("expected " + std::to_string(least) + " or more, got " +
             quotedText(use.value()));
  }
  return value;
}

double realValue(const OptionUse &use, std::string_view text) {
  return use.parsed(recording::trimBlanks(text), recording::parseFiniteDouble);
}

// fields checks that there are exactly three parts before any is indexed. The result is filled by
// position, so the order in the form text has to stay the order of the struct's members.
session::ThresholdTriple tripleValue(const OptionUse &use) {
  const auto parts = use.fields(3, "GOOD,SW,TRACKING");
  return {intValue(use, parts[0]), intValue(use, parts[1]),
          intValue(use, parts[2])};
}

// Four parts, again by position. They are parsed straight to float, the type that realText prints.
session::LinkTolerance toleranceValue(const OptionUse &use) {
  const auto parts = use.fields(4, "MOVE,RATIOMIN,RATIOMAX,ANGLE");
  return {use.parsed(parts[0], recording::parseFloat),
          use.parsed(parts[1], recording::parseFloat),
          use.parsed(parts[2], recording::parseFloat),
          use.parsed(parts[3], recording::parseFloat)};
}

// Without a precision, to_chars writes the shortest text that reads back as the same float, so
// 0.1f shows as 0.1 and not as 0.100000001. It adds no terminating zero, hence the end taken from
// result.ptr; 32 characters are more than any float needs in this form.
std::string realText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Fills only what every option has. A letter, aliases and a default text are set afterwards
// through declaredOptions.back(), so those lines must come right after the push_back of their own
// option.
OptionEntry makeOption(const char *name, const char *form, const char *help,
                       OptionGroup group,
                       std::function<void(const OptionUse &)> set) {
  OptionEntry s;
  s.name = name;
  s.valueForm = form;
  s.help = help;
  s.group = group;
  s.set = std::move(set);
  return s;
}

OptionAlias alias(const char *name) { return {name, "", false}; }
// An alias that brings its own value, where a plain alias is just another spelling: no-filter
// stands for filter with the value none.
OptionAlias implying(const char *name, const char *value) {
  return {name, value, true};
}

// The tracker's defaults, read from a tracker of the largest capacity.
struct LibraryDefaults {
  int32_t holdCount = 0;
  int32_t delayCount = 0;
  int32_t deviceOrientation = 0;
  int32_t angleDiff = 0;
  session::ThresholdTriple sw;
  session::ThresholdTriple strict;
  session::LinkTolerance link;
  session::LinkTolerance exempt;
  // Stays false when no tracker could be created, so that the zeros above are not shown as real
  // defaults.
  bool read = false;
};

// Asks a new tracker before anything is set on it, so the help follows the library and no number
// is copied here. The values are plain copies, so the tracker can be deleted before they are
// returned.
LibraryDefaults readDefaults() {
  LibraryDefaults d;
  HWTRHandle *tracker = HWTracker_CreateHandle(HWT_MAX_FACES);
  if (tracker == nullptr) {
    return d;
  }
  HWTracker_GetHoldCount(tracker, &d.holdCount);
  HWTracker_GetDelayCount(tracker, &d.delayCount);
  HWTracker_GetDeviceOrientation(tracker, &d.deviceOrientation);
  HWTracker_GetAngleDiffForStrictThresholds(tracker, &d.angleDiff);
  HWTracker_GetSwThresholds(tracker, &d.sw.good, &d.sw.sw, &d.sw.tracking);
  HWTracker_GetStrictSwThresholds(tracker, &d.strict.good, &d.strict.sw,
                                  &d.strict.tracking);
  HWTracker_GetFaceLinkTolerance(tracker, &d.link.moveDist,
                                 &d.link.sizeRatioMin, &d.link.sizeRatioMax,
                                 &d.link.angle);
  HWTracker_GetFilterExemptFaceLinkTolerance(
      tracker, &d.exempt.moveDist, &d.exempt.sizeRatioMin,
      &d.exempt.sizeRatioMax, &d.exempt.angle);
  HWTracker_DeleteHandle(tracker);
  d.read = true;
  return d;
}

// The same order and commas that tripleValue reads, so a default that is shown can be typed back
// as a value.
std::string tripleText(const session::ThresholdTriple &t) {
  return std::to_string(t.good) + "," + std::to_string(t.sw) + "," +
         std::to_string(t.tracking);
}

// The counterpart of toleranceValue, in the order MOVE, RATIOMIN, RATIOMAX, ANGLE.
std::string toleranceText(const session::LinkTolerance &l) {
  return realText(l.moveDist) + "," + realText(l.sizeRatioMin) + "," +
         realText(l.sizeRatioMax) + "," + realText(l.angle);
}

} // namespace

// Creates and deletes a tracker on each call. Returns an empty text for a name it does not know,
// which includes filter and recheck-conf: their defaults are fixed texts set in
// trackerSettingsGroup.
std::string trackerDefaultText(const std::string &name) {
  const LibraryDefaults d = readDefaults();
  // Answered before the check of d.read because it is a constant and holds even when no tracker
  // could be created.
  if (name == "capacity") {
    return std::to_string(HWT_MAX_FACES);
  }
  if (!d.read) {
    return "";
  }
  if (name == "hold-count") {
    return std::to_string(d.holdCount);
  }
  if (name == "delay-count") {
    return std::to_string(d.delayCount);
  }
  if (name == "device-orientation") {
    return std::to_string(d.deviceOrientation);
  }
  if (name == "angle-diff") {
    return std::to_string(d.angleDiff);
  }
  if (name == "sw-thresholds") {
    return tripleText(d.sw);
  }
  if (name == "strict-thresholds") {
    return tripleText(d.strict);
  }
  if (name == "link-tolerance") {
    return toleranceText(d.link);
  }
  if (name == "filter-exempt-tolerance") {
    return toleranceText(d.exempt);
  }
  return "";
}

// The main names, without aliases, of the options trackerSettingsGroup declares, in the same
// order. Nothing ties the two lists together, so a setting added or renamed there has to be
// changed here as well.
const std::vector<std::string> &trackerSettingNames() {
  static const std::vector<std::string> names = {"capacity",
                                                 "hold-count",
                                                 "delay-count",
                                                 "device-orientation",
                                                 "angle-diff",
                                                 "sw-thresholds",
                                                 "strict-thresholds",
                                                 "link-tolerance",
                                                 "filter-exempt-tolerance",
                                                 "filter",
                                                 "recheck-conf"};
  return names;
}

// The first nine options are settings of the tracker itself and get their defaults from it. The
// last two, filter and recheck-conf, are stored outside tuning and carry fixed default texts.
std::vector<OptionEntry> trackerSettingsGroup(TrackerOptions *o) {
  const OptionGroup g = OptionGroup::TrackerSettings;
  std::vector<OptionEntry> declaredOptions;
  declaredOptions.push_back(makeOption(
      "capacity", "N", "faces and tracks, 1 to 35", g,
      [o](const OptionUse &use) {
        const int32_t capacity = intValue(use, use.value());
        // The test uses HWT_MAX_FACES, while the help and the message spell out 35: a change of
        // the constant has to reach both texts.
        if (capacity < 1 || capacity > HWT_MAX_FACES) {
          use.fail("the capacity is 1 to 35, not " + shownText(use.value()));
        }
        o->tuning.capacity = capacity;
      }));
  declaredOptions.back().letter = 'c';
  declaredOptions.push_back(
      makeOption("hold-count", "N", "frames a track is held without a face", g,
                 [o](const OptionUse &use) {
                   o->tuning.holdCount = intValue(use, use.value());
                 }));
  declaredOptions.push_back(
      makeOption("delay-count", "N", "frames before a new track is confirmed",
                 g, [o](const OptionUse &use) {
                   o->tuning.delayCount = intValue(use, use.value());
                 }));
  declaredOptions.push_back(
      makeOption("device-orientation", "DEG",
                 "device orientation until the input changes it", g,
                 [o](const OptionUse &use) {
                   o->tuning.deviceOrientation = intValue(use, use.value());
                 }));
  declaredOptions.push_back(
      makeOption("angle-diff", "DEG",
                 "angle difference beyond which the strict "
                 "thresholds apply",
                 g, [o](const OptionUse &use) {
                   o->tuning.angleDiff = intValue(use, use.value());
                 }));
  declaredOptions.back().aliases = {alias("strict-angle-diff")};
  declaredOptions.push_back(
      makeOption("sw-thresholds", "GOOD,SW,TRACKING",
                 "filter confidences a face needs: a good face, a "
                 "new track, a tracked face",
                 g, [o](const OptionUse &use) {
                   o->tuning.swThresholds = tripleValue(use);
                 }));
  declaredOptions.push_back(makeOption(
      "strict-thresholds", "GOOD,SW,TRACKING",
      "the same beyond the angle difference", g, [o](const OptionUse &use) {
        o->tuning.strictThresholds = tripleValue(use);
      }));
  declaredOptions.back().aliases = {alias("strict-sw-thresholds")};
  declaredOptions.push_back(
      makeOption("link-tolerance", "MOVE,RATIOMIN,RATIOMAX,ANGLE",
                 "how far a face may move, grow, shrink and turn and "
                 "still continue a track",
                 g, [o](const OptionUse &use) {
                   o->tuning.linkTolerance = toleranceValue(use);
                 }));
  declaredOptions.push_back(
      makeOption("filter-exempt-tolerance", "MOVE,RATIOMIN,RATIOMAX,ANGLE",
                 "the same for a face that skips the filter", g,
                 [o](const OptionUse &use) {
                   o->tuning.filterExemptTolerance = toleranceValue(use);
                 }));
  declaredOptions.back().aliases = {alias("filter-exempt-link-tolerance")};
  // Has to run before filter and recheck-conf are added, since trackerDefaultText has no answer
  // for those. The name is copied into the function because the entries move when the vector
  // grows, which would leave a reference to s dangling. The tracker is created only when a default
  // is asked for, not while the options are declared.
  for (OptionEntry &s : declaredOptions) {
    const std::string name = s.name;
    s.defaultOf = [name] { return trackerDefaultText(name); };
  }
  declaredOptions.push_back(makeOption(
      "filter", "MODE",
      "the false-positive filter: auto, the recorded filter confidence where "
      "the input has one and the stand-in elsewhere; rescale, the stand-in "
      "for every face; none, no filter (no hardware face can then start a "
      "track)",
      g, [o](const OptionUse &use) {
        o->filter = use.choice<session::FilterMode>(
            {{"auto", session::FilterMode::Auto},
             {"rescale", session::FilterMode::Rescale},
             {"none", session::FilterMode::None}});
      }));
  // Only a text for the reader: it stores nothing in o, so it has to agree with the value the
  // struct starts with. The same holds for the other fixed default texts.
  declaredOptions.back().defaultText = "auto";
  declaredOptions.back().aliases = {implying("no-filter", "none")};
  declaredOptions.push_back(
      makeOption("recheck-conf", "N|keep",
                 "confidence given to a held face re-checked without "
                 "a detection; keep: its last one (0 lets held tracks "
                 "expire by count)",
                 g, [o](const OptionUse &use) {
                   // The word is tested first, as it is not a number. An empty recheckConf means
                   // that a held face keeps its last confidence, which differs from 0, a
                   // confidence actually given to it.
                   if (use.value() == "keep") {
                     o->recheckConf.reset();
                   } else {
                     o->recheckConf = intValue(use, use.value());
                   }
                 }));
  declaredOptions.back().defaultText = "0";
  return declaredOptions;
}

// The capacity is a parameter because it belongs to the tracker settings, not to the input
// options. maxFrames is handed on as stopAfter, the count at which reading ends.
recording::ReadLimits InputOptions::readLimits(int32_t capacity) const {
  recording::ReadLimits limits;
  limits.capacity = capacity;
  limits.minScore = minScore;
  limits.stopAfter = maxFrames;
  return limits;
}

std::vector<OptionEntry> inputMappingGroup(InputOptions *o) {
  const OptionGroup g = OptionGroup::InputMapping;
  std::vector<OptionEntry> declaredOptions;
  declaredOptions.push_back(makeOption(
      "input-format", "FMT",
      "csv (the tools' own recordings) or mot (MOTChallenge det.txt)", g,
      [o](const OptionUse &use) {
        o->format = use.choice<recording::InputFormat>(
            {{"csv", recording::InputFormat::Csv},
             {"mot", recording::InputFormat::Mot}});
      }));
  declaredOptions.back().letter = 'i';
  declaredOptions.back().defaultText = "mot for a .txt file, csv otherwise";
  declaredOptions.push_back(
      makeOption("score-range", "LOW,HIGH",
                 "detector scores mapped linearly onto the hardware "
                 "confidence 0..9; scores outside are clamped, with a "
                 "warning",
                 g, [o](const OptionUse &use) {
                   const auto parts = use.fields(2, "LOW,HIGH");
                   const double low = realValue(use, parts[0]);
                   const double high = realValue(use, parts[1]);
                   // Equal bounds are refused too: 1,1 would leave a range of no width to map onto
                   // 0..9. The range is stored only after this test, so a refused pair never
                   // reaches o.
                   if (!(low < high)) {
                     use.fail("LOW must be below HIGH");
                   }
                   o->scoreRange = {low, high};
                 }));
  declaredOptions.back().defaultText = "0,1";
  declaredOptions.back().aliases = {alias("mot-conf-range")};
  declaredOptions.push_back(
      makeOption("min-score", "X",
                 "drop hardware boxes scoring below X on the input's "
                 "own scale before the tracker sees them",
                 g, [o](const OptionUse &use) {
                   o->minScore = realValue(use, use.value());
                 }));
  declaredOptions.back().defaultText = "none";
  declaredOptions.back().aliases = {alias("min-conf")};
  // The least value is 1, so 0 is refused and does not mean "all"; reading everything is asked for
  // by leaving the option out.
  declaredOptions.push_back(makeOption(
      "max-frames", "N",
      "stop after N input frames (without it, an input "
      "spanning more than 10000000 frames is refused)",
      g, [o](const OptionUse &use) { o->maxFrames = countValue(use, 1); }));
  declaredOptions.back().defaultText = "all";
  // The empty form is that of an option without a value, and the set function ignores its
  // argument: using the option is enough to store false.
  declaredOptions.push_back(makeOption(
      "no-supplementary", "", "leave out the supplementary detector's faces", g,
      [o](const OptionUse &) { o->supplementary = false; }));
  return declaredOptions;
}

// Returns what is wrong, or an empty string when all is well, which is the form parsed expects of
// a reader. The mask is built aside and stored only at the end, so an unknown name leaves
// *statuses as it was. The list replaces the earlier set and does not add to it: "delay,lost_hw"
// gives exactly those two bits, and a repeated name changes nothing.
std::string parseStatusSet(std::string_view text, uint32_t *statuses) {
  // statusSetText has the same table for the way back; a name changed in one must be changed in
  // the other, or a printed set can no longer be read.
  static const struct {
    const char *name;
    int32_t status;
  } kNames[] = {{"delay", HWT_STATUS_DELAY},
                {"consist", HWT_STATUS_CONSIST},
                {"lost_hw", HWT_STATUS_LOST_HW},
                {"lost_sw", HWT_STATUS_LOST_SW},
                {"invalid", HWT_STATUS_INVALID}};
  uint32_t mask = 0;
  for (std::string_view part : recording::splitFields(text)) {
    bool known = false;
    for (const auto &entry : kNames) {
      if (part == entry.name) {
        mask |= recording::statusBit(entry.status);
        known = true;
      }
    }
    if (!known) {
      return "unknown status " + quotedText(part) +
             " (expected delay, consist, lost_hw, lost_sw or invalid)";
    }
  }
  *statuses = mask;
  return {};
}

// The names come out in the order of the table, not in the order they were typed: a set read from
// "invalid,delay" is written with delay first. An empty set gives an empty text, and bits that
// match no entry are left out. With a comma as the separator, parseStatusSet can read the text of
// a non-empty set.
std::string statusSetText(uint32_t statuses, char separator) {
  static const struct {
    const char *name;
    int32_t status;
  } kNames[] = {{"delay", HWT_STATUS_DELAY},
                {"consist", HWT_STATUS_CONSIST},
                {"lost_hw", HWT_STATUS_LOST_HW},
                {"lost_sw", HWT_STATUS_LOST_SW},
                {"invalid", HWT_STATUS_INVALID}};
  std::string text;
  for (const auto &entry : kNames) {
    if ((statuses & recording::statusBit(entry.status)) != 0) {
      text += (text.empty() ? "" : std::string(1, separator)) + entry.name;
    }
  }
  return text;
}

OptionEntry motStatusesOption(uint32_t *statuses) {
  OptionEntry s = makeOption(
      "mot-statuses", "LIST",
      "the statuses written and scored as MOT results: one "
      "set, names from delay, consist, lost_hw, lost_sw, "
      "invalid joined by commas",
      OptionGroup::OutputSelection, [statuses](const OptionUse &use) {
        *statuses = use.parsed(parseStatusSet);
      });
  // Written from the same constant that defines the default set, so the help cannot drift away
  // from it.
  s.defaultText = statusSetText(recording::kDefaultMotStatuses);
  return s;
}

std::vector<OptionEntry> scoringGeometryGroup(GeometryOptions *o) {
  const OptionGroup g = OptionGroup::ScoringGeometry;
  std::vector<OptionEntry> declaredOptions;
  declaredOptions.push_back(makeOption(
      "geometry", "NAME",
      "how a result box is compared with a truth box: boxes, their "
      "intersection over union; squared-truth, the same with each truth box "
      "made the square of its area about its centre; centre-distance, "
      "centres within a fraction of the true size; auto, squared-truth when "
      "every result box is a square and some truth box is not, boxes "
      "otherwise (the report says which and why)",
      g, [o](const OptionUse &use) {
        // The words are known to parseGeometryChoice, while the message and the help list them by
        // hand; a new geometry has to be added to both texts.
        if (!metrics::parseGeometryChoice(use.value(), &o->choice)) {
          use.fail("expected auto, boxes, squared-truth or centre-distance, "
                   "got " +
                   quotedText(use.value()));
        }
      }));
  declaredOptions.back().defaultText = "auto";
  declaredOptions.push_back(makeOption(
      "centre-fraction", "F",
      "for centre-distance: a match is a centre within F "
      "of the true size",
      g, [o](const OptionUse &use) {
        const double f = realValue(use, use.value());
        // Zero is refused along with negative numbers, because a match has to lie within a
        // positive part of the true size.
        if (!(f > 0.0)) {
          use.fail("expected a number above 0, got " + quotedText(use.value()));
        }
        o->centreFraction = f;
        // Remembers that the option was used, whatever its value, so that checkGeometry can object
        // even when the number typed is the default 0.5.
        o->fractionGiven = true;
      }));
  declaredOptions.back().defaultText = "0.5";
  return declaredOptions;
}

// To be called once all options are read: --centre-fraction may come before --geometry, so neither
// set function can judge the pair. Every other geometry is refused with a fraction, auto included.
// The fault lies between two options, so the error is thrown directly and names both.
void checkGeometry(const GeometryOptions &options) {
  if (options.fractionGiven &&
      options.choice != metrics::GeometryChoice::CentreDistance) {
    throw UsageError("--centre-fraction goes with --geometry=centre-distance");
  }
}

// The file names are copied into strings of their own, because use.value() only gives a view of
// the text.
std::vector<OptionEntry> generatorGroup(GeneratorOptions *o) {
  const OptionGroup g = OptionGroup::Generator;
  std::vector<OptionEntry> declaredOptions;
  declaredOptions.push_back(makeOption(
      "generate", "FILE",
      "write a synthetic recording (MOT detections for "
      ".txt) instead of replaying one",
      g, [o](const OptionUse &use) { o->path = std::string(use.value()); }));
  declaredOptions.push_back(makeOption(
      "seed", "N", "the scene's random seed", g, [o](const OptionUse &use) {
        // Read as an unsigned 64-bit number, as seeds may lie beyond the range of intValue.
        o->seed = use.parsed(recording::parseUint64);
      }));
  declaredOptions.back().defaultText = "1";
  declaredOptions.push_back(
      makeOption("generate-frames", "N", "frames of the scene", g,
                 [o](const OptionUse &use) {
                   const int32_t frames = intValue(use, use.value());
                   // Both ends are allowed: 1 and 10000000 pass, 0 and 10000001 do not. The
                   // message repeats the limits, so they have to change together.
                   if (frames < 1 || frames > 10000000) {
                     use.fail("the scene has 1 to 10000000 frames, "
                              "not " +
                              shownText(use.value()));
                   }
                   o->frames = frames;
                 }));
  declaredOptions.back().defaultText = "300";
  declaredOptions.back().aliases = {alias("frames")};
  declaredOptions.push_back(makeOption(
      "write-truth", "FILE", "also write the true boxes as MOT ground truth", g,
      [o](const OptionUse &use) { o->truthPath = std::string(use.value()); }));
  declaredOptions.back().aliases = {alias("ground-truth")};
  return declaredOptions;
}

// For options that only store a file name, in a group the caller picks. The path is written
// through the pointer each time the option is used, so the last use wins; nothing is opened or
// checked here.
OptionEntry fileOption(const std::string &name, const std::string &help,
                       std::string *path, OptionGroup group) {
  OptionEntry s;
  s.name = name;
  s.valueForm = "FILE";
  s.help = help;
  s.group = group;
  s.set = [path](const OptionUse &use) { *path = std::string(use.value()); };
  return s;
}

// value is what the flag becomes when the option is used, so one function serves options that turn
// something on and options that turn it off. valueForm is left unset because the option takes no
// value.
OptionEntry switchOption(const std::string &name, const std::string &help,
                         bool *flag, bool value, OptionGroup group) {
  OptionEntry s;
  s.name = name;
  s.help = help;
  s.group = group;
  s.set = [flag, value](const OptionUse &) { *flag = value; };
  return s;
}

} // namespace cli
