// Minimum-cost linear assignment of a rectangular matrix, by the shortest
// augmenting path method (the Jonker-Volgenant family, in the rectangular
// form of Crouse). It is exact: no tolerance, no scaling, so tied costs are
// compared as they are. Its choices among equal optima follow the solver
// the official evaluation calls: columns are scanned from the last to the
// first, an unassigned column wins a tie, and a matrix with more rows than
// columns is solved transposed. A constant matrix thus pairs row i with
// column i.
#ifndef HWTRACKER_TOOLS_METRICS_ASSIGNMENT_H
#define HWTRACKER_TOOLS_METRICS_ASSIGNMENT_H

#include <stdint.h>

#include <vector>

namespace metrics {

// Scratch space reused across calls, so that scoring frame after frame
// allocates nothing once it has seen the largest frame.
struct AssignmentWorkspace {
  std::vector<double> transposed;
  std::vector<double> rowPotential;
  std::vector<double> columnPotential;
  std::vector<double> pathCost;
  std::vector<int32_t> pathRow;
  std::vector<int32_t> columnForRow;
  std::vector<int32_t> rowForColumn;
  std::vector<int32_t> remaining;
  std::vector<char> rowVisited;
  std::vector<char> columnVisited;
};

// cost is rows x cols, row-major, every entry finite. Pairs min(rows, cols)
// rows with distinct columns so that the summed cost is least. On return
// columnForRow[r] is the column of row r, or -1 for a row left over. A cost
// that is not finite may throw std::logic_error; it never runs away.
void solveAssignment(const double *cost, int32_t rows, int32_t cols,
                     std::vector<int32_t> *columnForRow,
                     AssignmentWorkspace *workspace);

// The same with a workspace of its own.
std::vector<int32_t> solveAssignment(const std::vector<double> &cost,
                                     int32_t rows, int32_t cols);

} // namespace metrics

#endif
