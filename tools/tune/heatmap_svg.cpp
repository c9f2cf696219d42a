// The heatmap of a search's objective over two of its parameters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "figure_columns.h"
#include "tune_report.h"

namespace tune {

namespace {

// A perceptually even scale from dark blue through green to yellow.
std::string scaleColour(double t) {
  // Five stops make four segments. For t = 0.6 the scaled value is 2.4, so i = 2 and f = 0.4: red
  // is 33 + 0.4 * 61 = 57, green 167 and blue 123, which prints as #39a77b.
  static const double stops[][3] = {{68, 1, 84},
                                    {59, 82, 139},
                                    {33, 145, 140},
                                    {94, 201, 98},
                                    {253, 231, 37}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  // At t = 1 the scaled value is 4. Holding i at 3 keeps stops[i + 1] inside the table, and f = 1
  // then gives the last stop exactly.
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  // Room for the hash, six hex digits and the closing null. The clamp above keeps each channel
  // within two digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(
                    stops[i][0] + f * (stops[i + 1][0] - stops[i][0]))),
                static_cast<int>(std::lround(
                    stops[i][1] + f * (stops[i + 1][1] - stops[i][1]))),
                static_cast<int>(std::lround(
                    stops[i][2] + f * (stops[i + 1][2] - stops[i][2]))));
  return text;
}

// The values along an axis: each distinct value, or bins when too many.
struct HeatAxis {
  // Sorted ascending in both cases; the lower_bound in cellOf() depends on it.
  std::vector<double> values; // distinct values, or bin centres
  bool binned = false;
  double low = 0.0;
  double width = 0.0;
  // Without bins the value must be one that axisOf() saw, since the search returns the position of
  // the first value not below it. With bins it is the whole number of widths above low.
  size_t cellOf(double value) const {
    if (!binned) {
      return static_cast<size_t>(
          std::lower_bound(values.begin(), values.end(), value) -
          values.begin());
    }
    // The largest value lands one past the last bin: with low 0 and width 2 over 16 bins, 32 gives
    // 16 and is held at 15, while 5 gives 2.5 and goes to bin 2.
    const double bin = width > 0.0 ? (value - low) / width : 0.0;
    return std::min(values.size() - 1, static_cast<size_t>(std::max(0.0, bin)));
  }
};

// Up to 24 distinct values each get a cell of their own; from 25 on the range is cut into 16 equal
// bins. No values at all give an empty axis, which the caller must allow for.
HeatAxis axisOf(const std::vector<double> &seen) {
  constexpr size_t kMostCells = 24;
  HeatAxis axis;
  std::set<double> distinct(seen.begin(), seen.end());
  if (distinct.size() <= kMostCells) {
    axis.values.assign(distinct.begin(), distinct.end());
    return axis;
  }
  axis.binned = true;
  const size_t bins = 16;
  axis.low = *distinct.begin();
  axis.width = (*distinct.rbegin() - axis.low) / bins;
  for (size_t b = 0; b < bins; ++b) {
    // The centre of the bin, used for its label. From low 0 and width 2 the centres are 1, 3, 5
    // and so on.
    axis.values.push_back(axis.low + (b + 0.5) * axis.width);
  }
  return axis;
}

// Makes text fit to stand between SVG tags. Each source character is looked at once, so the
// ampersands this puts in are not escaped again.
std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c == '<'   ? "&lt;"
           : c == '>' ? "&gt;"
           : c == '&' ? "&amp;"
                      : std::string(1, c);
  }
  return out;
}

} // namespace

// x and y are positions in results.parameters and, equally, in each row's values. The work goes in
// order: axes from the points that ran, the best merit of each cell, the colour range, then the
// drawing, where later shapes cover earlier ones.
void writeHeatmapSvg(const SearchResults &results, const Objective &objective,
                     size_t x, size_t y, std::FILE *out) {
  const ParameterInfo &px = *results.parameters[x];
  const ParameterInfo &py = *results.parameters[y];
  // Taken from the rows that ran, so every row placed in a cell below has its value on the axes. A
  // row later passed over for showing no track still adds its value here and may leave a blank
  // column or row.
  std::vector<double> xs;
  std::vector<double> ys;
  for (const PointRow &row : results.rows) {
    if (row.ok) {
      xs.push_back(row.values[x]);
      ys.push_back(row.values[y]);
    }
  }
  const HeatAxis ax = axisOf(xs);
  const HeatAxis ay = axisOf(ys);
  // The best of each cell over the other parameters.
  std::map<std::pair<size_t, size_t>, double> cells;
  double low = INFINITY;
  double high = -INFINITY;
  for (const PointRow &row : results.rows) {
    // By a stability figure, a point that shows no track is no candidate.
    if (!row.ok || (objective.minimised() && row.stability.boxes == 0)) {
      continue;
    }
    const double value = objective.meritOf(row);
    const auto key =
        std::make_pair(ax.cellOf(row.values[x]), ay.cellOf(row.values[y]));
    // Merits grow with quality for minimised objectives too, so one comparison serves both kinds.
    auto found = cells.find(key);
    if (found == cells.end() || value > found->second) {
      cells[key] = value;
    }
  }
  // The scale spans what the cells show, from the fifth of them with the
  // lowest values up: a few settings far below the rest (a hold count of
  // 0) would otherwise leave every good one the same colour.
  std::vector<double> shown;
  for (const auto &cell : cells) {
    shown.push_back(cell.second);
    high = std::max(high, cell.second);
  }
  std::sort(shown.begin(), shown.end());
  // With 20 cells the scale starts at shown[4], the fifth lowest. Fewer than ten cells, or a
  // lowest fifth that is all equal, keep the full range. Cells below a clipped start get a
  // negative t, which scaleColour() holds at the darkest colour.
  const bool clipped = shown.size() >= 10 && shown[shown.size() / 5] > shown[0];
  if (!shown.empty()) {
    low = clipped ? shown[shown.size() / 5] : shown[0];
  }
  const double plotW = 560.0;
  const double plotH = 420.0;
  // At least one, so that a search in which no point ran still gives a finite cell size and an
  // empty plot.
  const size_t nx = std::max<size_t>(1, ax.values.size());
  const size_t ny = std::max<size_t>(1, ay.values.size());
  const double cw = plotW / nx;
  const double ch = plotH / ny;
  auto label = [](const ParameterInfo &parameter, const HeatAxis &axis,
                  double value) {
    if (!axis.binned) {
      return formatValue(parameter, value);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return std::string(text);
  };
  // Room on the left for the longest value label (a set of statuses).
  size_t longestY = 0;
  for (const double value : ay.values) {
    longestY = std::max(longestY, label(py, ay, value).size());
  }
  // Reckons 7 units a character plus 40 for the axis title: a label of 10 characters needs 110,
  // one of 7 needs 89 and gets the minimum of 90.
  const double left = std::max(90.0, 7.0 * static_cast<double>(longestY) + 40);
  const double top = 60.0;
  const double width = left + plotW + 130.0;
  const double height = top + plotH + 70.0;
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
               "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "font-family=\"sans-serif\" font-size=\"12\">\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
               width, height, width, height);
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"24\" font-size=\"16\" "
               "text-anchor=\"middle\">%s by %s and %s</text>\n",
               left + plotW / 2, objective.name, escaped(px.name).c_str(),
               escaped(py.name).c_str());
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"42\" fill=\"#555\" "
               "text-anchor=\"middle\">each cell: the best of %zu points "
               "with these values; blank: none%s</text>\n",
               left + plotW / 2, results.rows.size(),
               objective.minimised() ? " that shows a track" : "");
  // Equal merits, or no cells at all, would make the difference zero or worse; a span of 1 puts
  // every equal cell at t = 0.
  const double span = high > low ? high - low : 1.0;
  // The cell of the point the ranking puts first.
  std::pair<size_t, size_t> bestCell{0, 0};
  const std::vector<const PointRow *> ranked = rankPoints(results, objective);
  if (!ranked.empty() && ranked.front()->ok) {
    bestCell = std::make_pair(ax.cellOf(ranked.front()->values[x]),
                              ay.cellOf(ranked.front()->values[y]));
  }
  // The width decides: 16 columns are 35 units wide and carry labels, 17 are under 33 and do not.
  // At most 24 rows leave 17.5 units of height, which is enough.
  const bool labelled = cw >= 34.0 && ch >= 16.0;
  // Cells hold merits (larger is better); labels show the values.
  auto cellLabel = [&objective](double merit) {
    const double value = objective.meritOf(merit);
    char text[32];
    if (objective.figure != nullptr) {
      std::snprintf(text, sizeof text, "%.1f", value * 100.0);
    } else if (objective.count != nullptr) {
      std::snprintf(text, sizeof text, "%.0f", value);
    } else {
      std::snprintf(text, sizeof text, "%.3f", value);
    }
    return std::string(text);
  };
  for (const auto &cell : cells) {
    const double cx = left + cell.first.first * cw;
    // The first y value at the bottom, as on a chart.
    const double cy = top + plotH - (cell.first.second + 1) * ch;
    const double t = (cell.second - low) / span;
    std::fprintf(out,
                 "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                 "fill=\"%s\"/>\n",
                 cx, cy, cw, ch, scaleColour(t).c_str());
    if (labelled) {
      std::fprintf(out,
                   "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
                   "font-size=\"10\" fill=\"%s\">%s</text>\n",
                   cx + cw / 2, cy + ch / 2 + 4, t > 0.6 ? "black" : "white",
                   cellLabel(cell.second).c_str());
    }
  }
  // Drawn after the cells so that no neighbour covers its edge. Without cells bestCell is just its
  // (0, 0) default and marks nothing.
  if (!cells.empty()) {
    std::fprintf(out,
                 "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                 "fill=\"none\" stroke=\"#e8003a\" stroke-width=\"3\"/>\n",
                 left + bestCell.first * cw,
                 top + plotH - (bestCell.second + 1) * ch, cw, ch);
  }
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
               "fill=\"none\" stroke=\"#333\"/>\n",
               left, top, plotW, plotH);
  // Axis labels, thinned so that they do not overlap.
  size_t longest = 1;
  for (const double value : ax.values) {
    longest = std::max(longest, label(px, ax, value).size());
  }
  // Ten columns are 56 units wide; a longest label of 12 characters needs 12 * 7 + 8 = 92, so
  // every second one is printed.
  const size_t xEvery = static_cast<size_t>(
      std::ceil((static_cast<double>(longest) * 7.0 + 8.0) / cw));
  for (size_t i = 0; i < ax.values.size(); i += std::max<size_t>(1, xEvery)) {
    std::fprintf(
        out, "<text x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
        left + (i + 0.5) * cw, top + plotH + 16,
        escaped(label(px, ax, ax.values[i])).c_str());
  }
  const size_t yEvery = static_cast<size_t>(std::ceil(15.0 / ch));
  for (size_t i = 0; i < ay.values.size(); i += std::max<size_t>(1, yEvery)) {
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n",
                 left - 6, top + plotH - (i + 0.5) * ch + 4,
                 escaped(label(py, ay, ay.values[i])).c_str());
  }
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
               "font-size=\"14\">%s%s</text>\n",
               left + plotW / 2, top + plotH + 40, escaped(px.name).c_str(),
               ax.binned ? " (binned)" : "");
  std::fprintf(
      out,
      "<text x=\"20\" y=\"%.1f\" text-anchor=\"middle\" "
      "font-size=\"14\" transform=\"rotate(-90 20 %.1f)\">%s%s</text>\n",
      top + plotH / 2, top + plotH / 2, escaped(py.name).c_str(),
      ay.binned ? " (binned)" : "");
  // The colour scale.
  const double barX = left + plotW + 30;
  // Dividing by 49 makes the first strip t = 0 and the last t = 1. The extra half unit of height
  // overlaps the strips so that no seams show.
  for (int i = 0; i < 50; ++i) {
    std::fprintf(out,
                 "<rect x=\"%.1f\" y=\"%.2f\" width=\"18\" height=\"%.2f\" "
                 "fill=\"%s\"/>\n",
                 barX, top + plotH - (i + 1) * plotH / 50, plotH / 50 + 0.5,
                 scaleColour(i / 49.0).c_str());
  }
  // With a clipped scale the lower end stands for everything beyond it as well, hence the sign. It
  // turns round for minimised objectives, where a lower merit means a larger figure.
  if (!cells.empty() && objective.figure != nullptr) {
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\">%.2f</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">%s%.2f</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">%s, %%</text>\n",
                 barX + 24, top + 10, high * 100.0, barX + 24, top + plotH,
                 clipped ? "&#8804; " : "", low * 100.0, barX - 4, top - 8,
                 objective.name);
  } else if (!cells.empty()) {
    // Minimised: the best, the least, at the top of the bar.
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">%s%s</text>\n"
                 "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n",
                 barX + 24, top + 10, cellLabel(high).c_str(), barX + 24,
                 top + plotH, clipped ? "&#8805; " : "", cellLabel(low).c_str(),
                 barX - 4, top - 8, objective.name);
  }
  std::fputs("</svg>\n", out);
}

} // namespace tune
