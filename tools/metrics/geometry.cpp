// How alike a truth box and a result box are, for each geometry.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "metrics.h"

namespace metrics {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Intersection over union with the evaluation's own guards: a box of no
// area, or no union, gives 0.
double intersectionOverUnion(const Box &a, const Box &b) {
  const double aRight = a.left + a.width;
  const double aBottom = a.top + a.height;
  const double bRight = b.left + b.width;
  const double bBottom = b.top + b.height;
  const double overlapWidth =
      std::max(std::min(aRight, bRight) - std::max(a.left, b.left), 0.0);
  const double overlapHeight =
      std::max(std::min(aBottom, bBottom) - std::max(a.top, b.top), 0.0);
  const double intersection = overlapWidth * overlapHeight;
  const double areaA = (aRight - a.left) * (aBottom - a.top);
  const double areaB = (bRight - b.left) * (bBottom - b.top);
  const double unionArea = areaA + areaB - intersection;
  if (areaA <= kEpsilon || areaB <= kEpsilon || unionArea <= kEpsilon) {
    return 0.0;
  }
  return intersection / unionArea;
}

Box squaredAboutCentre(const Box &box) {
  const double side = std::sqrt(box.width * box.height);
  Box square;
  square.left = box.left + (box.width - side) / 2.0;
  square.top = box.top + (box.height - side) / 2.0;
  square.width = side;
  square.height = side;
  return square;
}

double centreSimilarity(const Box &truth, const Box &result, double fraction) {
  const double size = std::sqrt(truth.width * truth.height);
  const double reach = 2.0 * fraction * size;
  if (!(reach > 0.0)) {
    return 0.0;
  }
  const double dx =
      (result.left + result.width / 2.0) - (truth.left + truth.width / 2.0);
  const double dy =
      (result.top + result.height / 2.0) - (truth.top + truth.height / 2.0);
  return std::max(0.0, 1.0 - std::hypot(dx, dy) / reach);
}

} // namespace

const char *geometryName(Geometry geometry) {
  switch (geometry) {
  case Geometry::Boxes:
    return "boxes";
  case Geometry::SquaredTruth:
    return "squared-truth";
  case Geometry::CentreDistance:
    return "centre-distance";
  }
  return "boxes";
}

bool parseGeometry(std::string_view name, Geometry *out) {
  for (const Geometry g :
       {Geometry::Boxes, Geometry::SquaredTruth, Geometry::CentreDistance}) {
    if (name == geometryName(g)) {
      *out = g;
      return true;
    }
  }
  return false;
}

double similarity(const Box &truth, const Box &result,
                  const ScoreOptions &options) {
  switch (options.geometry) {
  case Geometry::Boxes:
    break;
  case Geometry::SquaredTruth:
    return intersectionOverUnion(squaredAboutCentre(truth), result);
  case Geometry::CentreDistance:
    return centreSimilarity(truth, result, options.centreFraction);
  }
  return intersectionOverUnion(truth, result);
}

} // namespace metrics
