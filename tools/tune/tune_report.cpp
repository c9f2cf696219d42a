/*
 * Ranks the points of a search, prints them as a table, stores them as CSV, reads and merges such
 * files, and draws a heatmap. The tables of objectives, counts and stability columns drive all of
 * it: their order is the order of the CSV columns, for writer and reader alike. Ranking compares
 * merits, where larger is better, so ratios and minimised figures share one path, and the table
 * and the heatmap take their best point from the same rankPoints. A share is written by
 * writePointsHead and writePointRow, read back by readPointsCsv and joined by mergeShares, which
 * accepts a complete set of shares of one search.
 */
#include "tune_report.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "input_error.h"
#include "search_identity.h"
#include "text_fields.h"

namespace tune {

using metrics::Figures;
using metrics::StreamStability;
using replay::InputError;

namespace {

// The order and the names are part of the points file: readPointsCsv refuses a file whose header
// differs. Each entry sets the figure pointer alone, and writePointRow relies on that when it
// follows the pointer without a test.
const Objective kObjectives[] = {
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

// Of the tracks, summed over the recordings: fewer is steadier.
const Objective kStabilityObjectives[] = {
    {"dropouts", nullptr, &StreamStability::dropouts, nullptr},
    {"identities", nullptr, &StreamStability::identities, nullptr},
    {"jitter", nullptr, nullptr, &StreamStability::centreJitter},
};

// The tracks' stability in the points files.
const struct {
  const char *name;
  // Exactly one of count and mean is set in each entry. The writer and the reader test count and
  // take mean otherwise.
  int64_t StreamStability::*count;
  double StreamStability::*mean;
} kStabilityColumns[] = {
    {"shown_boxes", &StreamStability::boxes, nullptr},
    {"dropouts", &StreamStability::dropouts, nullptr},
    {"identities", &StreamStability::identities, nullptr},
    {"long_identities", &StreamStability::longIdentities, nullptr},
    {"centre_jitter", nullptr, &StreamStability::centreJitter},
    {"size_jitter", nullptr, &StreamStability::sizeJitter},
};

const struct {
  const char *name;
  // Whole numbers, stored in the columns right after the objectives, in this order.
  int64_t Figures::*count;
} kCounts[] = {{"TP", &Figures::tp},     {"FP", &Figures::fp},
               {"FN", &Figures::fn},     {"IDSW", &Figures::idsw},
               {"Frag", &Figures::frag}, {"MT", &Figures::mt},
               {"PT", &Figures::pt},     {"ML", &Figures::ml},
               {"IDTP", &Figures::idtp}, {"IDFP", &Figures::idfp},
               {"IDFN", &Figures::idfn}};

// The first line begins with this text and goes on with the totals, so the reader tests it as a
// prefix and scans the rest.
constexpr const char *kCsvMagic = "# hwtracker-tune points";

// A ratio as a percentage with three decimals: 0.71234 gives "71.234".
std::string percent(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ratio * 100.0);
  return text;
}

// Text as wide as the column or wider comes back whole, so a long value shifts its row and is not
// cut.
std::string padLeft(const std::string &text, size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

} // namespace

// The plain value, not the merit: fewer dropouts give a smaller number here. An objective sets one
// of its three pointers, and the last is followed without a test.
double Objective::valueOf(const PointRow &row) const {
  if (figure != nullptr) {
    return row.figures.*figure;
  }
  if (count != nullptr) {
    return static_cast<double>(row.stability.*count);
  }
  return row.stability.*mean;
}

// A ratio of 0.5 prints as "50.000", a count of 12 as "12" and a jitter of 0.5 as "0.5000".
std::string Objective::format(double value) const {
  char text[32];
  if (figure != nullptr) {
    return percent(value);
  }
  std::snprintf(text, sizeof text, count != nullptr ? "%.0f" : "%.4f", value);
  return text;
}

// Returns an entry of the static tables, or null for an unknown name. Since the entries do not
// move, callers keep the pointer and compare objectives by address.
const Objective *findObjective(std::string_view name) {
  auto same = [&](const Objective &objective) {
    // The lengths are compared first, so "HOT" does not match "HOTA"; the view need not end in a
    // null byte, hence the bounded comparison.
    return name.size() == std::char_traits<char>::length(objective.name) &&
           strncasecmp(name.data(), objective.name, name.size()) == 0;
  };
  for (const Objective &objective : kObjectives) {
    if (same(objective)) {
      return &objective;
    }
  }
  for (const Objective &objective : kStabilityObjectives) {
    if (same(objective)) {
      return &objective;
    }
  }
  return nullptr;
}

std::string objectiveNames() {
  std::string names;
  for (const Objective &objective : kObjectives) {
    names += names.empty() ? "" : ", ";
    names += objective.name;
  }
  // The comma needs no test here, because the first loop has already put names in. The usage text
  // counts on these three coming last.
  for (const Objective &objective : kStabilityObjectives) {
    names += ", ";
    names += objective.name;
  }
  return names;
}

// Sorts pointers, not rows. They point into results.rows and hold as long as that vector lives and
// is not changed.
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
    for (const Objective &other : kStabilityObjectives) {
      // The chosen figure is already the first key. Ranking by identities thus compares
      // identities, then dropouts, then jitter; a ratio has itself as its single key.
      if (&other != &objective) {
        keys.push_back(&other);
      }
    }
  }
  std::sort(ranked.begin(), ranked.end(),
            [&](const PointRow *a, const PointRow *b) {
              // Accepted points come before refused ones, which lets formatRanking stop at the
              // first refused row.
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
              // Two refused points have no figures to compare, so they get an empty list of keys
              // and fall through to their index.
              for (const Objective *key : a->ok ? keys : decltype(keys){}) {
                // Merits make larger better for each key, so a point with three dropouts comes
                // before one with five.
                const double va = key->meritOf(*a);
                const double vb = key->meritOf(*b);
                if (va != vb) {
                  return va > vb;
                }
              }
              // Point numbers settle what is left. std::sort does not keep the order of equal
              // elements, so without this the table could differ for equal scores.
              return a->index < b->index;
            });
  return ranked;
}

// Lays out the title, the header, up to top ranked rows, the defaults for comparison, the best
// command line and one example of a refusal. The best command is left out when it is empty or no
// point was accepted.
std::string formatRanking(const SearchResults &results,
                          const Objective &objective, size_t top,
                          const std::string &bestCommand) {
  const std::vector<const PointRow *> ranked = rankPoints(results, objective);
  // Needed for the title: of 100 points with 95 refused, a top of 10 can show just 5.
  size_t refused = 0;
  for (const PointRow *row : ranked) {
    refused += row->ok ? 0 : 1;
  }
  // The objective comes first and its companions follow without repeating it: IDF1 with truth
  // gives IDF1, HOTA, MOTA.
  std::vector<const Objective *> columns = {&objective};
  std::vector<const char *> others;
  if (objective.minimised()) {
    others = {"dropouts", "identities", "jitter"};
  }
  if (results.hasTruth) {
    others.insert(others.end(), {"HOTA", "IDF1", "MOTA"});
  }
  // These names must exist in the objective tables, as the result of the lookup is used without a
  // test for null.
  for (const char *name : others) {
    if (findObjective(name) != &objective) {
      columns.push_back(findObjective(name));
    }
  }
  // At least 9 wide, and two more than the name, so headings stay apart: "identities" gets 12.
  auto columnWidth = [](const Objective *column) {
    return std::max<size_t>(9, std::strlen(column->name) + 2);
  };
  std::vector<size_t> widths;
  std::string text;
  // Holds the short formatted pieces. The best command and the refusal reasons can be long, so
  // they are appended to the string directly and not through this buffer.
  char line[256];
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
    // rowText repeats this width, and the two must stay equal for values to stand under their
    // headings.
    const size_t width = std::max<size_t>(10, std::strlen(parameter->name) + 2);
    header += padLeft(parameter->name, width);
  }
  text += header + "\n";
  // Used for the ranked rows and for the defaults. A parameter beyond the row's values prints as
  // "-".
  auto rowText = [&](const std::string &label, const PointRow &row) {
    std::string out = padLeft(label, 8);
    for (const Objective *column : columns) {
      out += padLeft(column->format(column->valueOf(row)), columnWidth(column));
    }
    for (size_t p = 0; p < results.parameters.size(); ++p) {
      const ParameterInfo *parameter = results.parameters[p];
      const size_t width =
          std::max<size_t>(10, std::strlen(parameter->name) + 2);
      const std::string value = p < row.values.size()
                                    ? formatValue(*parameter, row.values[p])
                                    : std::string("-");
      // A blank before a value that fills its column (a set of statuses).
      out += value.size() >= width ? " " + value : padLeft(value, width);
    }
    return out + "\n";
  };
  size_t shown = 0;
  for (const PointRow *row : ranked) {
    // Refused points are sorted last, so nothing after the first of them could be shown.
    if (!row->ok || shown >= top) {
      break;
    }
    text += rowText(std::to_string(++shown), *row);
  }
  if (results.hasDefaults && results.defaults.ok) {
    // The values are cleared in a copy, so the defaults row shows "-" under each parameter while
    // the results stay as they are.
    PointRow defaults = results.defaults;
    defaults.values.clear();
    text += rowText("defaults", defaults);
  }
  if (!ranked.empty() && ranked.front()->ok && !bestCommand.empty()) {
    const double best = objective.valueOf(*ranked.front());
    // For a minimised figure both values are printed. For a ratio the signed difference is given
    // in percentage points: 0.652 against 0.640 prints "+1.200".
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
    text += "  " + bestCommand + "\n";
  }
  for (const PointRow *row : ranked) {
    if (!row->ok) {
      // One example is enough. Refused points are ordered by number, so this is the one with the
      // lowest.
      text += "Refused, for example point " + std::to_string(row->index) +
              ": " + row->error + "\n";
      break;
    }
  }
  return text;
}

// Writes what comes before the points: the totals, the replay line, the identity lines, the column
// names and, if known, the defaults row. readPointsCsv expects this same order. The head stands
// apart from the rows so that a caller can add rows one at a time.
void writePointsHead(const SearchResults &results, std::FILE *out) {
  std::fprintf(out, "%s %lld share %d/%d recordings %d\n", kCsvMagic,
               static_cast<long long>(results.totalPoints), results.shard,
               results.shards, results.recordings);
  std::fprintf(out, "# replay %s\n", results.replayTail.c_str());
  // The leading "# " is taken off again by the reader, so identity lines come back as they were.
  for (const std::string &line : results.identity) {
    std::fprintf(out, "# %s\n", line.c_str());
  }
  std::fputs("point", out);
  for (const ParameterInfo *parameter : results.parameters) {
    std::fprintf(out, ",%s", parameter->name);
  }
  for (const Objective &objective : kObjectives) {
    std::fprintf(out, ",%s", objective.name);
  }
  for (const auto &count : kCounts) {
    std::fprintf(out, ",%s", count.name);
  }
  for (const auto &column : kStabilityColumns) {
    std::fprintf(out, ",%s", column.name);
  }
  std::fputs(",refused\n", out);
  if (results.hasDefaults) {
    writePointRow(results, results.defaults, out);
  }
}

// Writes a field for each column of the header, empty where there is no value, because the reader
// refuses a row with another number of fields.
void writePointRow(const SearchResults &results, const PointRow &row,
                   std::FILE *out) {
  // A negative index marks the defaults. The reader turns the word back into -1.
  const std::string label =
      row.index < 0 ? std::string("defaults") : std::to_string(row.index);
  std::fputs(label.c_str(), out);
  for (size_t p = 0; p < results.parameters.size(); ++p) {
    // The string made by formatValue lives until the call ends, so its c_str() can be passed on
    // directly.
    std::fprintf(
        out, ",%s",
        p < row.values.size()
            ? formatValue(*results.parameters[p], row.values[p]).c_str()
            : "");
  }
  const bool scored = row.ok && results.hasTruth;
  for (const Objective &objective : kObjectives) {
    if (scored) {
      // 17 significant digits bring a double back exactly, so points read from files rank as they
      // did in memory.
      std::fprintf(out, ",%.17g", row.figures.*objective.figure);
    } else {
      std::fputc(',', out);
    }
  }
  for (const auto &count : kCounts) {
    if (scored) {
      std::fprintf(out, ",%lld",
                   static_cast<long long>(row.figures.*count.count));
    } else {
      std::fputc(',', out);
    }
  }
  for (const auto &column : kStabilityColumns) {
    // A refused point and one without stability figures leave these columns empty, which the
    // reader takes as not given.
    if (!row.ok || !row.hasStability) {
      std::fputc(',', out);
    } else if (column.count != nullptr) {
      std::fprintf(out, ",%lld",
                   static_cast<long long>(row.stability.*column.count));
    } else {
      std::fprintf(out, ",%.17g", row.stability.*column.mean);
    }
  }
  // The reason, without commas or control characters, so that it stays a
  // field, and reads back as it is.
  std::string reason = row.error;
  // "bad a,b" is stored as "bad a;b". A comma would add a field to the row, and the reader refuses
  // control characters, a line break among those replaced.
  for (char &c : reason) {
    const unsigned char byte = static_cast<unsigned char>(c);
    c = c == ',' ? ';' : byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  reason = std::string(replay::trimBlanks(reason));
  // The reader takes an empty last field to mean accepted, so a refusal without a reason still has
  // to write a word.
  if (!row.ok && reason.empty()) {
    reason = "refused";
  }
  std::fprintf(out, ",%s\n", reason.c_str());
}

void writePointsCsv(const SearchResults &results, std::FILE *out) {
  writePointsHead(results, out);
  for (const PointRow &row : results.rows) {
    writePointRow(results, row, out);
  }
}

// An estimate for memory limits: with four parameters, 32 bytes of values and 16 of overhead on
// top of the row itself.
size_t bytesPerKeptPoint(size_t parameters) {
  // The row, its values, and what an allocator adds to each block.
  constexpr size_t kBlockOverhead = 16;
  return sizeof(PointRow) + parameters * sizeof(double) + kBlockOverhead;
}

// Reads the head, works out the columns from the header and then takes the rows, holding at most
// maxPoints of them. Problems go to reader.fail, and the code after each such call depends on it
// not returning.
SearchResults readPointsCsv(const std::string &path, int64_t maxPoints) {
  replay::LineReader reader(path);
  SearchResults results;
  std::string line;
  // The files are text: a control character would not survive being
  // written again, so it is refused where it is read.
  auto next = [&reader](std::string *text) {
    if (!reader.next(text)) {
      return false;
    }
    // Tabs are let through; other bytes below 0x20, and 0x7f, are refused. The cast to unsigned
    // keeps the bytes of non-ASCII text, negative in a signed char, from looking like control
    // characters.
    for (const char c : *text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
        char problem[64];
        std::snprintf(problem, sizeof problem,
                      "a control character (byte 0x%02x)", byte);
        reader.fail(problem);
      }
    }
    return true;
  };
  if (!next(&line) || line.rfind(kCsvMagic, 0) != 0) {
    reader.fail("not a points file of hwtracker-tune");
  }
  long long total = 0;
  int shard = 0;
  int shards = 0;
  int recordings = 0;
  // "1000 share 2/4 recordings 3" after the prefix gives 1000 points, share 2 of 4 and 3
  // recordings. All four numbers must be read and the share must lie within 1 to N, which
  // mergeShares later builds on.
  if (std::sscanf(line.c_str() + std::strlen(kCsvMagic),
                  " %lld share %d/%d recordings %d", &total, &shard, &shards,
                  &recordings) != 4 ||
      total < 0 || shards < 1 || shard < 1 || shard > shards) {
    reader.fail("a broken first line");
  }
  results.totalPoints = total;
  results.shard = shard;
  results.shards = shards;
  results.recordings = recordings;
  if (!next(&line) || line.rfind("# replay ", 0) != 0) {
    reader.fail("the replay line was expected");
  }
  // 9 is the length of "# replay ".
  results.replayTail = line.substr(9);
  // The search's identity, in files that have one.
  bool more = false;
  // The loop ends with the first line that is no identity line still in hand: that is the header.
  // The flag tells this from the end of the file.
  while ((more = next(&line)) && isIdentityLine(line)) {
    results.identity.push_back(line.substr(2));
  }
  if (!more) {
    reader.fail("no header line");
  }
  // These views point into line, which the loop over the points overwrites. From there on just
  // header.size() may be used, not the names.
  const std::vector<std::string_view> header = replay::splitFields(line);
  // The stability columns before "refused", in files that have them.
  const size_t stabilityCount = std::size(kStabilityColumns);
  // The columns are looked for by counting back from the last field. In a header of 40 fields the
  // six would be fields 33 to 38, counted from 0, with the reason at 39.
  bool hasStability = header.size() > stabilityCount + 1;
  for (size_t i = 0; hasStability && i < stabilityCount; ++i) {
    hasStability = header[header.size() - 1 - stabilityCount + i] ==
                   kStabilityColumns[i].name;
  }
  // 16 objectives, 11 counts and the reason make 28 fields, or 34 with the stability columns.
  const size_t expectedTail = std::size(kObjectives) + std::size(kCounts) +
                              (hasStability ? stabilityCount : 0) +
                              1; // and "refused"
  if (header.size() < 1 + expectedTail || header[0] != "point") {
    reader.fail("a header line of hwtracker-tune points was expected");
  }
  // What lies between "point" and the tail are parameters: 37 fields with stability give 37 - 1 -
  // 34 = 2. The length check above keeps this subtraction from wrapping.
  const size_t parameterCount = header.size() - 1 - expectedTail;
  for (size_t p = 0; p < parameterCount; ++p) {
    const ParameterInfo *parameter = findParameter(header[1 + p]);
    if (parameter == nullptr) {
      reader.fail("unknown parameter " + replay::quotedText(header[1 + p]));
    }
    results.parameters.push_back(parameter);
  }
  // Confirms that the objectives stand where the count of parameters puts them, so a header with
  // other columns in between is refused and not misread.
  for (size_t i = 0; i < std::size(kObjectives); ++i) {
    if (header[1 + parameterCount + i] != kObjectives[i].name) {
      reader.fail("a header line of hwtracker-tune points was expected");
    }
  }
  while (next(&line)) {
    // Tested before the line is parsed, so the rows never grow past the limit. The defaults row is
    // kept apart and does not count.
    if (static_cast<int64_t>(results.rows.size()) >= maxPoints) {
      reader.fail("more than " + std::to_string(maxPoints) +
                  " points, more than the memory limit holds (about " +
                  std::to_string(bytesPerKeptPoint(parameterCount)) +
                  " bytes each)");
    }
    const std::vector<std::string_view> fields = replay::splitFields(line);
    // With equal numbers of fields, the positions worked out from the header are in range for the
    // row too.
    if (fields.size() != header.size()) {
      reader.fail("a point line has " + std::to_string(header.size()) +
                  " fields, this one has " + std::to_string(fields.size()));
    }
    PointRow row;
    const bool isDefaults = fields[0] == "defaults";
    if (isDefaults) {
      row.index = -1;
    } else {
      int32_t index = 0;
      if (!replay::parseInt32(fields[0], &index).empty() || index < 0) {
        reader.fail("field 1 (point): " + replay::quotedText(fields[0]) +
                    " is not a point number");
      }
      row.index = index;
    }
    for (size_t p = 0; p < parameterCount; ++p) {
      double value = 0.0;
      if (isDefaults) {
        continue; // the defaults set no parameter
      }
      if (!parseValue(*results.parameters[p], fields[1 + p], &value)) {
        reader.fail("field " + std::to_string(2 + p) + ": " +
                    replay::quotedText(fields[1 + p]) + " is not a value of " +
                    results.parameters[p]->name);
      }
      row.values.push_back(value);
    }
    // The last field alone decides whether the point was accepted: empty means it was.
    row.error = std::string(fields.back());
    row.ok = row.error.empty();
    // A search without truth leaves the figures against it empty.
    const bool scored = row.ok && !fields[1 + parameterCount].empty();
    // One accepted row without figures marks the whole file as a search without truth.
    if (row.ok && !scored) {
      results.hasTruth = false;
    }
    // A file written again from an older one has the columns, empty.
    bool stabilityGiven = false;
    for (size_t f = header.size() - 1 - stabilityCount;
         hasStability && f + 1 < header.size(); ++f) {
      stabilityGiven = stabilityGiven || !fields[f].empty();
    }
    // A single filled stability field is enough to require all six.
    if (row.ok && stabilityGiven) {
      size_t f = header.size() - 1 - stabilityCount;
      for (const auto &column : kStabilityColumns) {
        // strtoll needs a terminated string, which a view into the line is not.
        const std::string text(fields[f]);
        if (column.count != nullptr) {
          char *end = nullptr;
          const long long value = std::strtoll(text.c_str(), &end, 10);
          // An empty text needs its own test: strtoll stops at its end at once, which looks like a
          // complete number.
          if (text.empty() || *end != '\0') {
            reader.fail("field " + std::to_string(f + 1) + " (" + column.name +
                        "): not a count");
          }
          row.stability.*column.count = value;
        } else if (!replay::parseFiniteDouble(fields[f],
                                              &(row.stability.*column.mean))
                        .empty()) {
          reader.fail("field " + std::to_string(f + 1) + " (" + column.name +
                      "): not a number");
        }
        ++f;
      }
      row.hasStability = true;
    }
    if (scored) {
      // The field index moves on with the objectives and then the counts, in the order
      // writePointRow used. Messages add 1 because they count fields from 1.
      size_t f = 1 + parameterCount;
      for (const Objective &objective : kObjectives) {
        double value = 0.0;
        if (!replay::parseFiniteDouble(fields[f], &value).empty()) {
          reader.fail("field " + std::to_string(f + 1) + " (" + objective.name +
                      "): not a number");
        }
        row.figures.*objective.figure = value;
        ++f;
      }
      for (const auto &count : kCounts) {
        const std::string text(fields[f]);
        char *end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') {
          reader.fail("field " + std::to_string(f + 1) + " (" + count.name +
                      "): not a count");
        }
        row.figures.*count.count = value;
        ++f;
      }
    }
    // The defaults stay out of the rows, so they are neither ranked nor numbered as a point.
    if (isDefaults) {
      results.hasDefaults = true;
      results.defaults = row;
    } else {
      results.rows.push_back(row);
    }
  }
  return results;
}

// Joins the shares of one search into results that look like an unshared run. The shares are taken
// by value and emptied on the way; names[i] is the file of shares[i] and is used in the errors.
// The first share is the yardstick for the others, and its defaults row is the one kept. Any
// mismatch, repeat or gap throws InputError.
SearchResults mergeShares(std::vector<SearchResults> shares,
                          const std::vector<std::string> &names) {
  if (shares.empty()) {
    throw InputError("nothing to merge");
  }
  // The rows move into the whole, share by share, each share's freed once
  // moved: at no time are they all held twice.
  // The whole takes the first share's description, without its rows.
  std::vector<PointRow> firstRows;
  std::swap(firstRows, shares.front().rows);
  SearchResults merged = shares.front();
  std::swap(firstRows, shares.front().rows);
  // The result describes itself as share 1 of 1, so it is reported and written as a whole search.
  merged.shard = 1;
  merged.shards = 1;
  size_t total = 0;
  for (const SearchResults &share : shares) {
    total += share.rows.size();
  }
  // Reserving the full size first keeps the vector from growing while rows are added, which would
  // hold old and new storage at once.
  merged.rows.reserve(total);
  std::set<int32_t> seen;
  for (size_t i = 0; i < shares.size(); ++i) {
    SearchResults &share = shares[i];
    // A single file without an identity is accepted, since there is nothing to compare it with.
    if (shares.size() > 1 && share.identity.empty()) {
      throw InputError(names[i] +
                       ": a points file of an older hwtracker-tune, which "
                       "does not name its search: it reads alone, but "
                       "cannot be checked against other shares");
    }
    const std::string difference =
        identityDifference(share.identity, merged.identity, names.front());
    if (!difference.empty()) {
      throw InputError(names[i] + ": a share of another search than " +
                       names.front() + ": " + difference);
    }
    // The number of shares is compared with the first share, because merged.shards has already
    // been set to 1. Parameters are compared by address and in order.
    if (share.parameters != merged.parameters ||
        share.totalPoints != merged.totalPoints ||
        share.shards != shares.front().shards ||
        share.recordings != merged.recordings ||
        share.replayTail != merged.replayTail) {
      throw InputError(names[i] + ": a share of another search than " +
                       names.front());
    }
    // insert reports whether the number was new, so the same file given twice is caught here.
    if (!seen.insert(share.shard).second) {
      throw InputError(names[i] + ": share " + std::to_string(share.shard) +
                       " of " + std::to_string(share.shards) + " again");
    }
    std::move(share.rows.begin(), share.rows.end(),
              std::back_inserter(merged.rows));
    // Swapping with an empty vector gives the storage back, where clear() would keep it.
    std::vector<PointRow>().swap(share.rows);
  }
  const int32_t shards = shares.front().shards;
  // Share numbers are distinct and lie within 1 to N, so too few of them means a gap: with 1, 2
  // and 4 of 4, the message names share 3.
  if (static_cast<int32_t>(seen.size()) != shards) {
    for (int32_t k = 1; k <= shards; ++k) {
      if (seen.count(k) == 0) {
        throw InputError("share " + std::to_string(k) + " of " +
                         std::to_string(shards) + " is missing");
      }
    }
  }
  // Shares interleave: of four, the first holds 0, 4, 8 and the second 1, 5, 9. Sorting brings
  // back the order of the search.
  std::sort(
      merged.rows.begin(), merged.rows.end(),
      [](const PointRow &a, const PointRow &b) { return a.index < b.index; });
  for (size_t i = 0; i < merged.rows.size(); ++i) {
    // In sorted order each number must equal its position. With 0, 1, 3 position 2 holds 3, so
    // point 2 is missing; with 0, 1, 1 it holds 1, a repeat.
    if (merged.rows[i].index != static_cast<int64_t>(i)) {
      throw InputError("point " + std::to_string(i) +
                       " is in no share, or in two");
    }
  }
  // The loop above cannot see points missing at the end: 0 to 8 of 10 points pass it and are
  // caught here.
  if (static_cast<int64_t>(merged.rows.size()) != merged.totalPoints) {
    throw InputError("the shares hold " + std::to_string(merged.rows.size()) +
                     " of " + std::to_string(merged.totalPoints) + " points");
  }
  return merged;
}

namespace {

// A perceptually even scale from dark blue through green to yellow.
std::string scaleColour(double t) {
  static const double stops[][3] = {{68, 1, 84},
                                    {59, 82, 139},
                                    {33, 145, 140},
                                    {94, 201, 98},
                                    {253, 231, 37}};
  // Five stops make four intervals. 0.5 becomes 2.0 and gives the middle stop, #21918c; 1.0
  // becomes 4.0, and the cap at 3 makes it the full end of the last interval and keeps i + 1
  // within the table.
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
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
  std::vector<double> values; // distinct values, or bin centres
  bool binned = false;
  double low = 0.0;
  double width = 0.0;
  // Gives the index in values of the cell a value falls into. Without bins the value must be one
  // the axis was built from, as the search then finds exactly that entry.
  size_t cellOf(double value) const {
    if (!binned) {
      return static_cast<size_t>(
          std::lower_bound(values.begin(), values.end(), value) -
          values.begin());
    }
    const double bin = width > 0.0 ? (value - low) / width : 0.0;
    // The highest value lands one past the last bin and is pulled back: from 0 to 8 in 16 bins of
    // 0.5, 8 gives 16 and becomes 15, while 3.2 gives 6. Negatives are raised to 0 before the
    // cast, which is undefined for them.
    return std::min(values.size() - 1, static_cast<size_t>(std::max(0.0, bin)));
  }
};

// Up to 24 distinct values get a cell each. More are put into 16 equal bins between the lowest and
// the highest: from 0 to 8 the centres are 0.25, 0.75 and so on to 7.75.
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
    axis.values.push_back(axis.low + (b + 0.5) * axis.width);
  }
  return axis;
}

// Makes text fit for the content of an element. Quotes are left as they are, so it does not serve
// for attribute values.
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

// Draws the objective over parameters x and y, which are indexes into results.parameters and must
// be in range. Each cell holds the best merit among its points; the scale, the frame around the
// winner, the axis labels and the colour bar follow from these cells. Accepted rows must have
// values for both parameters. The stream stays open for the caller.
void writeHeatmapSvg(const SearchResults &results, const Objective &objective,
                     size_t x, size_t y, std::FILE *out) {
  const ParameterInfo &px = *results.parameters[x];
  const ParameterInfo &py = *results.parameters[y];
  std::vector<double> xs;
  std::vector<double> ys;
  // The axes cover each accepted point, including those that show no track, so that cellOf finds a
  // place for the winner whatever the ranking puts first.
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
    // Comparing merits lets one test for larger serve minimised figures too.
    const double value = objective.meritOf(row);
    const auto key =
        std::make_pair(ax.cellOf(row.values[x]), ay.cellOf(row.values[y]));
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
  // With 20 cells the scale starts at index 4, the fifth lowest. The four below may get a negative
  // position, which scaleColour clamps to the darkest colour. Fewer than 10 cells, or equal values
  // at the bottom, leave the scale unclipped.
  const bool clipped = shown.size() >= 10 && shown[shown.size() / 5] > shown[0];
  if (!shown.empty()) {
    low = clipped ? shown[shown.size() / 5] : shown[0];
  }
  const double plotW = 560.0;
  const double plotH = 420.0;
  // At least one cell each way, so that the divisions below hold when no point was accepted.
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
  // About 7 units a character and 40 for the axis title: a label of 20 characters needs 180, while
  // one of 7 gives 89 and gets the least, 90.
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
  // When all cells share one value the span would be 0; 1.0 avoids the division by zero and puts
  // them at the bottom of the scale.
  const double span = high > low ? high - low : 1.0;
  // The cell of the point the ranking puts first.
  std::pair<size_t, size_t> bestCell{0, 0};
  // The framed cell comes from the ranking and not from the largest cell, so that among equal
  // cells it is the one the table lists first.
  const std::vector<const PointRow *> ranked = rankPoints(results, objective);
  if (!ranked.empty() && ranked.front()->ok) {
    bestCell = std::make_pair(ax.cellOf(ranked.front()->values[x]),
                              ay.cellOf(ranked.front()->values[y]));
  }
  // Cells are at least 34 wide up to 16 columns (560 / 16 = 35). With 17 or more the numbers would
  // run into each other and are left out.
  const bool labelled = cw >= 34.0 && ch >= 16.0;
  // Cells hold merits (larger is better); labels show the values.
  auto cellLabel = [&objective](double merit) {
    // Turning a merit a second time gives the value back.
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
  // Without cells, bestCell is just its initial value and must not be framed. The frame comes
  // after all cells, so that no neighbour paints over it.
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
  // How many columns one label spans: 6 characters need 50 units, which over cells of 35 gives
  // 1.4, so every second value is labelled.
  const size_t xEvery = static_cast<size_t>(
      std::ceil((static_cast<double>(longest) * 7.0 + 8.0) / cw));
  for (size_t i = 0; i < ax.values.size(); i += std::max<size_t>(1, xEvery)) {
    std::fprintf(
        out, "<text x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
        left + (i + 0.5) * cw, top + plotH + 16,
        escaped(label(px, ax, ax.values[i])).c_str());
  }
  // A line of text needs 15 units, so 24 rows of 17.5 are all labelled.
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
  // Fifty strips from the bottom up, each 0.5 taller than its step so that no gaps show between
  // them. Dividing by 49 makes the last strip reach the end of the scale.
  for (int i = 0; i < 50; ++i) {
    std::fprintf(out,
                 "<rect x=\"%.1f\" y=\"%.2f\" width=\"18\" height=\"%.2f\" "
                 "fill=\"%s\"/>\n",
                 barX, top + plotH - (i + 1) * plotH / 50, plotH / 50 + 0.5,
                 scaleColour(i / 49.0).c_str());
  }
  // The bar is labelled with the ends of the scale. When it is clipped, the lower end also stands
  // for the cells below it, hence the sign: at most for a ratio, at least for a minimised figure,
  // where a lower merit is a larger value.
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
