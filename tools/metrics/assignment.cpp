#include "assignment.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace metrics {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Grows the shortest alternating path from the free row `row` until it
// reaches an unassigned column; returns that column and leaves in *length
// the path's reduced length. Needs rows <= cols, so a free column exists.
int32_t shortestAugmentingPath(const double *cost, int32_t rows, int32_t cols,
                               int32_t row, AssignmentWorkspace &w,
                               double *length) {
  // Reverse order, so that a constant matrix gives the identity pairing.
  int32_t remainingCount = cols;
  for (int32_t k = 0; k < cols; ++k) {
    w.remaining[k] = cols - 1 - k;
  }
  std::fill(w.rowVisited.begin(), w.rowVisited.begin() + rows, 0);
  std::fill(w.columnVisited.begin(), w.columnVisited.begin() + cols, 0);
  std::fill(w.pathCost.begin(), w.pathCost.begin() + cols, kInfinity);

  double reached = 0.0;
  int32_t i = row;
  for (;;) {
    w.rowVisited[i] = 1;
    const double *costRow = cost + static_cast<int64_t>(i) * cols;
    int32_t best = -1;
    double lowest = kInfinity;
    for (int32_t k = 0; k < remainingCount; ++k) {
      const int32_t j = w.remaining[k];
      const double reduced =
          reached + costRow[j] - w.rowPotential[i] - w.columnPotential[j];
      if (reduced < w.pathCost[j]) {
        w.pathRow[j] = i;
        w.pathCost[j] = reduced;
      }
      // Among equally short paths, one that ends here is taken.
      if (w.pathCost[j] < lowest ||
          (w.pathCost[j] == lowest && w.rowForColumn[j] == -1)) {
        lowest = w.pathCost[j];
        best = k;
      }
    }
    if (best < 0) {
      // Only a cost that is not finite leaves every column unreachable.
      throw std::logic_error(
          "internal error: the assignment found no augmenting path (a cost "
          "is not a finite number)");
    }
    reached = lowest;
    const int32_t j = w.remaining[best];
    w.columnVisited[j] = 1;
    w.remaining[best] = w.remaining[--remainingCount];
    if (w.rowForColumn[j] == -1) {
      *length = reached;
      return j;
    }
    i = w.rowForColumn[j];
  }
}

// Rows <= cols: every row is assigned.
void solveWide(const double *cost, int32_t rows, int32_t cols,
               AssignmentWorkspace &w) {
  w.rowPotential.assign(rows, 0.0);
  w.columnPotential.assign(cols, 0.0);
  w.pathCost.resize(cols);
  w.pathRow.assign(cols, -1);
  w.columnForRow.assign(rows, -1);
  w.rowForColumn.assign(cols, -1);
  w.remaining.resize(cols);
  w.rowVisited.resize(rows);
  w.columnVisited.resize(cols);

  for (int32_t current = 0; current < rows; ++current) {
    double length = 0.0;
    const int32_t sink =
        shortestAugmentingPath(cost, rows, cols, current, w, &length);

    // Potentials keep every reduced cost non-negative and those on the
    // assignment zero.
    w.rowPotential[current] += length;
    for (int32_t i = 0; i < rows; ++i) {
      if (w.rowVisited[i] && i != current) {
        w.rowPotential[i] += length - w.pathCost[w.columnForRow[i]];
      }
    }
    for (int32_t j = 0; j < cols; ++j) {
      if (w.columnVisited[j]) {
        w.columnPotential[j] -= length - w.pathCost[j];
      }
    }

    // Flip the path: each row on it takes the next column.
    int32_t j = sink;
    for (;;) {
      const int32_t i = w.pathRow[j];
      w.rowForColumn[j] = i;
      std::swap(w.columnForRow[i], j);
      if (i == current) {
        break;
      }
    }
  }
}

} // namespace

void solveAssignment(const double *cost, int32_t rows, int32_t cols,
                     std::vector<int32_t> *columnForRow,
                     AssignmentWorkspace *workspace) {
  assert(rows >= 0 && cols >= 0);
  columnForRow->assign(rows, -1);
  if (rows == 0 || cols == 0) {
    return;
  }
  const size_t cells = static_cast<size_t>(rows) * cols;
  for (size_t c = 0; c < cells; ++c) {
    if (!std::isfinite(cost[c])) {
      throw std::logic_error("internal error: an assignment cost is not a "
                             "finite number");
    }
  }
  AssignmentWorkspace &w = *workspace;
  if (rows <= cols) {
    solveWide(cost, rows, cols, w);
    std::copy(w.columnForRow.begin(), w.columnForRow.begin() + rows,
              columnForRow->begin());
    return;
  }
  // More rows than columns: solve the transpose, whose rows are columns.
  w.transposed.resize(static_cast<size_t>(rows) * cols);
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      w.transposed[static_cast<size_t>(j) * rows + i] =
          cost[static_cast<size_t>(i) * cols + j];
    }
  }
  solveWide(w.transposed.data(), cols, rows, w);
  for (int32_t j = 0; j < cols; ++j) {
    (*columnForRow)[w.columnForRow[j]] = j;
  }
}

std::vector<int32_t> solveAssignment(const std::vector<double> &cost,
                                     int32_t rows, int32_t cols) {
  assert(cost.size() == static_cast<size_t>(rows) * cols);
  AssignmentWorkspace workspace;
  std::vector<int32_t> columnForRow;
  solveAssignment(cost.data(), rows, cols, &columnForRow, &workspace);
  return columnForRow;
}

} // namespace metrics
