// The parameters a search varies, their ranges, and the points of a grid or
// a random search over them.
#ifndef HWTRACKER_TOOLS_TUNE_SEARCH_SPACE_H
#define HWTRACKER_TOOLS_TUNE_SEARCH_SPACE_H

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mot_detections.h"
#include "tracker_settings.h"

namespace tune {

// A Triple is a whole GOOD,SW,TRACKING setting, held in one value as
// good x 2^34 + sw x 2^17 + tracking (each 0..131071), exact in a double.
// A Decimal is a double as the replay reads it (the input mapping), a Real
// a float as the tracker stores it.
enum class ParameterKind { Integer, Real, Decimal, Statuses, Triple };

enum class ParameterId {
  HoldCount,
  DelayCount,
  AngleDiff,
  LinkMove,
  LinkRatioMin,
  LinkRatioMax,
  LinkAngle,
  SwGood,
  SwNew,
  SwTracking,
  StrictGood,
  StrictNew,
  StrictTracking,
  Statuses,
  SwWhole,
  StrictWhole,
  MinScore,
  ScoreLow,
  ScoreHigh,
};

// Parameters are named as the replay's options: a whole option
// ("hold-count", "sw-thresholds") or one component of a compound option
// ("sw-thresholds.good", "link-tolerance.move").
struct ParameterInfo {
  ParameterId id;
  const char *name;
  ParameterKind kind;
  const char *meaning;
  const char *oldName = nullptr; // the name older searches used, or null
};

// Every parameter a search can vary, in the order the tables show them.
const std::vector<ParameterInfo> &parameterTable();
// Null for an unknown name; older names are read too.
const ParameterInfo *findParameter(std::string_view name);

// A parameter's values: a list, or a range LOW:HIGH with an optional STEP.
struct ParameterRange {
  const ParameterInfo *parameter = nullptr;
  std::vector<double> values; // the list, or LOW, HIGH[, STEP] expanded
  bool continuous = false;    // LOW:HIGH without a step (random search)
  double low = 0.0;
  double high = 0.0;
};

// "NAME=V1,V2,..." or "NAME=LOW:HIGH[:STEP]". The values of a whole
// compound option or a set are separated by ';': "sw-thresholds=600,800,
// 500;700,800,500", "mot-statuses=consist;consist,lost_hw" (two sets; one
// set's names are joined by ',' as --mot-statuses writes them, or '+').
// The older name "statuses" keeps its older form, sets separated by ','
// and names joined by '+'. Integers are whole numbers that fit in 32 bits,
// reals are rounded to float as the tracker stores them, and every bound
// and value of a real range must be a finite float. Throws
// cli::InputError naming what is wrong.
ParameterRange parseRange(std::string_view rangeText);

// Lines "NAME=..." as above; blank lines and '#' comments skipped.
std::vector<ParameterRange> readSpaceFile(const std::string &path);

// The values of the space's parameters, in the order of the space.
using Point = std::vector<double>;

struct SearchSpace {
  std::vector<ParameterRange> ranges;

  // The number of combinations. Throws when a range is continuous or
  // there are more than maxPoints.
  int64_t gridSize(int64_t maxPoints) const;
  // Combination index (0 <= index < gridSize), the first parameter
  // varying slowest: found from the index alone, so that a share of the
  // grid makes only its own points.
  Point gridPoint(int64_t index) const;
  // Point index of a random search with the seed: the same on every
  // machine, and found from the index alone.
  Point randomPoint(int64_t index, uint64_t seed) const;

  // Every combination, or the first count random points, in order.
  std::vector<Point> grid(int64_t maxPoints) const;
  std::vector<Point> random(int64_t count, uint64_t seed) const;
};

// What a tracker created with capacity uses when nothing is set.
struct TrackerDefaults {
  int32_t holdCount = 0;
  int32_t delayCount = 0;
  int32_t angleDiff = 0;
  session::ThresholdTriple sw;
  session::ThresholdTriple strict;
  session::LinkTolerance link;
  uint32_t statuses = 0;
};
TrackerDefaults readTrackerDefaults(int32_t capacity);

// The tuning and scored statuses of a point, starting from the defaults.
// How the recordings are read for a point: the detection input mapping.
struct InputMapping {
  recording::MotConfRange scoreRange;
  std::optional<double> minScore;
  bool operator==(const InputMapping &other) const {
    return scoreRange.low == other.scoreRange.low &&
           scoreRange.high == other.scoreRange.high &&
           minScore == other.minScore;
  }
};

struct PointSettings {
  session::TrackerTuning tuning;
  uint32_t statuses = 0;
  InputMapping input;
  bool inputSearched = false; // the point sets the mapping itself
};
PointSettings settingsOf(const SearchSpace &space, const Point &point,
                         const TrackerDefaults &defaults, int32_t capacity);
// The same from base, the settings fixed for the whole search (its
// capacity included), instead of the tracker's defaults alone.
PointSettings settingsOf(const SearchSpace &space, const Point &point,
                         const TrackerDefaults &defaults,
                         const session::TrackerTuning &base,
                         uint32_t baseStatuses,
                         const InputMapping &baseInput = {});
// The value a parameter has in settings (the defaults where unset).
double valueIn(const ParameterInfo &parameter, const PointSettings &settings,
               const TrackerDefaults &defaults);
// True when the parameter cannot change the run at settings: the good-face
// thresholds at delay count 0, when no track waits for confirmation.
bool withoutEffect(const ParameterInfo &parameter,
                   const PointSettings &settings,
                   const TrackerDefaults &defaults);

// A value as the tables and command lines write it: integers in full,
// reals in the fewest digits that read back to the same float, statuses
// as names joined by '+'.
std::string formatValue(const ParameterInfo &parameter, double value);
// Reads what formatValue wrote; false when it is not such a value.
bool parseValue(const ParameterInfo &parameter, std::string_view text,
                double *value);

// The hwtracker-replay options that give a point's settings.
std::vector<std::string> replayOptionsOf(const PointSettings &settings,
                                         const TrackerDefaults &defaults);
// The same as the Python package's keywords: "hold_count=2, sw_thresholds=
// (600, 800, 500)".
std::string pythonKeywordsOf(const PointSettings &settings);

} // namespace tune

#endif
