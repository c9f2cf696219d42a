// How alike a truth box and a result box are, for each geometry.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "geometry.h"
#include "metrics.h"

namespace metrics {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A box by its edges and area, computed as the evaluation does: the right
// and bottom edge first, the area from the edges.
struct Edges {
  double left, top, right, bottom, area;
};

Edges edgesOf(const Box &b) {
  const double right = b.left + b.width;
  const double bottom = b.top + b.height;
  return {b.left, b.top, right, bottom, (right - b.left) * (bottom - b.top)};
}

// Intersection over union with the evaluation's own guards: a box of no
// area, or no union, gives 0.
double intersectionOverUnion(const Edges &a, const Edges &b) {
  const double overlapWidth =
      std::max(std::min(a.right, b.right) - std::max(a.left, b.left), 0.0);
  const double overlapHeight =
      std::max(std::min(a.bottom, b.bottom) - std::max(a.top, b.top), 0.0);
  const double intersection = overlapWidth * overlapHeight;
  const double unionArea = a.area + b.area - intersection;
  if (a.area <= kEpsilon || b.area <= kEpsilon || unionArea <= kEpsilon) {
    return 0.0;
  }
  return intersection / unionArea;
}

// The readers refuse boxes that overflow; this keeps a box built in memory
// from handing the matching a NaN all the same.
double finiteOrZero(double similarity) {
  return std::isfinite(similarity) ? similarity : 0.0;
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

const char *boxProblem(const Box &box) {
  if (!std::isfinite(box.left + box.width) ||
      !std::isfinite(box.top + box.height)) {
    return "the box's right or bottom edge is not a finite number";
  }
  // The area as the edges give it, and the side of the square of that area.
  const double area = box.width * box.height;
  if (!std::isfinite(area) || !std::isfinite(std::sqrt(area)) ||
      !std::isfinite((box.left + box.width - box.left) *
                     (box.top + box.height - box.top))) {
    return "the box's area is not a finite number";
  }
  return nullptr;
}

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
  std::vector<double> one;
  similarityMatrix({truth}, {result}, options, &one);
  return one[0];
}

void similarityMatrix(const std::vector<Box> &truths,
                      const std::vector<Box> &results,
                      const ScoreOptions &options, std::vector<double> *out) {
  out->resize(truths.size() * results.size());
  double *cell = out->data();
  if (options.geometry == Geometry::CentreDistance) {
    for (const Box &t : truths) {
      for (const Box &r : results) {
        *cell++ = finiteOrZero(centreSimilarity(t, r, options.centreFraction));
      }
    }
    return;
  }
  // Each box's edges once per frame, not once per pair.
  thread_local std::vector<Edges> resultEdges;
  resultEdges.clear();
  for (const Box &r : results) {
    resultEdges.push_back(edgesOf(r));
  }
  const bool square = options.geometry == Geometry::SquaredTruth;
  for (const Box &t : truths) {
    const Edges truthEdges = edgesOf(square ? squaredAboutCentre(t) : t);
    for (const Edges &r : resultEdges) {
      *cell++ = finiteOrZero(intersectionOverUnion(truthEdges, r));
    }
  }
}

} // namespace metrics
