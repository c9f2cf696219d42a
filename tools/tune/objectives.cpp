// The figures a search ranks by, and the ranking.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "figure_columns.h"
#include "tune_report.h"

namespace tune {

using metrics::Figures;
using metrics::StreamStability;

// Keeps the tables of figure names and member pointers, and ranks a search's points by one of
// them. findObjective turns a name into a table entry, valueOf reads that entry's figure from a
// row, and rankPoints sorts by merit. The tables are built once and handed out by reference, so
// pointers to entries stay valid and can be compared by address. The order of the ratio and column
// tables is also the column order in the points files.
const std::vector<Objective> &ratioObjectives() {
  static const std::vector<Objective> objectives = {
      {"HOTA", &Figures::hota},
      {"DetA", &Figures::detA},
      {"AssA", &Figures::assA},
      {"LocA", &Figures::locA},
      {"DetRe", &Figures::detRe},
      {"DetPr", &Figures::detPr},
      {"AssRe", &Figures::assRe},
      {"AssPr", &Figures::assPr},
      {"MOTA", &Figures::mota},
      {"MOTP", &Figures::motp},
      {"MODA", &Figures::moda},
      {"Recall", &Figures::recall},
      {"Precision", &Figures::precision},
      {"IDF1", &Figures::idf1},
      {"IDP", &Figures::idp},
      {"IDR", &Figures::idr},
  };
  return objectives;
}

// Each entry sets one of the three member pointers, which is how valueOf and format tell a count
// from a mean. The order here decides ties in rankPoints.
const std::vector<Objective> &stabilityObjectives() {
  // Of the tracks, summed over the recordings: fewer is steadier.
  static const std::vector<Objective> objectives = {
      {"dropouts", nullptr, &StreamStability::dropouts, nullptr},
      {"identities", nullptr, &StreamStability::identities, nullptr},
      {"jitter", nullptr, nullptr, &StreamStability::centreJitter},
  };
  return objectives;
}

const std::vector<CountColumn> &countColumns() {
  static const std::vector<CountColumn> columns = {
      {"TP", &Figures::tp},     {"FP", &Figures::fp},
      {"FN", &Figures::fn},     {"IDSW", &Figures::idsw},
      {"Frag", &Figures::frag}, {"MT", &Figures::mt},
      {"PT", &Figures::pt},     {"ML", &Figures::ml},
      {"IDTP", &Figures::idtp}, {"IDFP", &Figures::idfp},
      {"IDFN", &Figures::idfn}};
  return columns;
}

// readPointsCsv recognises the stability block by these names in this order, so a renamed or moved
// column no longer matches files already written.
const std::vector<StabilityColumn> &stabilityColumns() {
  // The tracks' stability in the points files.
  static const std::vector<StabilityColumn> columns = {
      {"shown_boxes", &StreamStability::boxes, nullptr},
      {"dropouts", &StreamStability::dropouts, nullptr},
      {"identities", &StreamStability::identities, nullptr},
      {"long_identities", &StreamStability::longIdentities, nullptr},
      {"centre_jitter", nullptr, &StreamStability::centreJitter},
      {"size_jitter", nullptr, &StreamStability::sizeJitter},
  };
  return columns;
}

std::string percent(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ratio * 100.0);
  return text;
}

std::string padLeft(const std::string &text, size_t width) {
  // The test comes first because width - text.size() is unsigned and would wrap for a text longer
  // than the width.
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

double Objective::valueOf(const PointRow &row) const {
  if (figure != nullptr) {
    return row.figures.*figure;
  }
  if (count != nullptr) {
    return static_cast<double>(row.stability.*count);
  }
  // Reached when both other pointers are null, so mean must be set.
  return row.stability.*mean;
}

std::string Objective::format(double value) const {
  char text[32];
  if (figure != nullptr) {
    return percent(value);
  }
  std::snprintf(text, sizeof text, count != nullptr ? "%.0f" : "%.4f", value);
  return text;
}

const Objective *findObjective(std::string_view name) {
  auto same = [&](const Objective &objective) {
    // A string_view need not end in a null byte, so the lengths are compared first and strncasecmp
    // stays within the name. "hota" finds HOTA; "HOT" does not, 3 characters against 4.
    return name.size() == std::char_traits<char>::length(objective.name) &&
           strncasecmp(name.data(), objective.name, name.size()) == 0;
  };
  for (const Objective &objective : ratioObjectives()) {
    if (same(objective)) {
      return &objective;
    }
  }
  for (const Objective &objective : stabilityObjectives()) {
    if (same(objective)) {
      return &objective;
    }
  }
  return nullptr;
}

std::string objectiveNames() {
  std::string names;
  for (const Objective &objective : ratioObjectives()) {
    names += names.empty() ? "" : ", ";
    names += objective.name;
  }
  for (const Objective &objective : stabilityObjectives()) {
    names += ", ";
    names += objective.name;
  }
  return names;
}

// The result points into results.rows, so it holds only while those rows stay where they are.
std::vector<const PointRow *> rankPoints(const SearchResults &results,
                                         const Objective &objective) {
  std::vector<const PointRow *> ranked;
  for (const PointRow &row : results.rows) {
    ranked.push_back(&row);
  }
  // A stability figure alone rewards showing nothing (no track, no
  // dropout): such points rank after those that show a track, and ties go
  // to the other stability figures in their order.
  std::vector<const Objective *> keys = {&objective};
  if (objective.minimised()) {
    for (const Objective &other : stabilityObjectives()) {
      // Compared by address, so the objective must be the table's own entry, not a copy. For
      // jitter the keys become jitter, dropouts, identities.
      if (&other != &objective) {
        keys.push_back(&other);
      }
    }
  }
  std::sort(ranked.begin(), ranked.end(),
            [&](const PointRow *a, const PointRow *b) {
              if (a->ok != b->ok) {
                return a->ok;
              }
              if (a->ok && objective.minimised()) {
                const bool shownA = a->stability.boxes > 0;
                const bool shownB = b->stability.boxes > 0;
                if (shownA != shownB) {
                  return shownA;
                }
              }
              // Refused points get no keys: they have no figures to compare and fall through to
              // their index.
              for (const Objective *key : a->ok ? keys : decltype(keys){}) {
                const double va = key->meritOf(*a);
                const double vb = key->meritOf(*b);
                if (va != vb) {
                  return va > vb;
                }
              }
              // std::sort is not stable; the index makes the order of equal points the same on
              // every run.
              return a->index < b->index;
            });
  return ranked;
}

} // namespace tune
