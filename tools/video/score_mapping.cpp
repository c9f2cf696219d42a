/*
 * Turns a cascade weight into an integer score: rangeFraction clamps it to 0..1, then onto scales
 * and rounds it.
 */
#include "score_mapping.h"

#include <cmath>

namespace video {

double rangeFraction(double weight, const WeightRange &range) {
  const double span = range.high - range.low;
  // Written as a negation so that a NaN span takes the step too.
  if (!(span > 0.0) || !std::isfinite(span)) {
    return weight >= range.high ? 1.0 : 0.0; // a step at high
  }
  const double fraction = (weight - range.low) / span;
  if (!(fraction > 0.0)) {
    return 0.0; // NaN included
  }
  return fraction < 1.0 ? fraction : 1.0;
}

static int32_t onto(double weight, const WeightRange &range, int32_t top) {
  return static_cast<int32_t>(std::lround(rangeFraction(weight, range) * top));
}

int32_t detectorConf(double weight, const WeightRange &range) {
  return onto(weight, range, 9);
}

int32_t supplementaryConf(double weight, const WeightRange &range) {
  return onto(weight, range, 999);
}

int32_t filterConf(double weight, const WeightRange &range) {
  // With the range 0..1, weight 0.5 gives 520 + round(239.5) = 760.
  return kFilterAgreeFloor + onto(weight, range, 999 - kFilterAgreeFloor);
}

} // namespace video
