// What a search reports: the points ranked by the objective
// (objectives.cpp), the ranked table (ranking_table.cpp), every point as
// CSV, which --merge reads back (points_file.cpp), and a heatmap of the
// objective over two parameters (heatmap_svg.cpp). The figures' columns
// are declared once, in figure_columns.h.
#ifndef HWTRACKER_TOOLS_TUNE_TUNE_REPORT_H
#define HWTRACKER_TOOLS_TUNE_TUNE_REPORT_H

#include <stdint.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "metrics.h"
#include "search_space.h"
#include "stability_figures.h"

namespace tune {

struct PointRow;

// The figure a search ranks by: a ratio of the tables against the truth,
// maximised, or a stability figure of the tracks, which needs no truth,
// minimised.
struct Objective {
  const char *name; // as the tables print it: "HOTA", "IDF1", "dropouts"
  double metrics::Figures::*figure = nullptr;
  int64_t metrics::StreamStability::*count = nullptr;
  double metrics::StreamStability::*mean = nullptr;

  bool needsTruth() const { return figure != nullptr; }
  bool minimised() const { return figure == nullptr; }
  double valueOf(const PointRow &row) const;
  // Larger is better: the value, negated for a minimised objective.
  double meritOf(const PointRow &row) const { return meritOf(valueOf(row)); }
  double meritOf(double value) const { return minimised() ? -value : value; }
  // As the table prints it: ratios in percent, counts whole.
  std::string format(double value) const;
};
// Any ratio of the figures or stability figure, by name in any case; null
// for an unknown one.
const Objective *findObjective(std::string_view name);
std::string objectiveNames(); // "HOTA, DetA, ..." for messages

// One point of a search and what it scored (over all recordings).
struct PointRow {
  int64_t index = 0; // in the whole search; -1 for the defaults
  Point values;
  bool ok = false;
  std::string error;        // why the tracker refused it
  metrics::Figures figures; // against the truth, when the search has one
  // The tracks' stability, summed over the recordings; points files of
  // older searches have none.
  bool hasStability = false;
  metrics::StreamStability stability;
  // Per parameter: true where its value cannot change this point's run
  // (not kept in points files).
  std::vector<bool> withoutEffect;
};

// The points of a search, or of one share of it.
struct SearchResults {
  std::vector<const ParameterInfo *> parameters;
  int64_t totalPoints = 0; // in the whole search
  int32_t shard = 1;       // this share, 1..shards
  int32_t shards = 1;
  int32_t recordings = 0;
  bool hasTruth = true; // false: scored by stability alone
  // The hwtracker-replay options and files that, after a point's own
  // options, replay the first recording as the search did.
  std::string replayTail;
  // What makes the search the one it is, one line each: how its points
  // were made (the grid, or the random count and seed), every parameter's
  // values, and every recording and truth by size and content hash.
  // Shares merge only when these are equal. Points files of older
  // searches carry none.
  std::vector<std::string> identity;
  std::vector<PointRow> rows; // in index order
  bool hasDefaults = false;
  PointRow defaults;

  // Kept in points files since this version (older ones have none): the
  // geometry line, the replay options and files of every recording
  // ("--truth=gt.txt rec.txt"), and the tracker settings and statuses the
  // command line fixed for the whole search, as replay options.
  std::string geometryLine;
  std::string replayOptions;
  std::vector<std::string> replayRuns;
  std::vector<std::string> fixedSettings;
};

// The memory a search or merge keeps per point of its rows, with values
// of parameters parameters.
size_t bytesPerKeptPoint(size_t parameters);

// Points in ranking order: scored before refused, the objective from best
// to worst, ties by index, so that the order depends on nothing else. By a
// stability figure, points that show no track come last, and ties go to
// the other stability figures (dropouts, identities, jitter) first.
std::vector<const PointRow *> rankPoints(const SearchResults &results,
                                         const Objective &objective);

// The best top points as a table, the defaults beneath, and the best as a
// hwtracker-replay command line on the first recording.
std::string formatRanking(const SearchResults &results,
                          const Objective &objective, size_t top,
                          const std::string &bestCommand);

// A comment line with the search's size and share, a header naming the
// parameters and the figures, then one line per point (the defaults
// first, as point "defaults"), figures in full precision, those against
// the truth empty in a search without one. The tracks' stability figures
// come after the counts; points files without them still read.
void writePointsCsv(const SearchResults &results, std::FILE *out);
// The same in parts, for a search that writes its points as they are
// scored: the lines before the first point, then each point.
void writePointsHead(const SearchResults &results, std::FILE *out);
void writePointRow(const SearchResults &results, const PointRow &row,
                   std::FILE *out);
// Reads what writePointsCsv wrote. Throws cli::InputError naming file
// and line, also for a file of more than maxPoints points (the size it
// would take in memory named).
SearchResults readPointsCsv(const std::string &path,
                            int64_t maxPoints = INT64_MAX);
// Shares of one search into the whole: the same identity, every share
// once. Throws cli::InputError for shares that do not fit together,
// naming the difference; older shares without an identity cannot be
// checked and merge only alone.
SearchResults mergeShares(std::vector<SearchResults> shares,
                          const std::vector<std::string> &names);

// The objective over parameters x and y (indices into parameters): each
// cell the best point with those values; values too many to show become
// bins.
void writeHeatmapSvg(const SearchResults &results, const Objective &objective,
                     size_t x, size_t y, std::FILE *out);

} // namespace tune

#endif
