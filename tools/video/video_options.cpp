/*
 * Turns an argument list into a VideoOptions. Four adders fill one option table, whose setters
 * write either straight into the VideoOptions or, for choices that hang on other options, into a
 * staging VideoTable. parseVideoOptions runs the table over the arguments first and then resolves
 * the staged choices, because defaults such as the filter's score range or the delay count are
 * known only once the whole line is read. The help text and the table for tests come from the same
 * buildTable, so they list the options the parser takes.
 */
#include "video_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cascades.h"
#include "face_filter.h"
#include "hwtracker.h"
#include "option_groups.h"
#include "replay_session.h"
#include "text_fields.h"

namespace video {

namespace {

// Relative names, handed to findCascade when the command line names no cascade file.
constexpr const char *kFrontalHaar =
    "haarcascades/haarcascade_frontalface_default.xml";
constexpr const char *kFrontalLbp =
    "lbpcascades/lbpcascade_frontalface_improved.xml";
constexpr const char *kProfile = "haarcascades/haarcascade_profileface.xml";
// Default of --filter-cascade; it is looked up only when the cascade filter is the one chosen.
constexpr const char *kRecheck =
    "haarcascades/haarcascade_frontalface_alt2.xml";

// Serves both as the starting value in VideoTable and as the default shown in the help, so the two
// agree.
constexpr WeightRange kProfileScoreRange = {-1.0, 3.0};
// Limits an explicit --threads, while the next constant limits the count taken from the cores: 16
// cores give 8 threads by default, but --threads=16 gives 16.
constexpr int32_t kMostWorkers = 64;
constexpr int32_t kMostDefaultWorkers = 8;

// What the command line gave, before it is turned into the pipeline's
// settings: the shared groups' structs and the choices that depend on
// one another (the filter, the cascade files).
struct VideoTable {
  // Its setters hold pointers into this struct and into a VideoOptions, so neither may move or end
  // before the parse is over.
  cli::OptionTable table;
  cli::TrackerOptions tracker;
  cli::InputOptions input;
  cli::RunControl run;
  std::string detector = "haar";
  // Empty, here and in the next three paths, means that no file was named and a default one is
  // looked for.
  std::string cascade;
  std::string profileCascade;
  std::string filterCascade;
  std::string landmarkModel;
  std::string filterName; // empty: landmarks where built in, else cascade
  // Stays unset until given, because the default range differs between the landmark and the
  // cascade filter and the filter may be named later on the line.
  std::optional<WeightRange> filterWeights;
  WeightRange profileWeights = kProfileScoreRange;
  BoxJudgement judgement = BoxJudgement::WholeBox;
  // Tells an explicit --filter-judge=box from the default of the same value; without it the option
  // could not be refused beside another filter.
  bool judgeGiven = false;
  bool supplementary = false;
};

std::string numberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Gives the LOW,HIGH form that the range options themselves take: {-1.0, 3.0} becomes "-1,3".
std::string rangeText(const WeightRange &range) {
  return numberText(range.low) + "," + numberText(range.high);
}

// Both bounds are inclusive. Blanks around the number are dropped before parsing, but the message
// quotes the value as typed. The callers store the result at once, so they count on fail() not
// returning.
int32_t boundedInt(const cli::OptionUse &use, int32_t least, int32_t most) {
  const int32_t value =
      use.parsed(recording::trimBlanks(use.value()), recording::parseInt32);
  if (value < least || value > most) {
    use.fail("expected " + std::to_string(least) + " to " +
             std::to_string(most) + ", got " + cli::quotedText(use.value()));
  }
  return value;
}

// Takes the text apart from the option so that rangeValue can pass one half of a pair while errors
// still name the whole option.
double realValue(const cli::OptionUse &use, std::string_view text) {
  return use.parsed(recording::trimBlanks(text), recording::parseFiniteDouble);
}

// LOW,HIGH read and checked as the shared --score-range is.
WeightRange rangeValue(const cli::OptionUse &use) {
  const auto parts = use.fields(2, "LOW,HIGH");
  const WeightRange range{realValue(use, parts[0]), realValue(use, parts[1])};
  // Equal ends are refused too: "1,1" has no width to map weights onto.
  if (!(range.low < range.high)) {
    use.fail("LOW must be below HIGH");
  }
  return range;
}

// Fills the fields that the plain options need. A caller that wants more, such as an optional
// value, sets it on the returned entry before adding it, as --reset-on-cut does.
cli::OptionEntry option(const char *name, const char *form,
                        const std::string &defaultText, const std::string &help,
                        cli::OptionGroup group,
                        std::function<void(const cli::OptionUse &)> set) {
  cli::OptionEntry declared;
  declared.name = name;
  declared.valueForm = form;
  declared.defaultText = defaultText;
  declared.help = help;
  declared.group = group;
  declared.set = std::move(set);
  return declared;
}

// Defaults to the Outputs group, so the detector options, which name files to read, must pass
// their own group.
cli::OptionEntry
fileOption(const char *name, const std::string &help, std::string *path,
           cli::OptionGroup group = cli::OptionGroup::Outputs) {
  return cli::fileOption(name, help, path, group);
}

// The detectors, the filter and the scene cuts: the tool's own options.
void addDetectorOptions(VideoTable *t, VideoOptions *o) {
  const cli::OptionGroup g = cli::OptionGroup::Tool;
  // Width, face size and scene cuts depend on no other option and go straight into the pipeline
  // settings; the other setters here store into *t for parseVideoOptions to resolve.
  PipelineSettings *p = &o->pipeline;
  cli::OptionTable &table = t->table;
  table.add(option("width", "N", "320",
                   "working width of the detectors, 32 or more; 0: the "
                   "frame's own",
                   g, [p](const cli::OptionUse &use) {
                     // 0 has to pass the first check because it means the frame's own width, so 1
                     // to 31 are turned away by a second one: 20 passes boundedInt and fails here.
                     const int32_t width = boundedInt(use, 0, 16384);
                     if (width != 0 && width < 32) {
                       use.fail("expected 0 or 32 to 16384, got " +
                                cli::quotedText(use.value()));
                     }
                     p->workingWidth = width;
                   }));
  table.add(option("detector", "NAME", "haar",
                   "the hardware detector's frontal cascade: haar or lbp", g,
                   [t](const cli::OptionUse &use) {
                     // parseVideoOptions tests for "lbp" and takes anything else as haar, so a
                     // further name here needs a branch there.
                     t->detector = use.choice<std::string>(
                         {{"haar", "haar"}, {"lbp", "lbp"}});
                   }));
  // A file given here wins over --detector, whose choice then has no effect.
  table.add(fileOption("cascade", "its cascade file instead", &t->cascade, g));
  table.add(option("min-face", "F", "0.08",
                   "smallest face, as a fraction of the working width "
                   "(above 0, at most 1)",
                   g, [p](const cli::OptionUse &use) {
                     const double f = realValue(use, use.value());
                     // At the width of 320 the fraction 0.08 asks for faces of about 26 pixels.
                     // The supplementary detector is given the same fraction.
                     if (!(f > 0.0 && f <= 1.0)) {
                       use.fail("expected a fraction above 0, at most 1, "
                                "got " +
                                cli::quotedText(use.value()));
                     }
                     p->hardware.minFaceFraction = f;
                   }));
  table.add(fileOption("profile-cascade",
                       "the supplementary detector's cascade file",
                       &t->profileCascade, g));
  table.add(option(
      "profile-score-range", "LOW,HIGH", rangeText(kProfileScoreRange),
      "the supplementary detector's level weights mapped onto "
      "its confidence 0..999",
      g,
      [t](const cli::OptionUse &use) { t->profileWeights = rangeValue(use); }));
  table.add(fileOption("filter-cascade",
                       "the cascade filter's re-check cascade file",
                       &t->filterCascade, g));
  table.add(option("filter-score-range", "LOW,HIGH",
                   "landmarks: " + rangeText(kLandmarkScoreRange) +
                       ", cascade: " + rangeText(kCascadeScoreRange),
                   "an agreeing face's weight mapped onto the filter "
                   "confidence 520..999 (the landmark filter's weight is the "
                   "face detector's HOG confidence)",
                   g, [t](const cli::OptionUse &use) {
                     t->filterWeights = rangeValue(use);
                   }));
  table.add(option("filter-judge", "box|any", "box",
                   "with --filter=cascade: the face found must agree with "
                   "the whole box (box) or be any face in its crop (any)",
                   g, [t](const cli::OptionUse &use) {
                     t->judgement = use.choice<BoxJudgement>(
                         {{"box", BoxJudgement::WholeBox},
                          {"any", BoxJudgement::AnyFace}});
                     t->judgeGiven = true;
                   }));
  table.add(fileOption("landmark-model",
                       "the 68-point landmark model of the landmark filter "
                       "(found where libdlib-data installs it)",
                       &t->landmarkModel, g));
  // The default in the help is read from the settings themselves, so a changed threshold shows up
  // here without an edit.
  cli::OptionEntry cut =
      option("reset-on-cut", "D", "on, D " + numberText(p->cutThreshold),
             "reset tracking at a scene cut: the colour histogram distance "
             "between frames above D (between 0 and 1) and the layout "
             "changed, lasting beyond one frame",
             g, [p](const cli::OptionUse &use) {
               // Set before the value is looked at, because the bare option is enough to turn the
               // reset on. The threshold then stays as it was, including one set by an earlier
               // --reset-on-cut=D.
               p->resetOnCut = true;
               if (use.value().empty()) {
                 return;
               }
               const double d = realValue(use, use.value());
               // Both ends are excluded, so 0 and 1 are errors, not ways to say "always" or
               // "never"; --no-reset-on-cut is the way to turn it off.
               if (!(d > 0.0 && d < 1.0)) {
                 use.fail("expected a distance between 0 and 1, got " +
                          cli::quotedText(use.value()));
               }
               p->cutThreshold = d;
             });
  // Allows --reset-on-cut without =D; the setter's test for an empty value relies on it.
  cut.optionalValue = true;
  table.add(std::move(cut));
  table.add(option("no-reset-on-cut", "", "", "never reset tracking", g,
                   [p](const cli::OptionUse &) { p->resetOnCut = false; }));
}

// The paths are stored as typed; whether a name suits a video or an image is judged in
// checkOutputKinds. The numeric defaults in the help come from *o, so they follow the initializers
// in VideoOptions.
void addOutputOptions(VideoTable *t, VideoOptions *o) {
  const cli::OptionGroup g = cli::OptionGroup::Outputs;
  cli::OptionTable &table = t->table;
  table.add(fileOption("video", "the annotated video (.avi: Motion JPEG)",
                       &o->videoPath));
  table.add(fileOption("contact-sheet",
                       "an image of every N-th frame, raw above tracked",
                       &o->sheetPath));
  table.add(option("sheet-every", "N", std::to_string(o->sheetEvery),
                   "frames between contact sheet tiles", g,
                   [o](const cli::OptionUse &use) {
                     // At least 1, because ContactSheet takes the frame number modulo this value.
                     // With 15, frames 1, 16, 31 and so on become tiles.
                     o->sheetEvery = boundedInt(use, 1, 1000000);
                   }));
  table.add(option("sheet-columns", "N", std::to_string(o->sheetColumns),
                   "contact sheet tiles per row", g,
                   [o](const cli::OptionUse &use) {
                     o->sheetColumns = boundedInt(use, 1, 100);
                   }));
  table.add(option("sheet-tile-width", "N", std::to_string(o->sheetTileWidth),
                   "contact sheet tile width in pixels", g,
                   [o](const cli::OptionUse &use) {
                     o->sheetTileWidth = boundedInt(use, 32, 4096);
                   }));
  table.add(fileOption("recording",
                       "the tracker's input and settings, for "
                       "hwtracker-replay",
                       &o->recordingPath));
  table.add(fileOption("html",
                       "one self-contained page of the run's tracks and the "
                       "tracker's decisions",
                       &o->htmlPath));
  table.add(
      fileOption("results", "the tracker's results as CSV", &o->resultsPath));
  table.add(fileOption("truth",
                       "MOTChallenge truth boxes to score the run against",
                       &o->truthPath));
  table.add(option("allow-short-input", "", "",
                   "a file that ends before the frames it announces still "
                   "gives its outputs and exit status 0",
                   g,
                   [o](const cli::OptionUse &) { o->allowShortInput = true; }));
}

// The shared groups, adjusted where the video tool differs: it runs its
// own detectors and filter, so the detection input's format, the recorded
// filter and the re-check confidence do not apply.
void addSharedOptions(VideoTable *t) {
  cli::OptionTable &table = t->table;
  // A group has to be in the table before remove() and at() can name its entries, so each add
  // comes ahead of the adjustments to it.
  table.add(cli::trackerSettingsGroup(&t->tracker));
  table.remove("recheck-conf");
  {
    // Each reference into the table lives in a block of its own and is not used after a later add
    // or remove.
    cli::OptionEntry &delay = table.at("delay-count");
    // With the landmark filter parseVideoOptions fills in kLandmarkDelayCount when no count is
    // given; with the other filters the count stays unset and the tracker's own applies. A build
    // without landmarks shows just the latter.
    delay.defaultOf = [] {
      const std::string tracker = cli::trackerDefaultText("delay-count");
      return landmarksBuiltIn()
                 ? std::to_string(kLandmarkDelayCount) +
                       " with the landmark filter, else " + tracker
                 : tracker;
    };
  }
  {
    cli::OptionEntry &turn = table.at("device-orientation");
    turn.help = "the device turned by DEG degrees (0, 90, 180 or 270): "
                "faces are searched upright";
    turn.defaultOf = [] {
      return "the frames as they are, the tracker's own " +
             cli::trackerDefaultText("device-orientation");
    };
    // Copied out before set is replaced, since the new setter calls the old one.
    auto shared = turn.set;
    turn.set = [shared, t](const cli::OptionUse &use) {
      // Has to run first: it parses and stores the angle, and the dereference below needs the
      // optional filled. 45 is therefore stored and then refused.
      shared(use);
      const int32_t d = *t->tracker.tuning.deviceOrientation;
      if (d != 0 && d != 90 && d != 180 && d != 270) {
        use.fail("expected 0, 90, 180 or 270, got " +
                 cli::quotedText(use.value()));
      }
    };
  }
  {
    cli::OptionEntry &filter = table.at("filter");
    filter.help = "the false-positive filter: landmarks, a face detector "
                  "and facial landmarks (where built in); cascade, a "
                  "re-check cascade; none, no filter";
    // The group's fixed text gives way to one computed from the build, matching the choice
    // parseVideoOptions makes when no filter is named.
    filter.defaultText.clear();
    filter.defaultOf = [] {
      return std::string(landmarksBuiltIn() ? "landmarks" : "cascade");
    };
    // Replaces the group's setter instead of wrapping it, so the name lands in filterName.
    // "landmarks" is accepted in every build; parseVideoOptions refuses it where the filter is not
    // built in, with a message that says why.
    filter.set = [t](const cli::OptionUse &use) {
      t->filterName = use.choice<std::string>({{"landmarks", "landmarks"},
                                               {"cascade", "cascade"},
                                               {"none", "none"}});
    };
  }

  table.add(cli::inputMappingGroup(&t->input));
  table.remove("input-format");
  {
    // The group's setter stays and still writes t->input.scoreRange. The default shown here comes
    // into force in parseVideoOptions, which uses kHardwareScoreRange unless the option was given.
    cli::OptionEntry &range = table.at("score-range");
    range.help = "the hardware detector's level weights mapped linearly onto "
                 "the hardware confidence 0..9";
    range.defaultText = rangeText(kHardwareScoreRange);
  }
  {
    cli::OptionEntry &frames = table.at("max-frames");
    frames.help = "stop after N frames";
    // --frames works as a second name for --max-frames.
    frames.aliases.push_back({"frames", "", false});
  }
  table.at("no-supplementary").help =
      "run no supplementary detector (the default)";
  // Off unless asked for, so an ordinary run needs no profile cascade file.
  table.add(option("supplementary", "", "",
                   "run the supplementary (profile) detector too; its faces "
                   "are merged in",
                   cli::OptionGroup::InputMapping,
                   [t](const cli::OptionUse &) { t->supplementary = true; }));
  // --no-supplementary after --supplementary leaves it off again.
  table.at("no-supplementary").set = [t](const cli::OptionUse &) {
    t->supplementary = false;
  };
}

void addRunControl(VideoTable *t) {
  cli::OptionTable &table = t->table;
  table.add(cli::helpAndVersion(&t->run));
  // Unlike the shared groups above, these entries arrive as single values and can be changed
  // before they are added.
  cli::OptionEntry threads = cli::threadsOption(
      &t->run, "the cores, at most " + std::to_string(kMostDefaultWorkers));
  threads.help = "detection threads, at most " + std::to_string(kMostWorkers);
  auto shared = threads.set;
  // The shared setter parses and stores the count, then the upper limit is checked on the stored
  // number: 64 passes, 65 fails. The limit also keeps the later cast to int32_t within range.
  threads.set = [shared, t](const cli::OptionUse &use) {
    shared(use);
    if (t->run.threads > static_cast<unsigned>(kMostWorkers)) {
      use.fail("expected at most " + std::to_string(kMostWorkers) +
               " threads, got " + cli::quotedText(use.value()));
    }
  };
  table.add(std::move(threads));
  table.add(cli::progressOptions(&t->run));
  table.add(cli::noSummaryOption(&t->run));
  cli::OptionEntry verbose = cli::verboseOption(&t->run);
  verbose.help = "OpenCV's own messages too, on standard error";
  table.add(std::move(verbose));
}

// No adder changes an entry that another one added, so an option can be adjusted by reading one
// function. *o must be freshly made, as several help defaults are read from it.
void buildTable(VideoTable *t, VideoOptions *o) {
  addDetectorOptions(t, o);
  addSharedOptions(t);
  addOutputOptions(t, o);
  addRunControl(t);
}

// Ends with the heading of the tool's own options, so these have to come first in the help.
const char *const kUsageHead =
    R"(Usage: hwtracker-video [OPTION]... INPUT
Detects faces in a video, a folder of images or a camera (camera:N,
/dev/videoN) and tracks them with hwtracker.

Detectors, filter and scene cuts:)";

// The line break right after the opening parenthesis is part of the text and sets the closing
// paragraph apart from the options.
const char *const kUsageTail = R"(
The summary goes to standard output. No output may be the input or another
output. Exit status: 0 on success, 1 for an input that cannot be read or
ends short, or an output that cannot be written, 2 for a bad command line.
)";

// The tracker refuses a value the parser let through (a negative hold
// count): found now, before any detector is loaded, with the message the
// replay gives.
void checkTuning(const session::TrackerTuning &tuning) {
  // A trial tracker, made only to see whether the values are accepted. The capacity is judged by
  // the creation itself, the remaining settings by applyTuning.
  HWTRHandle *tracker = HWTracker_CreateHandle(tuning.capacity);
  if (tracker == nullptr) {
    throw UsageError("--capacity " + std::to_string(tuning.capacity) +
                     ": the tracker rejected the value");
  }
  try {
    session::applyTuning(tracker, tuning);
  } catch (const cli::InputError &error) {
    // The handle is a plain pointer that nothing else frees, so it is deleted before the new
    // exception leaves. The error becomes a UsageError because the fault lies in the command line,
    // which means exit status 2.
    HWTracker_DeleteHandle(tracker);
    throw UsageError(error.what());
  }
  HWTracker_DeleteHandle(tracker);
}

} // namespace

// The two structs only lend their defaults and live until help() has returned the text.
std::string videoUsage() {
  VideoTable t;
  VideoOptions o;
  buildTable(&t, &o);
  return t.table.help(kUsageHead, kUsageTail);
}

// The returned copy keeps setters that point at t and o, which end with this call. It serves for
// reading names and texts, not for parsing.
cli::OptionTable videoOptionTable() {
  VideoTable t;
  VideoOptions o;
  buildTable(&t, &o);
  return t.table; // its setters are never called
}

// Works in a fixed order: parse, help and version, operands, tuning, detectors, filter. Later
// steps read what earlier ones settled; the profile detector, for one, copies values from the
// hardware settings.
VideoOptions parseVideoOptions(int argc, char **argv) {
  VideoOptions o;
  VideoTable t;
  buildTable(&t, &o);
  const cli::ParsedLine line = t.table.parse(argc, argv);
  o.help = t.run.help;
  o.version = t.run.version;
  // Returns before the input is demanded, so --help alone is a valid line. The pipeline is left
  // unresolved then, with no cascade looked up.
  if (o.help || o.version) {
    return o;
  }
  o.progress = t.run.progress;
  o.summary = t.run.summary;
  o.verbose = t.run.verbose;
  if (line.operands.empty()) {
    throw UsageError("no input (a video file, a folder of images or camera:N)");
  }
  if (line.operands.size() > 1) {
    throw UsageError(
        "more than one input: " + cli::shownText(line.operands[0]) + " and " +
        cli::shownText(line.operands[1]));
  }
  o.input = line.operands.front();

  PipelineSettings &p = o.pipeline;
  p.tuning = t.tracker.tuning;
  // Tries the values from the command line alone; the landmark filter's delay count is filled in
  // further down.
  checkTuning(p.tuning);
  // 0 means that --threads was not given. hardware_concurrency may itself return 0 when the count
  // is unknown, which the clamp turns into 1.
  p.workers = t.run.threads != 0
                  ? static_cast<int32_t>(t.run.threads)
                  : static_cast<int32_t>(std::clamp<unsigned>(
                        std::thread::hardware_concurrency(), 1u,
                        static_cast<unsigned>(kMostDefaultWorkers)));
  // Asks whether the option was given instead of comparing values, because scoreRange holds a
  // value of the shared group even when it was not.
  p.hardware.weights =
      line.given("score-range")
          ? WeightRange{t.input.scoreRange.low, t.input.scoreRange.high}
          : kHardwareScoreRange;
  p.hardware.minScore = t.input.minScore;
  p.maxFrames = t.input.maxFrames.value_or(0);
  // findCascade is called only without --cascade, so a named file works where no cascades are
  // installed.
  p.hardware.cascadePath =
      !t.cascade.empty()
          ? t.cascade
          : findCascade(t.detector == "lbp" ? kFrontalLbp : kFrontalHaar);
  if (t.supplementary) {
    // Built from the finished hardware settings, so this must come after them. Without
    // --supplementary, p.supplementary is left untouched.
    DetectorSettings profile;
    profile.weights = t.profileWeights;
    profile.minFaceFraction = p.hardware.minFaceFraction;
    profile.cascadePath =
        !t.profileCascade.empty() ? t.profileCascade : findCascade(kProfile);
    profile.scaleFactor = p.hardware.scaleFactor;
    p.supplementary = profile;
  }

  std::string filterName = t.filterName;
  if (filterName.empty()) {
    filterName = landmarksBuiltIn() ? "landmarks" : "cascade";
  }
  // Checked after the default is resolved, so --filter-judge=any on its own is an error where
  // landmarks are built in and valid where the cascade is the default.
  if (t.judgeGiven && filterName != "cascade") {
    throw UsageError("--filter-judge: applies to --filter=cascade only");
  }
  FilterSettings filter;
  filter.judgement = t.judgement;
  if (filterName == "landmarks") {
    // Only an explicit --filter=landmarks gets here in a build without them, as the default would
    // have been cascade.
    if (!landmarksBuiltIn()) {
      throw UsageError("--filter=landmarks: this build has no landmark "
                       "filter (dlib was not found when it was built)");
    }
    filter.kind = FilterKind::Landmarks;
    filter.landmarkModelPath =
        !t.landmarkModel.empty() ? t.landmarkModel : findLandmarkModel();
    // This also stops a run in which landmarks was merely the default: a missing model is reported
    // and does not fall back to the cascade filter.
    if (filter.landmarkModelPath.empty()) {
      throw UsageError("--filter=landmarks: no landmark model found; give "
                       "--landmark-model=FILE (Debian: libdlib-data)");
    }
    filter.weights = t.filterWeights.value_or(kLandmarkScoreRange);
    p.filter = filter;
    // The delayed confirmation guards against a one-frame false detection.
    // The landmark check is that second look already, from another
    // detector family, every frame a new face is seen: a face it confirms
    // is shown at once (unless --delay-count says otherwise).
    if (!p.tuning.delayCount) {
      // Stored in the tuning itself, so recordedTrackerSettings writes it out and a replay gets
      // the same delay.
      p.tuning.delayCount = kLandmarkDelayCount;
    }
  } else if (filterName == "cascade") {
    filter.cascadePath =
        !t.filterCascade.empty() ? t.filterCascade : findCascade(kRecheck);
    filter.weights = t.filterWeights.value_or(kCascadeScoreRange);
    p.filter = filter;
  }
  // "none" took neither branch: p.filter is still unset, which recordedTrackerSettings records as
  // --filter=none.
  return o;
}

} // namespace video
