// The columns of a search's figures, declared once: the ratios and the
// stability figures a search can rank by, the counts, and the tracks'
// stability, in the order the points files and the tables show them.
#ifndef HWTRACKER_TOOLS_TUNE_FIGURE_COLUMNS_H
#define HWTRACKER_TOOLS_TUNE_FIGURE_COLUMNS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "metrics.h"
#include "stability_figures.h"
#include "tune_report.h"

namespace tune {

// The ratios against the truth, maximised.
const std::vector<Objective> &ratioObjectives();
// The tracks' stability figures, minimised, in their tie-breaking order.
const std::vector<Objective> &stabilityObjectives();

struct CountColumn {
  const char *name;
  int64_t metrics::Figures::*count;
};
const std::vector<CountColumn> &countColumns();

struct StabilityColumn {
  const char *name;
  int64_t metrics::StreamStability::*count;
  double metrics::StreamStability::*mean;
};
const std::vector<StabilityColumn> &stabilityColumns();

// A ratio in percent with three decimals, as the tables print it.
std::string percent(double ratio);
// text right-aligned in width.
std::string padLeft(const std::string &text, size_t width);

} // namespace tune

#endif
