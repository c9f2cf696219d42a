/*
 * Turns written parameter ranges into the points of a search, and each point into tracker and
 * scoring settings and back into text. A range text or a space file becomes ParameterRange values
 * through the one parameter table; SearchSpace then yields points by index, from a grid or from a
 * seeded random sequence. settingsOf lays a point over base settings, and the functions after it
 * read single values, replay options or Python keywords out of the result. Each parameter value
 * travels as one double, whatever its kind, so sets and threshold triples are packed into a number
 * and unpacked where they are used. Bad input ends in an InputError.
 */
#include "search_space.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "hwtracker.h"
#include "input_error.h"
#include "result_writers.h"
#include "text_fields.h"

namespace tune {

using cli::InputError;

// Built on first use and unchanged afterwards, so a pointer to an entry stays valid and identifies
// its parameter: ParameterRange keeps such pointers, and readSpaceFile compares them. The last
// column, where given, is an older name that is still accepted on input; messages and lists show
// the first name.
const std::vector<ParameterInfo> &parameterTable() {
  using K = ParameterKind;
  using P = ParameterId;
  static const std::vector<ParameterInfo> table = {
      {P::HoldCount, "hold-count", K::Integer,
       "frames a track is held without a face"},
      {P::DelayCount, "delay-count", K::Integer,
       "frames before a new track is confirmed"},
      {P::AngleDiff, "angle-diff", K::Integer,
       "angle difference for the strict thresholds"},
      {P::LinkMove, "link-tolerance.move", K::Real,
       "link tolerance: movement in face sizes", "link-move"},
      {P::LinkRatioMin, "link-tolerance.ratio-min", K::Real,
       "link tolerance: smallest size ratio", "link-ratio-min"},
      {P::LinkRatioMax, "link-tolerance.ratio-max", K::Real,
       "link tolerance: largest size ratio", "link-ratio-max"},
      {P::LinkAngle, "link-tolerance.angle", K::Real,
       "link tolerance: angle change in degrees", "link-angle"},
      {P::SwWhole, "sw-thresholds", K::Triple,
       "the thresholds GOOD,SW,TRACKING, whole"},
      {P::SwGood, "sw-thresholds.good", K::Integer, "good-face threshold",
       "sw-good"},
      {P::SwNew, "sw-thresholds.sw", K::Integer, "new-track threshold",
       "sw-new"},
      {P::SwTracking, "sw-thresholds.tracking", K::Integer,
       "tracking threshold", "sw-tracking"},
      {P::StrictWhole, "strict-thresholds", K::Triple,
       "the strict thresholds GOOD,SW,TRACKING, whole"},
      {P::StrictGood, "strict-thresholds.good", K::Integer,
       "strict good-face threshold", "strict-good"},
      {P::StrictNew, "strict-thresholds.sw", K::Integer,
       "strict new-track threshold", "strict-new"},
      {P::StrictTracking, "strict-thresholds.tracking", K::Integer,
       "strict tracking threshold", "strict-tracking"},
      {P::Statuses, "mot-statuses", K::Statuses,
       "track statuses scored as results, a set", "statuses"},
      {P::MinScore, "min-score", K::Decimal,
       "boxes scoring below dropped (none: no minimum)"},
      {P::ScoreLow, "score-range.low", K::Decimal,
       "detector score mapped onto confidence 0"},
      {P::ScoreHigh, "score-range.high", K::Decimal,
       "detector score mapped onto confidence 9"},
  };
  return table;
}

// Both names of an entry lead to the same pointer, so "link-move" and "link-tolerance.move" are
// one parameter from here on. The match is exact: callers trim blanks first. An unknown name gives
// null, which parseRange turns into an error listing the known names.
const ParameterInfo *findParameter(std::string_view name) {
  for (const ParameterInfo &p : parameterTable()) {
    if (name == p.name || (p.oldName != nullptr && name == p.oldName)) {
      return &p;
    }
  }
  return nullptr;
}

namespace {

// The order here is the order statusesText writes names in, so a set has one spelling however it
// was typed: "lost_hw+delay" is read and written back as "delay+lost_hw".
const struct {
  const char *name;
  int32_t status;
} kStatusNames[] = {{"delay", HWT_STATUS_DELAY},
                    {"consist", HWT_STATUS_CONSIST},
                    {"lost_hw", HWT_STATUS_LOST_HW},
                    {"lost_sw", HWT_STATUS_LOST_SW},
                    {"invalid", HWT_STATUS_INVALID}};

std::string statusesText(uint32_t mask, char separator) {
  std::string text;
  for (const auto &entry : kStatusNames) {
    if ((mask & recording::statusBit(entry.status)) != 0) {
      if (!text.empty()) {
        text += separator;
      }
      text += entry.name;
    }
  }
  return text;
}

// A set's names joined by '+' or ','.
bool parseStatuses(std::string_view text, double *value) {
  uint32_t mask = 0;
  size_t start = 0;
  // The test is <= so that the empty piece after a trailing separator is still looked at. "delay+"
  // and an empty text thus fail as an unknown name, and no written set can be empty. A name given
  // twice sets the same bit again and does no harm.
  while (start <= text.size()) {
    size_t end = text.find_first_of("+,", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view name =
        recording::trimBlanks(text.substr(start, end - start));
    bool known = false;
    for (const auto &entry : kStatusNames) {
      if (name == entry.name) {
        mask |= recording::statusBit(entry.status);
        known = true;
      }
    }
    if (!known) {
      return false;
    }
    start = end + 1;
  }
  *value = mask;
  return true;
}

// Base of the packed triple. Three fields of 17 bits need 51 bits, which a double holds exactly
// with its 53; a wider field would make the packing lose low digits. It also sets the largest
// field value, 131071.
constexpr double kTripleShift = 131072.0; // 2^17

bool parseTriple(std::string_view text, double *value) {
  const std::vector<std::string_view> parts = recording::splitFields(text);
  std::vector<std::string_view> fields = parts;
  // Slashes are looked for only when the comma split found a single field, so a mixed form such as
  // "600/800,500" has two fields and is refused below.
  if (fields.size() == 1) {
    // "600/800/500", as the tables and points files write a triple.
    fields.clear();
    size_t start = 0;
    for (;;) {
      const size_t slash = text.find('/', start);
      fields.push_back(text.substr(
          start, slash == std::string_view::npos ? slash : slash - start));
      if (slash == std::string_view::npos) {
        break;
      }
      start = slash + 1;
    }
  }
  if (fields.size() != 3) {
    return false;
  }
  double encoded = 0.0;
  for (std::string_view field : fields) {
    int32_t v = 0;
    if (!recording::parseInt32(recording::trimBlanks(field), &v).empty() ||
        v < 0 || v >= kTripleShift) {
      return false;
    }
    // Horner's scheme, first field highest: 600, 800, 500 becomes (600 x 131072 + 800) x 131072 +
    // 500 = 10308026368500. Packed values therefore compare by GOOD first, then SW, then TRACKING.
    encoded = encoded * kTripleShift + v;
  }
  *value = encoded;
  return true;
}

// Undoes the packing with integer division: the highest field is what remains above 2^34, the
// middle one is cut out by the modulus, the lowest is the remainder. It expects a whole number
// from 0 to below 2^51; settingsOf checks that before it calls this.
session::ThresholdTriple tripleOf(double value) {
  const auto v = static_cast<int64_t>(value);
  const auto shift = static_cast<int64_t>(kTripleShift);
  return {static_cast<int32_t>(v / (shift * shift)),
          static_cast<int32_t>((v / shift) % shift),
          static_cast<int32_t>(v % shift)};
}

// The inverse of tripleOf, using the same arithmetic as parseTriple so that equal triples give
// equal doubles. This holds only for fields from 0 to 131071; a larger one would run into its
// neighbour.
double tripleValue(const session::ThresholdTriple &t) {
  return (static_cast<double>(t.good) * kTripleShift + t.sw) * kTripleShift +
         t.tracking;
}

// Ends parseRange from wherever it is called. Being noreturn, it lets the code after a check rely
// on that check, as when range.parameter is dereferenced after the null test.
[[noreturn]] void badRange(std::string_view rangeText,
                           const std::string &what) {
  throw InputError("parameter " + cli::quotedText(rangeText) + ": " + what);
}

// Values are capped so that no range expands beyond reason.
constexpr int64_t kMostValues = 1000000;

} // namespace

// Writes a value so that parseValue reads the same value back. The tables, the points files'
// triples and the replay options depend on that round trip, so a change here needs its counterpart
// in parseValue.
std::string formatValue(const ParameterInfo &parameter, double value) {
  char text[40];
  switch (parameter.kind) {
  case ParameterKind::Integer:
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  case ParameterKind::Decimal:
    if (std::isnan(value)) {
      return "none"; // a setting left unset, as the defaults have it
    }
    // Takes the fewest digits, from 6 up, that read back as the same double; 17 are enough for any
    // finite double, so the last try always fits. This way 0.1 is written "0.1" and not with a
    // tail of digits.
    for (int digits = 6; digits <= 17; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value) {
        break;
      }
    }
    return text;
  case ParameterKind::Real:
    // The comparison is made in float, where 9 digits are enough. The float nearest 0.8 is about
    // 0.800000012 as a double, yet "0.8" reads back as the same float and is what gets written.
    for (int digits = 6; digits <= 9; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtof(text, nullptr) == static_cast<float>(value)) {
        break;
      }
    }
    return text;
  case ParameterKind::Statuses:
    return statusesText(static_cast<uint32_t>(value), '+');
  case ParameterKind::Triple: {
    const session::ThresholdTriple t = tripleOf(value);
    return std::to_string(t.good) + "/" + std::to_string(t.sw) + "/" +
           std::to_string(t.tracking);
  }
  }
  return {};
}

// Reads one value, not a range or a list. A Real goes through float, so the double it returns is
// exactly a float's value. "none" becomes NaN for each Decimal parameter here; parseRange is what
// limits it to the minimum score.
bool parseValue(const ParameterInfo &parameter, std::string_view text,
                double *value) {
  text = recording::trimBlanks(text);
  switch (parameter.kind) {
  case ParameterKind::Integer: {
    int32_t integer = 0;
    if (!recording::parseInt32(text, &integer).empty()) {
      return false;
    }
    *value = integer;
    return true;
  }
  case ParameterKind::Decimal:
    if (text == "none") {
      *value = std::nan("");
      return true;
    }
    return recording::parseFiniteDouble(text, value).empty();
  case ParameterKind::Real: {
    float real = 0.0f;
    if (!recording::parseFloat(text, &real).empty()) {
      return false;
    }
    *value = real;
    return true;
  }
  case ParameterKind::Statuses:
    return parseStatuses(text, value);
  case ParameterKind::Triple:
    return parseTriple(text, value);
  }
  return false;
}

// Works in three ways, chosen by the parameter's kind and the presence of ':'. Sets and triples
// are read as whole values between semicolons, other lists are split at commas, and LOW:HIGH with
// an optional STEP is expanded or kept as a continuous interval. Values stay in written order and
// repeats are kept, so "10,10" counts as two values.
ParameterRange parseRange(std::string_view rangeText) {
  const size_t equals = rangeText.find('=');
  if (equals == std::string_view::npos) {
    badRange(rangeText, "expected NAME=VALUES");
  }
  ParameterRange range;
  const std::string_view name =
      recording::trimBlanks(rangeText.substr(0, equals));
  range.parameter = findParameter(name);
  // These names are not in the table, only components are, so this must come before the
  // unknown-name error to give the more useful message.
  if (name == "link-tolerance" || name == "filter-exempt-tolerance") {
    badRange(rangeText, std::string(name) +
                            " is searched by component: " + std::string(name) +
                            ".move, .ratio-min, .ratio-max or .angle (give " +
                            "--" + std::string(name) +
                            "=MOVE,RATIOMIN,RATIOMAX,ANGLE to fix it)");
  }
  if (range.parameter == nullptr) {
    std::string known;
    for (const ParameterInfo &p : parameterTable()) {
      known += known.empty() ? "" : ", ";
      known += p.name;
    }
    badRange(rangeText, "unknown parameter " + cli::quotedText(name) +
                            " (known: " + known + ")");
  }
  const ParameterInfo &parameter = *range.parameter;
  const std::string_view values =
      recording::trimBlanks(rangeText.substr(equals + 1));
  const bool isRange = values.find(':') != std::string_view::npos;
  // Whole values of a set or a compound option are separated by ';', but
  // for the older name of the statuses, which separated its sets by ','.
  const bool wholeValues = parameter.kind == ParameterKind::Statuses ||
                           parameter.kind == ParameterKind::Triple;
  // "mot-statuses=delay,consist" is one set of two statuses, and a second set needs ';'. The older
  // "statuses=delay,consist" is two sets of one status each, so it goes on to the comma list
  // below, where '+' joins the names within a set.
  if (wholeValues && name != "statuses") {
    size_t start = 0;
    for (;;) {
      // A whole triple has no range, so ':' separates its values too.
      const size_t semicolon = values.find_first_of(
          parameter.kind == ParameterKind::Triple ? ";:" : ";", start);
      const std::string_view part = values.substr(
          start,
          semicolon == std::string_view::npos ? semicolon : semicolon - start);
      double value = 0.0;
      if (!parseValue(parameter, part, &value)) {
        badRange(rangeText,
                 cli::quotedText(part) + " is not a value of " +
                     parameter.name +
                     (parameter.kind == ParameterKind::Triple
                          ? " (GOOD,SW,TRACKING, each 0 to 131071; ';' "
                            "between values)"
                          : " (a set of delay, consist, lost_hw, lost_sw, "
                            "invalid; ';' between sets)"));
      }
      range.values.push_back(value);
      if (semicolon == std::string_view::npos) {
        break;
      }
      start = semicolon + 1;
    }
    return range;
  }
  if (!isRange || parameter.kind == ParameterKind::Statuses) {
    for (const std::string_view part : recording::splitFields(values)) {
      double value = 0.0;
      // "none" leaves a setting unset: only the minimum score can be.
      if (!parseValue(parameter, part, &value) ||
          (std::isnan(value) && parameter.id != ParameterId::MinScore)) {
        badRange(rangeText, cli::quotedText(part) + " is not a value of " +
                                parameter.name);
      }
      range.values.push_back(value);
    }
    return range;
  }
  std::vector<double> bounds;
  size_t start = 0;
  for (;;) {
    const size_t colon = values.find(':', start);
    const std::string_view part = values.substr(
        start, colon == std::string_view::npos ? colon : colon - start);
    // Bounds and step of reals stay doubles until each value is rounded,
    // so that 0.6:1.6:0.2 gives the floats nearest 0.6, 0.8, ... 1.6.
    // A bound beyond the largest float has no float to round to, and so
    // has no value of the parameter.
    double value = 0.0;
    // Calling parseFiniteDouble directly, rather than parseValue, keeps a Real bound from being
    // rounded to float too early and keeps "none" from becoming a NaN bound.
    const bool read =
        parameter.kind == ParameterKind::Real ||
                parameter.kind == ParameterKind::Decimal
            ? recording::parseFiniteDouble(recording::trimBlanks(part), &value)
                  .empty()
            : parseValue(parameter, part, &value);
    if (read && parameter.kind == ParameterKind::Real) {
      if (!recording::roundsToFiniteFloat(value)) {
        badRange(rangeText,
                 cli::quotedText(part) +
                     " is beyond the largest float, so no value of " +
                     parameter.name);
      }
      // A double slightly above the largest float can still round down to it and so passes the
      // test above. Clamping brings it back to that float, so that later conversions stay within
      // float's range.
      value = std::max(
          -static_cast<double>(std::numeric_limits<float>::max()),
          std::min(static_cast<double>(std::numeric_limits<float>::max()),
                   value));
    }
    if (!read) {
      badRange(rangeText,
               cli::quotedText(part) + " is not a value of " + parameter.name);
    }
    bounds.push_back(value);
    if (colon == std::string_view::npos) {
      break;
    }
    start = colon + 1;
  }
  if (bounds.size() > 3) {
    badRange(rangeText, "expected LOW:HIGH or LOW:HIGH:STEP");
  }
  // A ':' was found to get here, so at least two bounds were read and bounds[1] exists. Equal
  // bounds are allowed: with a step they give a single value.
  range.low = bounds[0];
  range.high = bounds[1];
  if (!(range.low <= range.high)) {
    badRange(rangeText, "LOW must not be above HIGH");
  }
  // Without a step, Real and Decimal ranges have no natural spacing and stay continuous, while an
  // integer range steps by 1: "hold-count=5:8" gives 5, 6, 7, 8.
  if (bounds.size() == 2 && (parameter.kind == ParameterKind::Real ||
                             parameter.kind == ParameterKind::Decimal)) {
    range.continuous = true;
    if (parameter.kind == ParameterKind::Real) {
      // Through the function, not a cast: GCC 12 at -O2 dropped the cast
      // of the clamped bounds here, leaving them unrounded.
      range.low = recording::nearestFloat(range.low);
      range.high = recording::nearestFloat(range.high);
    }
    // For a continuous range these are only its two ends, not a list to choose from. Code using
    // values must look at continuous first, as gridSize and randomPoint do.
    range.values = {range.low, range.high};
    return range;
  }
  const double step = bounds.size() == 3 ? bounds[2] : 1.0;
  if (!(step > 0.0)) {
    badRange(rangeText, "STEP must be above 0");
  }
  // The small addition makes up for division just short of a whole number. For 0.1:0.3:0.1 the
  // quotient is 1.9999999999999998; without the addition 0.3 would be lost, with it the count is
  // 3. HIGH is left out when no step lands on it: 1:10:4 gives 1, 5, 9. The count stays a double
  // until it is checked, so a huge one is refused before the cast to an integer.
  const double count = std::floor((range.high - range.low) / step + 1e-9) + 1;
  if (count > kMostValues) {
    badRange(rangeText, "more than " + std::to_string(kMostValues) + " values");
  }
  // Each value is computed from LOW and its index, not by adding STEP to the one before, so
  // rounding errors do not build up along a long range.
  for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) {
    // The tolerance that lets HIGH itself in may step just beyond it: the
    // value stays HIGH, inside the parameter's type.
    double value =
        std::min(range.high, range.low + static_cast<double>(i) * step);
    if (parameter.kind == ParameterKind::Real) {
      value = static_cast<float>(value);
    } else if (parameter.kind == ParameterKind::Decimal) {
      // 0.1 + 2 x 0.1 is 0.3 on the command line, not 0.30000000000000004.
      char text[40];
      std::snprintf(text, sizeof text, "%.12g", value);
      value = std::strtod(text, nullptr);
    }
    range.values.push_back(value);
  }
  return range;
}

// Reads one NAME=VALUES range per line and skips blank and comment lines. The order of the lines
// is the order of the coordinates in each point, so swapping two lines changes which index stands
// for which grid point, and which draw a parameter gets.
std::vector<ParameterRange> readSpaceFile(const std::string &path) {
  recording::LineReader reader(path);
  std::vector<ParameterRange> ranges;
  std::string line;
  while (reader.next(&line)) {
    if (recording::isBlankOrComment(line)) {
      continue;
    }
    try {
      ranges.push_back(parseRange(recording::trimBlanks(line)));
    } catch (const InputError &error) {
      // The parse error is handed to the reader, which is what knows the place in the file being
      // read.
      reader.fail(error.what());
    }
    // Each parameter once: a range holds up to a million values, and a
    // file of repeats would hold them many times over.
    for (size_t i = 0; i + 1 < ranges.size(); ++i) {
      // Compares entries, not spellings, so an old and a new name of one parameter count as a
      // repeat. A whole triple and one of its components are different entries and may both
      // appear; settingsOf then applies them in order.
      if (ranges[i].parameter == ranges.back().parameter) {
        reader.fail(std::string("parameter ") + ranges.back().parameter->name +
                    " given twice");
      }
    }
  }
  return ranges;
}

// Refuses continuous ranges, which have no countable values, and stops as soon as the product
// passes maxPoints, so that the remaining factors are never multiplied in. A space without ranges
// has one point, the empty one.
int64_t SearchSpace::gridSize(int64_t maxPoints) const {
  int64_t count = 1;
  for (const ParameterRange &range : ranges) {
    if (range.continuous) {
      throw InputError(std::string("a grid needs a step for ") +
                       range.parameter->name + " (LOW:HIGH:STEP)");
    }
    count *= static_cast<int64_t>(range.values.size());
    if (count > maxPoints) {
      throw InputError("the grid has more than " + std::to_string(maxPoints) +
                       " points");
    }
  }
  return count;
}

// With ranges of 2 and 3 values, index 4 gives 4 % 3 = 1 for the last parameter, then 4 / 3 = 1
// and 1 % 2 = 1 for the first. The index must be from 0 to below gridSize: a larger one wraps
// round to a point already given. Continuous ranges are not refused here but by gridSize, which
// has to be asked first.
Point SearchSpace::gridPoint(int64_t index) const {
  // The index in mixed radix, the last parameter its lowest digit.
  Point point(ranges.size());
  uint64_t rest = static_cast<uint64_t>(index);
  for (size_t p = ranges.size(); p-- > 0;) {
    const std::vector<double> &values = ranges[p].values;
    point[p] = values[rest % values.size()];
    rest /= values.size();
  }
  return point;
}

// Takes the size first, so an oversized or continuous space throws before memory is reserved. The
// last parameter changes fastest.
std::vector<Point> SearchSpace::grid(int64_t maxPoints) const {
  const int64_t count = gridSize(maxPoints);
  std::vector<Point> points;
  points.reserve(static_cast<size_t>(count));
  for (int64_t n = 0; n < count; ++n) {
    points.push_back(gridPoint(n));
  }
  return points;
}

namespace {

// SplitMix64: small, fast, and the same sequence everywhere. Its state
// only ever advances by one constant, so the generator for draw k is the
// seed advanced k times, found at once.
class SearchRandom {
public:
  static constexpr uint64_t kIncrement = 0x9E3779B97F4A7C15ull;
  SearchRandom(uint64_t seed, uint64_t draw)
      : state_(seed + draw * kIncrement) {}
  uint64_t next() {
    uint64_t z = (state_ += kIncrement);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double's precision, and scales them by 2^-53. The result
  // is at least 0 and always below 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // n must not be 0; the value lists parseRange returns have at least one entry.
  uint64_t below(uint64_t n) { return next() % n; }

private:
  uint64_t state_;
};

} // namespace

// A point depends only on its index, the seed and the ranges, so shares of a search can be
// computed apart and still agree. With 3 parameters, point 2 starts at draw 6. Both branches below
// take exactly one draw, even for a range with a single value; taking another would make
// neighbouring points overlap in the sequence.
Point SearchSpace::randomPoint(int64_t index, uint64_t seed) const {
  // One draw per parameter, point after point.
  SearchRandom random(seed, static_cast<uint64_t>(index) * ranges.size());
  Point point(ranges.size());
  for (size_t p = 0; p < ranges.size(); ++p) {
    const ParameterRange &range = ranges[p];
    if (range.continuous) {
      // Rounding in the sum could land just above high, hence the minimum.
      const double drawn = std::min(
          range.high, range.low + random.unit() * (range.high - range.low));
      // A real parameter is held as a float, within whose range its bounds
      // were checked; an input mapping's number is a double, and may lie
      // beyond the largest float.
      point[p] = range.parameter->kind == ParameterKind::Real
                     ? static_cast<double>(static_cast<float>(drawn))
                     : drawn;
    } else {
      point[p] = range.values[random.below(range.values.size())];
    }
  }
  return point;
}

// Raising count only appends points: with the same seed, the first ten of twenty are the same as a
// run of ten.
std::vector<Point> SearchSpace::random(int64_t count, uint64_t seed) const {
  std::vector<Point> points;
  for (int64_t n = 0; n < count; ++n) {
    points.push_back(randomPoint(n, seed));
  }
  return points;
}

// Asks a short-lived tracker for its settings instead of repeating its numbers here. The handle
// belongs to this function, so an early return added before the deletion would have to delete it
// too. The statuses are no tracker setting and come from the recording code's constant.
TrackerDefaults readTrackerDefaults(int32_t capacity) {
  HWTRHandle *tracker = HWTracker_CreateHandle(capacity);
  if (tracker == nullptr) {
    throw InputError("cannot create a tracker of capacity " +
                     std::to_string(capacity));
  }
  TrackerDefaults d;
  HWTracker_GetHoldCount(tracker, &d.holdCount);
  HWTracker_GetDelayCount(tracker, &d.delayCount);
  HWTracker_GetAngleDiffForStrictThresholds(tracker, &d.angleDiff);
  HWTracker_GetSwThresholds(tracker, &d.sw.good, &d.sw.sw, &d.sw.tracking);
  HWTracker_GetStrictSwThresholds(tracker, &d.strict.good, &d.strict.sw,
                                  &d.strict.tracking);
  HWTracker_GetFaceLinkTolerance(tracker, &d.link.moveDist,
                                 &d.link.sizeRatioMin, &d.link.sizeRatioMax,
                                 &d.link.angle);
  HWTracker_DeleteHandle(tracker);
  d.statuses = recording::kDefaultMotStatuses;
  return d;
}

// For a search without base settings: only the capacity is set, so whatever the point does not
// name stays unset and is left to the tracker.
PointSettings settingsOf(const SearchSpace &space, const Point &point,
                         const TrackerDefaults &defaults, int32_t capacity) {
  session::TrackerTuning base;
  base.capacity = capacity;
  return settingsOf(space, point, defaults, base, defaults.statuses);
}

// Copies the base and applies the point's values in the order of the ranges, so a later one wins
// where two touch the same field. The point needs one value per range. Options neither the base
// nor the point sets stay empty, which is what keeps them out of the replay options.
PointSettings settingsOf(const SearchSpace &space, const Point &point,
                         const TrackerDefaults &defaults,
                         const session::TrackerTuning &base,
                         uint32_t baseStatuses, const InputMapping &baseInput) {
  PointSettings settings;
  settings.tuning = base;
  settings.statuses = baseStatuses;
  settings.input = baseInput;
  session::TrackerTuning &t = settings.tuning;
  // A triple is set as a whole, so searching one component needs the other two. They come from the
  // base if it has the triple, otherwise from the defaults: with 600,800,500 there, a searched
  // good of 700 gives 700,800,500. strict and link work the same way.
  auto sw = [&]() -> session::ThresholdTriple & {
    if (!t.swThresholds) {
      t.swThresholds = defaults.sw;
    }
    return *t.swThresholds;
  };
  auto strict = [&]() -> session::ThresholdTriple & {
    if (!t.strictThresholds) {
      t.strictThresholds = defaults.strict;
    }
    return *t.strictThresholds;
  };
  auto link = [&]() -> session::LinkTolerance & {
    if (!t.linkTolerance) {
      t.linkTolerance = defaults.link;
    }
    return *t.linkTolerance;
  };
  for (size_t p = 0; p < space.ranges.size(); ++p) {
    const ParameterInfo &parameter = *space.ranges[p].parameter;
    const double v = point[p];
    // Each value converted by its own parameter's type, after a check in
    // that type: a value from elsewhere than a parsed range is refused,
    // never cast beyond what the type holds.
    auto integer = [&]() -> int32_t {
      // The range test is written as a negated "within", so NaN, for which each comparison is
      // false, is refused as well. The kind test catches a table entry whose kind does not match
      // what its case below asks for.
      if (parameter.kind != ParameterKind::Integer ||
          !(v >= std::numeric_limits<int32_t>::min() &&
            v <= std::numeric_limits<int32_t>::max()) ||
          v != std::floor(v)) {
        throw InputError(std::string(parameter.name) +
                         ": not a 32-bit integer value");
      }
      return static_cast<int32_t>(v);
    };
    auto real = [&]() -> float {
      if (parameter.kind != ParameterKind::Real ||
          !(std::fabs(v) <= std::numeric_limits<float>::max())) {
        throw InputError(std::string(parameter.name) +
                         ": not a finite float value");
      }
      return static_cast<float>(v);
    };
    auto triple = [&]() -> session::ThresholdTriple {
      if (parameter.kind != ParameterKind::Triple ||
          !(v >= 0 && v < kTripleShift * kTripleShift * kTripleShift) ||
          v != std::floor(v)) {
        throw InputError(std::string(parameter.name) +
                         ": not a GOOD,SW,TRACKING value");
      }
      return tripleOf(v);
    };
    // The minimum score alone may be unset (NaN).
    auto decimal = [&]() -> double {
      if (parameter.kind != ParameterKind::Decimal ||
          !(std::isfinite(v) ||
            (std::isnan(v) && parameter.id == ParameterId::MinScore))) {
        throw InputError(std::string(parameter.name) + ": not a finite number");
      }
      return v;
    };
    switch (parameter.id) {
    case ParameterId::HoldCount:
      t.holdCount = integer();
      break;
    case ParameterId::DelayCount:
      t.delayCount = integer();
      break;
    case ParameterId::AngleDiff:
      t.angleDiff = integer();
      break;
    case ParameterId::LinkMove:
      link().moveDist = real();
      break;
    case ParameterId::LinkRatioMin:
      link().sizeRatioMin = real();
      break;
    case ParameterId::LinkRatioMax:
      link().sizeRatioMax = real();
      break;
    case ParameterId::LinkAngle:
      link().angle = real();
      break;
    case ParameterId::SwGood:
      sw().good = integer();
      break;
    case ParameterId::SwNew:
      sw().sw = integer();
      break;
    case ParameterId::SwTracking:
      sw().tracking = integer();
      break;
    case ParameterId::StrictGood:
      strict().good = integer();
      break;
    case ParameterId::StrictNew:
      strict().sw = integer();
      break;
    case ParameterId::StrictTracking:
      strict().tracking = integer();
      break;
    case ParameterId::Statuses:
      if (parameter.kind != ParameterKind::Statuses ||
          !(v >= 0 && v <= std::numeric_limits<uint32_t>::max())) {
        throw InputError(std::string(parameter.name) +
                         ": not a set of statuses");
      }
      settings.statuses = static_cast<uint32_t>(v);
      break;
    case ParameterId::SwWhole:
      // Replaces all three fields, including a component set by an earlier range; a component
      // range that comes later changes this triple.
      sw() = triple();
      break;
    case ParameterId::StrictWhole:
      strict() = triple();
      break;
    case ParameterId::MinScore:
      if (std::isnan(decimal())) {
        settings.input.minScore.reset();
      } else {
        settings.input.minScore = v;
      }
      // Set even when the value is "none", since this flag, not the value, makes replayOptionsOf
      // write the score options.
      settings.inputSearched = true;
      break;
    case ParameterId::ScoreLow:
      settings.input.scoreRange.low = decimal();
      settings.inputSearched = true;
      break;
    case ParameterId::ScoreHigh:
      settings.input.scoreRange.high = decimal();
      settings.inputSearched = true;
      break;
    }
  }
  return settings;
}

// Reads back what a point's settings hold for a parameter, whether or not the search varies it:
// the set value, or else the tracker's default. The result is in the same double form as a point's
// coordinate, so formatValue can write it.
double valueIn(const ParameterInfo &parameter, const PointSettings &settings,
               const TrackerDefaults &defaults) {
  const session::TrackerTuning &t = settings.tuning;
  const session::ThresholdTriple sw = t.swThresholds.value_or(defaults.sw);
  const session::ThresholdTriple strict =
      t.strictThresholds.value_or(defaults.strict);
  const session::LinkTolerance link = t.linkTolerance.value_or(defaults.link);
  switch (parameter.id) {
  case ParameterId::HoldCount:
    return t.holdCount.value_or(defaults.holdCount);
  case ParameterId::DelayCount:
    return t.delayCount.value_or(defaults.delayCount);
  case ParameterId::AngleDiff:
    return t.angleDiff.value_or(defaults.angleDiff);
  case ParameterId::LinkMove:
    return link.moveDist;
  case ParameterId::LinkRatioMin:
    return link.sizeRatioMin;
  case ParameterId::LinkRatioMax:
    return link.sizeRatioMax;
  case ParameterId::LinkAngle:
    return link.angle;
  case ParameterId::SwGood:
    return sw.good;
  case ParameterId::SwNew:
    return sw.sw;
  case ParameterId::SwTracking:
    return sw.tracking;
  case ParameterId::StrictGood:
    return strict.good;
  case ParameterId::StrictNew:
    return strict.sw;
  case ParameterId::StrictTracking:
    return strict.tracking;
  case ParameterId::Statuses:
    return settings.statuses;
  case ParameterId::SwWhole:
    return tripleValue(sw);
  case ParameterId::StrictWhole:
    return tripleValue(strict);
  case ParameterId::MinScore:
    // No minimum: "none" in the tables (NaN).
    return settings.input.minScore.value_or(std::nan(""));
  case ParameterId::ScoreLow:
    return settings.input.scoreRange.low;
  case ParameterId::ScoreHigh:
    return settings.input.scoreRange.high;
  }
  return 0.0;
}

// Looks at the delay count in force, so a default of 0 counts as much as one set by the point or
// the base. Other parameters are never reported.
bool withoutEffect(const ParameterInfo &parameter,
                   const PointSettings &settings,
                   const TrackerDefaults &defaults) {
  const bool goodThreshold = parameter.id == ParameterId::SwGood ||
                             parameter.id == ParameterId::StrictGood;
  return goodThreshold &&
         settings.tuning.delayCount.value_or(defaults.delayCount) == 0;
}

namespace {

// Each tracker setting a point sets, as an option name and its value in
// the replay's spelling and as the Python keyword's value.
struct SettingText {
  std::string name;   // "sw-thresholds"
  std::string value;  // "600,800,500"
  std::string python; // "(600, 800, 500)"
};

// The common source of the replay options and the Python keywords, which keeps the two in step. An
// option that is set is written even if it equals the default; capacity, which always has a value,
// is written only when it differs from HWT_MAX_FACES.
std::vector<SettingText> settingTexts(const PointSettings &settings) {
  // Only the kind matters to formatValue; the other fields just fill the structure.
  const ParameterInfo real = {ParameterId::LinkMove, "", ParameterKind::Real,
                              ""};
  const session::TrackerTuning &t = settings.tuning;
  std::vector<SettingText> texts;
  auto integer = [&texts](const char *name, int32_t v) {
    texts.push_back({name, std::to_string(v), std::to_string(v)});
  };
  if (t.capacity != HWT_MAX_FACES) {
    integer("capacity", t.capacity);
  }
  if (t.holdCount) {
    integer("hold-count", *t.holdCount);
  }
  if (t.delayCount) {
    integer("delay-count", *t.delayCount);
  }
  if (t.deviceOrientation) {
    integer("device-orientation", *t.deviceOrientation);
  }
  if (t.angleDiff) {
    integer("angle-diff", *t.angleDiff);
  }
  auto triple = [&texts](const char *name, const session::ThresholdTriple &v) {
    const std::string a = std::to_string(v.good);
    const std::string b = std::to_string(v.sw);
    const std::string c = std::to_string(v.tracking);
    texts.push_back(
        {name, a + "," + b + "," + c, "(" + a + ", " + b + ", " + c + ")"});
  };
  if (t.swThresholds) {
    triple("sw-thresholds", *t.swThresholds);
  }
  if (t.strictThresholds) {
    triple("strict-thresholds", *t.strictThresholds);
  }
  auto tolerance = [&texts, &real](const char *name,
                                   const session::LinkTolerance &l) {
    const std::string v[4] = {
        formatValue(real, l.moveDist), formatValue(real, l.sizeRatioMin),
        formatValue(real, l.sizeRatioMax), formatValue(real, l.angle)};
    texts.push_back(
        {name, v[0] + "," + v[1] + "," + v[2] + "," + v[3],
         "(" + v[0] + ", " + v[1] + ", " + v[2] + ", " + v[3] + ")"});
  };
  if (t.linkTolerance) {
    tolerance("link-tolerance", *t.linkTolerance);
  }
  if (t.filterExemptTolerance) {
    tolerance("filter-exempt-tolerance", *t.filterExemptTolerance);
  }
  return texts;
}

} // namespace

std::vector<std::string> replayOptionsOf(const PointSettings &settings,
                                         const TrackerDefaults &defaults) {
  std::vector<std::string> options;
  for (const SettingText &text : settingTexts(settings)) {
    options.push_back("--" + text.name + "=" + text.value);
  }
  if (settings.statuses != defaults.statuses) {
    options.push_back("--mot-statuses=" + statusesText(settings.statuses, ','));
  }
  // Both ends of the score range are written even if only one was searched, so the option is
  // complete: a low of 0.2 with a high of 1 gives "--score-range=0.2,1". An unset minimum is
  // expressed by leaving its option out.
  if (settings.inputSearched) {
    // The kind is Decimal, so these numbers are written with enough digits for a double and not
    // just for a float.
    const ParameterInfo real = {ParameterId::MinScore, "",
                                ParameterKind::Decimal, ""};
    options.push_back(
        "--score-range=" + formatValue(real, settings.input.scoreRange.low) +
        "," + formatValue(real, settings.input.scoreRange.high));
    if (settings.input.minScore) {
      options.push_back("--min-score=" +
                        formatValue(real, *settings.input.minScore));
    }
  }
  return options;
}

// Gives keyword arguments ready to paste into a call, such as "hold_count=10, sw_thresholds=(600,
// 800, 500)". It covers tracker settings only: statuses and score mapping are not among them. With
// nothing set the text is empty.
std::string pythonKeywordsOf(const PointSettings &settings) {
  std::string keywords;
  for (const SettingText &text : settingTexts(settings)) {
    std::string name = text.name;
    std::replace(name.begin(), name.end(), '-', '_');
    keywords += (keywords.empty() ? "" : ", ") + name + "=" + text.python;
  }
  return keywords;
}

} // namespace tune
