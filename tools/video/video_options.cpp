#include "video_options.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cascades.h"
#include "face_filter.h"
#include "text_fields.h"

namespace video {

namespace {

constexpr const char *kFrontalHaar =
    "haarcascades/haarcascade_frontalface_default.xml";
constexpr const char *kFrontalLbp =
    "lbpcascades/lbpcascade_frontalface_improved.xml";
constexpr const char *kProfile = "haarcascades/haarcascade_profileface.xml";
constexpr const char *kRecheck =
    "haarcascades/haarcascade_frontalface_alt2.xml";

int32_t intValue(const std::string &option, const std::string &value,
                 int32_t least, int32_t most) {
  int32_t v = 0;
  const std::string problem = replay::parseInt32(value, &v);
  if (!problem.empty()) {
    throw UsageError(option + ": " + problem);
  }
  if (v < least || v > most) {
    throw UsageError(option + ": " + value + " is outside " +
                     std::to_string(least) + ".." + std::to_string(most));
  }
  return v;
}

double doubleValue(const std::string &option, const std::string &value) {
  double v = 0.0;
  const std::string problem = replay::parseFiniteDouble(value, &v);
  if (!problem.empty()) {
    throw UsageError(option + ": " + problem);
  }
  return v;
}

WeightRange rangeValue(const std::string &option, const std::string &value) {
  const auto fields = replay::splitFields(value);
  if (fields.size() != 2) {
    throw UsageError(option + ": expected LOW,HIGH");
  }
  WeightRange range{doubleValue(option, std::string(fields[0])),
                    doubleValue(option, std::string(fields[1]))};
  if (!(range.high > range.low)) {
    throw UsageError(option + ": HIGH must be above LOW");
  }
  return range;
}

std::vector<std::string> listValue(const std::string &option,
                                   const std::string &value, size_t count,
                                   const char *form) {
  std::vector<std::string> parts;
  for (std::string_view field : replay::splitFields(value)) {
    parts.emplace_back(field);
  }
  if (parts.size() != count) {
    throw UsageError(option + ": expected " + form + ", got \"" + value + "\"");
  }
  return parts;
}

replay::ThresholdTriple tripleValue(const std::string &option,
                                    const std::string &value) {
  const auto parts = listValue(option, value, 3, "GOOD,SW,TRACKING");
  return {intValue(option, parts[0], 0, 1000),
          intValue(option, parts[1], 0, 1000),
          intValue(option, parts[2], 0, 1000)};
}

replay::LinkTolerance toleranceValue(const std::string &option,
                                     const std::string &value) {
  const auto parts =
      listValue(option, value, 4, "MOVE,RATIOMIN,RATIOMAX,ANGLE");
  return {static_cast<float>(doubleValue(option, parts[0])),
          static_cast<float>(doubleValue(option, parts[1])),
          static_cast<float>(doubleValue(option, parts[2])),
          static_cast<float>(doubleValue(option, parts[3]))};
}

} // namespace

std::string videoUsage() {
  return "Usage: hwtracker-video [OPTION]... INPUT\n"
         "Detects faces in a video, a folder of images or a camera "
         "(camera:N, /dev/videoN)\nand tracks them with hwtracker.\n"
         "\nOutputs:\n"
         "  --video=FILE            annotated video (.avi: Motion JPEG)\n"
         "  --contact-sheet=FILE    image of every N-th frame, raw above "
         "tracked\n"
         "  --sheet-every=N         frames between sheet tiles (15)\n"
         "  --sheet-columns=N       tiles per row (6)\n"
         "  --sheet-tile-width=N    pixels (240)\n"
         "  --recording=FILE        the tracker's input, for hwtracker-replay\n"
         "  --html=FILE             one page of the run's tracks and "
         "decisions\n"
         "  --results=FILE          the tracker's results as CSV\n"
         "  --truth=FILE            MOTChallenge truth boxes to score against\n"
         "  --no-progress, --progress, --no-summary\n"
         "  --allow-short-input     a file that ends before the frames it "
         "announces\n"
         "                          still gives its outputs and exit status "
         "0\n"
         "  --verbose               OpenCV's own messages too\n"
         "\nDetectors:\n"
         "  --width=N               working width of the detectors (320; 0: "
         "the frame's)\n"
         "  --detector=haar|lbp     frontal cascade of the hardware detector "
         "(haar)\n"
         "  --cascade=FILE          its cascade file instead\n"
         "  --score-range=LOW,HIGH  its level weights mapped onto 0..9 (-3,1)\n"
         "  --min-score=X           windows of a lower weight are dropped "
         "(none)\n"
         "  --min-face=F            smallest face, of the working width "
         "(0.08)\n"
         "  --profile-cascade=FILE  supplementary detector's cascade\n"
         "  --profile-score-range=LOW,HIGH  onto 0..999 (-1,3)\n"
         "  --supplementary         run the supplementary (profile) detector "
         "too\n"
         "  --no-supplementary      no supplementary detector (the default)\n"
         "  --filter-cascade=FILE   the filter's re-check cascade\n"
         "  --filter-score-range=LOW,HIGH  agreeing faces onto 520..999 "
         "(landmarks:\n"
         "                          -0.5,0.5, the HOG confidence; cascade: "
         "54,56.5)\n"
         "  --filter-judge=box|any  the found face must agree with the box "
         "(box)\n"
         "  --filter=landmarks|cascade|none  the false-positive filter: "
         "dlib's face\n"
         "                          detector and landmarks where built in "
         "(the default\n"
         "                          then), else the re-check cascade; "
         "--no-filter: none\n"
         "  --landmark-model=FILE   the 68-point landmark model\n"
         "\nTracking:\n"
         "  --reset-on-cut[=D]      reset tracking at a scene cut (the "
         "default): colour\n"
         "                          histogram distance above D (0.22) and "
         "the layout\n"
         "                          changed, lasting beyond one frame\n"
         "  --no-reset-on-cut       never reset\n"
         "  --capacity=N  --hold-count=N  --delay-count=N  --angle-diff=N\n"
         "  --sw-thresholds=GOOD,SW,TRACKING  "
         "--strict-thresholds=GOOD,SW,TRACKING\n"
         "  --link-tolerance=MOVE,RATIOMIN,RATIOMAX,ANGLE\n"
         "  --filter-exempt-tolerance=MOVE,RATIOMIN,RATIOMAX,ANGLE\n"
         "                          the tracker's settings (its defaults)\n"
         "  --device-orientation=D  the device turned by D degrees (0, 90, "
         "180, 270):\n"
         "                          faces are searched upright\n"
         "  -j, --threads=N         detection threads (the cores, at most 8)\n"
         "  --max-frames=N          stop after N frames (--frames=N too)\n"
         "  -h, --help  --version\n";
}

VideoOptions parseVideoOptions(int argc, char **argv) {
  VideoOptions o;
  PipelineSettings &p = o.pipeline;
  p.hardware.weights = kHardwareScoreRange;
  DetectorSettings profile;
  profile.weights = {-1.0, 3.0};
  FilterSettings filter;
  std::optional<WeightRange> filterWeights;
  std::string filterName;
  std::string landmarkModel;
  bool judgeGiven = false;
  bool useSupplementary = false;
  std::string detector = "haar";
  std::string cascade, profileCascade, filterCascade;
  p.workers = static_cast<int32_t>(
      std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 8u));

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h") {
      arg = "--help";
    } else if (arg == "-j") {
      if (i + 1 >= argc) {
        throw UsageError("-j needs a value (-j N)");
      }
      arg = std::string("--threads=") + argv[++i];
    } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
      arg = "--threads=" + arg.substr(arg[2] == '=' ? 3 : 2);
    }
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      if (!o.input.empty()) {
        throw UsageError("more than one input: " + o.input + " and " + arg);
      }
      o.input = arg;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : "";
    auto need = [&]() {
      if (!hasValue || value.empty()) {
        throw UsageError(name + " needs a value (" + name + "=...)");
      }
    };
    auto none = [&]() {
      if (hasValue) {
        throw UsageError(name + " takes no value");
      }
    };
    if (name == "--help") {
      none();
      o.help = true;
    } else if (name == "--version") {
      none();
      o.version = true;
    } else if (name == "--video") {
      need();
      o.videoPath = value;
    } else if (name == "--contact-sheet") {
      need();
      o.sheetPath = value;
    } else if (name == "--sheet-every") {
      need();
      o.sheetEvery = intValue(name, value, 1, 1000000);
    } else if (name == "--sheet-columns") {
      need();
      o.sheetColumns = intValue(name, value, 1, 100);
    } else if (name == "--sheet-tile-width") {
      need();
      o.sheetTileWidth = intValue(name, value, 32, 4096);
    } else if (name == "--recording") {
      need();
      o.recordingPath = value;
    } else if (name == "--html") {
      need();
      o.htmlPath = value;
    } else if (name == "--results") {
      need();
      o.resultsPath = value;
    } else if (name == "--truth") {
      need();
      o.truthPath = value;
    } else if (name == "--progress") {
      none();
      o.progress = 1;
    } else if (name == "--no-progress") {
      none();
      o.progress = 0;
    } else if (name == "--verbose") {
      none();
      o.verbose = true;
    } else if (name == "--allow-short-input") {
      none();
      o.allowShortInput = true;
    } else if (name == "--no-summary") {
      none();
      o.summary = false;
    } else if (name == "--width") {
      need();
      p.workingWidth = intValue(name, value, 0, 16384);
      if (p.workingWidth != 0 && p.workingWidth < 32) {
        throw UsageError("--width: " + value + " is below 32");
      }
    } else if (name == "--detector") {
      need();
      if (value != "haar" && value != "lbp") {
        throw UsageError("--detector: expected haar or lbp, not " + value);
      }
      detector = value;
    } else if (name == "--cascade") {
      need();
      cascade = value;
    } else if (name == "--score-range") {
      need();
      p.hardware.weights = rangeValue(name, value);
    } else if (name == "--min-face") {
      need();
      const double f = doubleValue(name, value);
      if (!(f > 0.0 && f <= 1.0)) {
        throw UsageError("--min-face: expected a fraction above 0, at most 1");
      }
      p.hardware.minFaceFraction = f;
      profile.minFaceFraction = f;
    } else if (name == "--profile-cascade") {
      need();
      profileCascade = value;
    } else if (name == "--profile-score-range") {
      need();
      profile.weights = rangeValue(name, value);
    } else if (name == "--no-supplementary") {
      none();
      useSupplementary = false;
    } else if (name == "--supplementary") {
      none();
      useSupplementary = true;
    } else if (name == "--filter-cascade") {
      need();
      filterCascade = value;
    } else if (name == "--filter-score-range") {
      need();
      filterWeights = rangeValue(name, value);
    } else if (name == "--filter-judge") {
      need();
      judgeGiven = true;
      if (value == "box") {
        filter.judgement = BoxJudgement::WholeBox;
      } else if (value == "any") {
        filter.judgement = BoxJudgement::AnyFace;
      } else {
        throw UsageError("--filter-judge: expected box or any, not " + value);
      }
    } else if (name == "--no-filter") {
      none();
      filterName = "none";
    } else if (name == "--filter") {
      need();
      if (value != "landmarks" && value != "cascade" && value != "none") {
        throw UsageError("--filter: expected landmarks, cascade or none, not " +
                         value);
      }
      filterName = value;
    } else if (name == "--landmark-model") {
      need();
      landmarkModel = value;
    } else if (name == "--device-orientation") {
      need();
      const int32_t d = intValue(name, value, 0, 270);
      if (d % 90 != 0) {
        throw UsageError("--device-orientation: expected 0, 90, 180 or 270, "
                         "not " +
                         value);
      }
      p.tuning.deviceOrientation = d;
    } else if (name == "--no-reset-on-cut") {
      none();
      p.resetOnCut = false;
    } else if (name == "--reset-on-cut") {
      p.resetOnCut = true;
      if (hasValue) {
        const double d = doubleValue(name, value);
        if (!(d > 0.0 && d < 1.0)) {
          throw UsageError(
              "--reset-on-cut: expected a distance between 0 and 1");
        }
        p.cutThreshold = d;
      }
    } else if (name == "--capacity") {
      need();
      p.tuning.capacity = intValue(name, value, 1, HWT_MAX_FACES);
    } else if (name == "--hold-count") {
      need();
      p.tuning.holdCount = intValue(name, value, 0, 100000);
    } else if (name == "--delay-count") {
      need();
      p.tuning.delayCount = intValue(name, value, 0, 100000);
    } else if (name == "--threads") {
      need();
      p.workers = intValue(name, value, 1, 64);
    } else if (name == "--angle-diff") {
      need();
      p.tuning.angleDiff = intValue(name, value, 0, 180);
    } else if (name == "--sw-thresholds") {
      need();
      p.tuning.swThresholds = tripleValue(name, value);
    } else if (name == "--strict-thresholds") {
      need();
      p.tuning.strictThresholds = tripleValue(name, value);
    } else if (name == "--link-tolerance") {
      need();
      p.tuning.linkTolerance = toleranceValue(name, value);
    } else if (name == "--filter-exempt-tolerance") {
      need();
      p.tuning.filterExemptTolerance = toleranceValue(name, value);
    } else if (name == "--min-score") {
      need();
      p.hardware.minScore = doubleValue(name, value);
    } else if (name == "--frames" || name == "--max-frames") {
      need();
      p.maxFrames = intValue(name, value, 1, INT32_MAX - 1);
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (o.help || o.version) {
    return o;
  }
  if (o.input.empty()) {
    throw UsageError("no input (a video file, a folder of images or camera:N)");
  }
  p.hardware.cascadePath =
      !cascade.empty()
          ? cascade
          : findCascade(detector == "lbp" ? kFrontalLbp : kFrontalHaar);
  if (useSupplementary) {
    profile.cascadePath =
        !profileCascade.empty() ? profileCascade : findCascade(kProfile);
    profile.scaleFactor = p.hardware.scaleFactor;
    p.supplementary = profile;
  }
  if (filterName.empty()) {
    filterName = landmarksBuiltIn() ? "landmarks" : "cascade";
  }
  if (judgeGiven && filterName != "cascade") {
    throw UsageError("--filter-judge: applies to --filter=cascade only");
  }
  if (filterName == "landmarks") {
    if (!landmarksBuiltIn()) {
      throw UsageError("--filter=landmarks: this build has no landmark "
                       "filter (dlib was not found when it was built)");
    }
    filter.kind = FilterKind::Landmarks;
    filter.landmarkModelPath =
        !landmarkModel.empty() ? landmarkModel : findLandmarkModel();
    if (filter.landmarkModelPath.empty()) {
      throw UsageError("--filter=landmarks: no landmark model found; give "
                       "--landmark-model=FILE (Debian: libdlib-data)");
    }
    filter.weights = filterWeights.value_or(kLandmarkScoreRange);
    p.filter = filter;
    // The delayed confirmation guards against a one-frame false detection.
    // The landmark check is that second look already, from another
    // detector family, every frame a new face is seen: a face it confirms
    // is shown at once (unless --delay-count says otherwise).
    if (!p.tuning.delayCount) {
      p.tuning.delayCount = kLandmarkDelayCount;
    }
  } else if (filterName == "cascade") {
    filter.cascadePath =
        !filterCascade.empty() ? filterCascade : findCascade(kRecheck);
    filter.weights = filterWeights.value_or(kCascadeScoreRange);
    p.filter = filter;
  }
  return o;
}

} // namespace video
