// The ranked table a search prints.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "figure_columns.h"
#include "tune_report.h"

namespace tune {

// Ranks the points, then appends to one string in reading order: summary, header, rows, footnote,
// best command, first refusal, scoring line. It relies on rankPoints putting refused points after
// the scored ones, since the rows end at the first refused point and the best command is shown
// just when the front point is ok.
std::string formatRanking(const SearchResults &results,
                          const Objective &objective, size_t top,
                          const std::string &bestCommand) {
  const std::vector<const PointRow *> ranked = rankPoints(results, objective);
  size_t refused = 0;
  for (const PointRow *row : ranked) {
    refused += row->ok ? 0 : 1;
  }
  // The objective searched by comes first. The others are compared with it by address, so the
  // caller must pass the entry findObjective returns, or its column appears twice.
  std::vector<const Objective *> columns = {&objective};
  std::vector<const char *> others;
  if (objective.minimised()) {
    others = {"dropouts", "identities", "jitter"};
  }
  if (results.hasTruth) {
    others.insert(others.end(), {"HOTA", "IDF1", "MOTA"});
  }
  for (const char *name : others) {
    if (findObjective(name) != &objective) {
      columns.push_back(findObjective(name));
    }
  }
  // Two blanks at least before a name, and never under 9: "HOTA" gets 9, "identities" gets 12.
  // Header and rows both use it, which keeps them aligned.
  auto columnWidth = [](const Objective *column) {
    return std::max<size_t>(9, std::strlen(column->name) + 2);
  };
  std::vector<size_t> widths;
  std::string text;
  char line[256];
  // Refused points are not counted as shown: with top 10, 50 points and 45 refused this reads
  // "Best 5 of 50".
  std::snprintf(
      line, sizeof line, "Best %zu of %zu settings by %s over %d recording%s",
      std::min(top, ranked.size() - refused), ranked.size(), objective.name,
      results.recordings, results.recordings == 1 ? "" : "s");
  text += line;
  if (results.shards > 1) {
    std::snprintf(line, sizeof line, " (share %d of %d, %lld points in all)",
                  results.shard, results.shards,
                  static_cast<long long>(results.totalPoints));
    text += line;
  }
  if (refused > 0) {
    text += ", " + std::to_string(refused) + " refused by the tracker";
  }
  text += "\n";

  std::string header = "rank";
  widths.push_back(8);
  header = padLeft("rank", 8);
  for (const Objective *column : columns) {
    header += padLeft(column->name, columnWidth(column));
  }
  for (const ParameterInfo *parameter : results.parameters) {
    // Must stay the same formula as in rowText below, or values drift from their headings.
    const size_t width = std::max<size_t>(10, std::strlen(parameter->name) + 2);
    header += padLeft(parameter->name, width);
  }
  text += header + "\n";
  bool inert = false;
  // Sets inert as a side effect, so the footnote can be decided only after the last row is made.
  auto rowText = [&](const std::string &label, const PointRow &row) {
    std::string out = padLeft(label, 8);
    for (const Objective *column : columns) {
      out += padLeft(column->format(column->valueOf(row)), columnWidth(column));
    }
    for (size_t p = 0; p < results.parameters.size(); ++p) {
      const ParameterInfo *parameter = results.parameters[p];
      const size_t width =
          std::max<size_t>(10, std::strlen(parameter->name) + 2);
      std::string value = p < row.values.size()
                              ? formatValue(*parameter, row.values[p])
                              : std::string("-");
      // The star is added before the width is tested, so it counts towards the column: 9
      // characters and a star fill a width of 10 and get the extra blank.
      if (p < row.withoutEffect.size() && row.withoutEffect[p]) {
        value += "*";
        inert = true;
      }
      // A blank before a value that fills its column (a set of statuses).
      out += value.size() >= width ? " " + value : padLeft(value, width);
    }
    return out + "\n";
  };
  size_t shown = 0;
  for (const PointRow *row : ranked) {
    // Stopping here instead of skipping is right only while refused points rank last.
    if (!row->ok || shown >= top) {
      break;
    }
    text += rowText(std::to_string(++shown), *row);
  }
  if (results.hasDefaults && results.defaults.ok) {
    // The values the defaults ran with; "-" in older points files.
    text += rowText("defaults", results.defaults);
  }
  if (inert) {
    text += "  * without effect at that point: at delay count 0 every track "
            "is confirmed at once, so no good-face threshold is asked\n";
  }
  if (!ranked.empty() && ranked.front()->ok && !bestCommand.empty()) {
    const double best = objective.valueOf(*ranked.front());
    // A minimised objective shows both values in its own format. Otherwise the gain is shown times
    // 100 with its sign: 0.652 against 0.640 gives "+1.200".
    if (results.hasDefaults && results.defaults.ok && objective.minimised()) {
      const double base = objective.valueOf(results.defaults);
      std::snprintf(line, sizeof line,
                    "Best settings (%s %s, the defaults %s):\n", objective.name,
                    objective.format(best).c_str(),
                    objective.format(base).c_str());
    } else if (results.hasDefaults && results.defaults.ok) {
      const double base = objective.valueOf(results.defaults);
      std::snprintf(line, sizeof line,
                    "Best settings (%s %+.3f over the defaults):\n",
                    objective.name, (best - base) * 100.0);
    } else {
      std::snprintf(line, sizeof line, "Best settings:\n");
    }
    text += line;
    // Appended outside the fixed buffer, which would cut a long command at 255 characters.
    text += "  " + bestCommand + "\n";
  }
  for (const PointRow *row : ranked) {
    if (!row->ok) {
      text += "Refused, for example point " + std::to_string(row->index) +
              ": " + row->error + "\n";
      // One refusal serves as the example; the summary line already has their number.
      break;
    }
  }
  if (!results.geometryLine.empty()) {
    text += "Scored with " + results.geometryLine;
  }
  return text;
}

} // namespace tune
