// The parameters a search varies, their ranges, and the points of a grid or
// a random search over them.
#ifndef HWTRACKER_TOOLS_TUNE_SEARCH_SPACE_H
#define HWTRACKER_TOOLS_TUNE_SEARCH_SPACE_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "tracker_settings.h"

namespace tune {

enum class ParameterKind { Integer, Real, Statuses };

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
};

struct ParameterInfo {
  ParameterId id;
  const char *name;
  ParameterKind kind;
  const char *meaning;
};

// Every parameter a search can vary, in the order the tables show them.
const std::vector<ParameterInfo> &parameterTable();
// Null for an unknown name.
const ParameterInfo *findParameter(std::string_view name);

// A parameter's values: a list, or a range LOW:HIGH with an optional STEP.
struct ParameterRange {
  const ParameterInfo *parameter = nullptr;
  std::vector<double> values; // the list, or LOW, HIGH[, STEP] expanded
  bool continuous = false;    // LOW:HIGH without a step (random search)
  double low = 0.0;
  double high = 0.0;
};

// "NAME=V1,V2,..." or "NAME=LOW:HIGH[:STEP]". Statuses are lists of
// status sets, each its names joined by '+': "statuses=consist,consist+
// lost_hw". Integers are whole numbers that fit in 32 bits, reals are
// rounded to float as the tracker stores them, and every bound and value
// of a real range must be a finite float. Throws replay::InputError
// naming what is wrong.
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
  replay::ThresholdTriple sw;
  replay::ThresholdTriple strict;
  replay::LinkTolerance link;
  uint32_t statuses = 0;
};
TrackerDefaults readTrackerDefaults(int32_t capacity);

// The tuning and scored statuses of a point, starting from the defaults.
struct PointSettings {
  replay::TrackerTuning tuning;
  uint32_t statuses = 0;
};
PointSettings settingsOf(const SearchSpace &space, const Point &point,
                         const TrackerDefaults &defaults, int32_t capacity);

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

} // namespace tune

#endif
