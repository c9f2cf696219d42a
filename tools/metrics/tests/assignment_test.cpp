// The assignment solver against brute force, on ties and on rectangles.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "assignment.h"

namespace {

using metrics::solveAssignment;

double totalCost(const std::vector<double> &cost, int32_t cols,
                 const std::vector<int32_t> &columnForRow) {
  double total = 0.0;
  for (size_t i = 0; i < columnForRow.size(); ++i) {
    if (columnForRow[i] >= 0) {
      total += cost[i * cols + columnForRow[i]];
    }
  }
  return total;
}

// The least total over every way to pair min(rows, cols) rows with
// distinct columns.
double bruteForceMinimum(const std::vector<double> &cost, int32_t rows,
                         int32_t cols) {
  const bool wide = rows <= cols;
  const int32_t small = wide ? rows : cols;
  const int32_t large = wide ? cols : rows;
  std::vector<int32_t> order(large);
  std::iota(order.begin(), order.end(), 0);
  double best = 1e300;
  do {
    double total = 0.0;
    for (int32_t k = 0; k < small; ++k) {
      total += wide ? cost[k * cols + order[k]] : cost[order[k] * cols + k];
    }
    best = std::min(best, total);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

void expectValidAssignment(const std::vector<int32_t> &columnForRow,
                           int32_t rows, int32_t cols) {
  ASSERT_EQ(columnForRow.size(), static_cast<size_t>(rows));
  std::vector<int32_t> used;
  for (const int32_t j : columnForRow) {
    if (j >= 0) {
      ASSERT_LT(j, cols);
      used.push_back(j);
    }
  }
  EXPECT_EQ(used.size(), static_cast<size_t>(std::min(rows, cols)));
  std::sort(used.begin(), used.end());
  EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end());
}

TEST(Assignment, MatchesBruteForceOnRandomMatricesWithAndWithoutTies) {
  std::mt19937 random(12345);
  metrics::AssignmentWorkspace workspace; // reused across sizes on purpose
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t rows = 1 + static_cast<int32_t>(random() % 6);
    const int32_t cols = 1 + static_cast<int32_t>(random() % 6);
    // Small integers tie often; reals rarely; negatives as the scorers use.
    const int kind = trial % 3;
    std::vector<double> cost(static_cast<size_t>(rows) * cols);
    for (double &c : cost) {
      if (kind == 0) {
        c = static_cast<double>(random() % 3);
      } else if (kind == 1) {
        c = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      } else {
        c = -std::uniform_real_distribution<double>(0.0, 1001.0)(random);
      }
    }
    SCOPED_TRACE(testing::Message()
                 << rows << " x " << cols << " trial " << trial);
    std::vector<int32_t> columnForRow;
    solveAssignment(cost.data(), rows, cols, &columnForRow, &workspace);
    expectValidAssignment(columnForRow, rows, cols);
    EXPECT_NEAR(totalCost(cost, cols, columnForRow),
                bruteForceMinimum(cost, rows, cols), 1e-9);
  }
}

TEST(Assignment, TiesResolveAsTheEvaluationsSolver) {
  // A constant matrix pairs row i with column i, wide, square or tall.
  EXPECT_EQ(solveAssignment(std::vector<double>(9, 0.0), 3, 3),
            (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(solveAssignment(std::vector<double>(8, -1.0), 2, 4),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(solveAssignment(std::vector<double>(8, 5.0), 4, 2),
            (std::vector<int32_t>{0, 1, -1, -1}));
  // Two optimal pairings of equal cost: the same one every time.
  const std::vector<double> swapped = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
  EXPECT_EQ(solveAssignment(swapped, 2, 3), (std::vector<int32_t>{0, 1}));
}

TEST(Assignment, ACostThatIsNotFiniteIsAnErrorNotARunaway) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(solveAssignment({0.0, bad, 1.0, 0.0}, 2, 2), std::logic_error)
        << bad;
  }
}

TEST(Assignment, RectangularLeavesTheCostliestOut) {
  // Tall: the row that costs most everywhere is left over.
  EXPECT_EQ(solveAssignment({1.0, 2.0, 9.0, 9.0, 2.0, 1.0}, 3, 2),
            (std::vector<int32_t>{0, -1, 1}));
  // Wide: the cheap column of each row, though both prefer column 2 alone.
  EXPECT_EQ(solveAssignment({5.0, 9.0, 0.0, 9.0, 5.0, 1.0}, 2, 3),
            (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(solveAssignment({}, 0, 4).empty());
  EXPECT_EQ(solveAssignment({}, 3, 0), (std::vector<int32_t>{-1, -1, -1}));
}

TEST(Assignment, LargeSquareMatchesAKnownOptimum) {
  // A permutation matrix hidden in noise: the optimum is the permutation.
  const int32_t n = 300;
  std::mt19937 random(7);
  std::vector<int32_t> permutation(n);
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  std::vector<double> cost(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      cost[static_cast<size_t>(i) * n + j] =
          j == permutation[i]
              ? 0.0
              : 1.0 + std::uniform_real_distribution<double>(0, 1)(random);
    }
  }
  EXPECT_EQ(solveAssignment(cost, n, n), permutation);
}

} // namespace
