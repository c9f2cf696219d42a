// The points files of a search: every point and its figures as CSV, read
// back and merged from the shares of a search.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "figure_columns.h"
#include "input_error.h"
#include "search_identity.h"
#include "text_fields.h"
#include "tune_report.h"

namespace tune {

using cli::InputError;

namespace {

// Writes a search's points as CSV under a block of "#" lines describing the search, reads such
// files back, and joins the shares of a split search into one. The writer and reader walk the same
// column tables, so header, rows and parsing must change together. writePointsHead comes first,
// then writePointRow for each point. Reading stops at the first malformed line, and mergeShares
// accepts shares only if their descriptions agree and their points number from 0 to the total
// without a gap.
constexpr const char *kCsvMagic = "# hwtracker-tune points";

} // namespace

// The first two lines have fixed places, since the reader demands them in this order; the optional
// lines after them are told apart by their prefixes. A first line looks like "# hwtracker-tune
// points 200 share 1/4 recordings 3".
void writePointsHead(const SearchResults &results, std::FILE *out) {
  std::fprintf(out, "%s %lld share %d/%d recordings %d\n", kCsvMagic,
               static_cast<long long>(results.totalPoints), results.shard,
               results.shards, results.recordings);
  std::fprintf(out, "# replay %s\n", results.replayTail.c_str());
  if (!results.geometryLine.empty()) {
    std::string line = results.geometryLine;
    // A line break inside the text would split the comment line in two. The reader puts one back
    // at the end.
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    std::fprintf(out, "# %s\n", line.c_str());
  }
  if (!results.replayOptions.empty()) {
    // No blank follows "options" because the text is expected to bring its own; the reader cuts
    // after the 9 characters of "# options" and so keeps that blank.
    std::fprintf(out, "# options%s\n", results.replayOptions.c_str());
  }
  for (const std::string &run : results.replayRuns) {
    std::fprintf(out, "# run %s\n", run.c_str());
  }
  if (!results.fixedSettings.empty()) {
    std::fputs("# fixed", out);
    // Settings are separated by single blanks and split there on reading, so one that contained a
    // blank would come back as two.
    for (const std::string &setting : results.fixedSettings) {
      std::fprintf(out, " %s", setting.c_str());
    }
    std::fputs("\n", out);
  }
  for (const std::string &line : results.identity) {
    std::fprintf(out, "# %s\n", line.c_str());
  }
  // Column order: the point, its parameters, ratios, counts, stability, then the refusal. Only the
  // number of parameters varies, so the reader finds it by subtracting the rest.
  std::fputs("point", out);
  for (const ParameterInfo *parameter : results.parameters) {
    std::fprintf(out, ",%s", parameter->name);
  }
  for (const Objective &objective : ratioObjectives()) {
    std::fprintf(out, ",%s", objective.name);
  }
  for (const auto &count : countColumns()) {
    std::fprintf(out, ",%s", count.name);
  }
  for (const auto &column : stabilityColumns()) {
    std::fprintf(out, ",%s", column.name);
  }
  std::fputs(",refused\n", out);
  if (results.hasDefaults) {
    writePointRow(results, results.defaults, out);
  }
}

// Writes one field for each header column whatever the row holds, leaving empty what it lacks,
// because the reader refuses a line with another number of fields. A negative index marks the
// defaults.
void writePointRow(const SearchResults &results, const PointRow &row,
                   std::FILE *out) {
  const std::string label =
      row.index < 0 ? std::string("defaults") : std::to_string(row.index);
  std::fputs(label.c_str(), out);
  for (size_t p = 0; p < results.parameters.size(); ++p) {
    std::fprintf(
        out, ",%s",
        p < row.values.size()
            ? formatValue(*results.parameters[p], row.values[p]).c_str()
            : "");
  }
  // Ratios and counts need truth to compare with; the stability columns below do not, and are
  // filled without it.
  const bool scored = row.ok && results.hasTruth;
  for (const Objective &objective : ratioObjectives()) {
    if (scored) {
      // 17 significant digits bring a double back exactly, so a file read and written again keeps
      // its figures and its ranking.
      std::fprintf(out, ",%.17g", row.figures.*objective.figure);
    } else {
      std::fputc(',', out);
    }
  }
  for (const auto &count : countColumns()) {
    if (scored) {
      std::fprintf(out, ",%lld",
                   static_cast<long long>(row.figures.*count.count));
    } else {
      std::fputc(',', out);
    }
  }
  for (const auto &column : stabilityColumns()) {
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
  for (char &c : reason) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // A comma would start a new field and a control character would be refused on reading. "bad,
    // value" followed by a line break becomes "bad; value" once trimmed. The unsigned byte keeps
    // characters from 0x80 up out of the control range.
    c = c == ',' ? ';' : byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  reason = std::string(recording::trimBlanks(reason));
  // The reader takes an empty last field to mean the point succeeded, so a refusal without a
  // reason must still write something.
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

// An estimate for setting a memory limit: with 5 parameters and 8-byte doubles, 5 * 8 + 16 = 56
// bytes on top of the row itself.
size_t bytesPerKeptPoint(size_t parameters) {
  // The row, its values, and what an allocator adds to each block.
  constexpr size_t kBlockOverhead = 16;
  return sizeof(PointRow) + parameters * sizeof(double) + kBlockOverhead;
}

// Works through the file once: first line, replay line, optional lines, header, then points. The
// code after each reader.fail relies on its not returning. At most maxPoints numbered points are
// kept; the defaults are stored apart from them.
SearchResults readPointsCsv(const std::string &path, int64_t maxPoints) {
  recording::LineReader reader(path);
  SearchResults results;
  std::string line;
  // The files are text: a control character would not survive being
  // written again, so it is refused where it is read.
  auto next = [&reader](std::string *text) {
    if (!reader.next(text)) {
      return false;
    }
    for (const char c : *text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      // Tabs are let through; the cast keeps bytes from 0x80 up from turning negative and passing
      // for control characters.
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
  // All four numbers must be read, and the share must lie within its count: "share 2/4" passes,
  // "share 0/4" and "share 5/4" do not.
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
  results.replayTail = line.substr(9);
  // The lines newer files add (the search's identity among them); older
  // ones go on with the header.
  for (;;) {
    if (!next(&line)) {
      reader.fail("no header line");
    }
    if (isIdentityLine(line)) {
      results.identity.push_back(line.substr(2));
    } else if (line.rfind("# geometry: ", 0) == 0) {
      // The line break that writePointsHead removed is restored, so that the text is the same
      // after a round trip.
      results.geometryLine = line.substr(2) + "\n";
    } else if (line.rfind("# options ", 0) == 0) {
      results.replayOptions = line.substr(9);
    } else if (line.rfind("# run ", 0) == 0) {
      results.replayRuns.push_back(line.substr(6));
    } else if (line.rfind("# fixed ", 0) == 0) {
      std::string_view rest = std::string_view(line).substr(8);
      while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        // For "a=1 b=2" the first blank is at 3, giving "a=1" and leaving "b=2"; then no blank is
        // found, substr takes the rest and remove_prefix empties it. Blanks in a row give empty
        // words, which are skipped.
        const std::string_view word = rest.substr(0, blank);
        if (!word.empty()) {
          results.fixedSettings.emplace_back(word);
        }
        rest.remove_prefix(blank == std::string_view::npos ? rest.size()
                                                           : blank + 1);
      }
    } else {
      // The first line with none of these prefixes is taken as the header and stays in line for
      // the code below.
      break;
    }
  }
  // These are views into line, which the loop over the points overwrites. From then on only
  // header.size() may be used, not the names.
  const std::vector<std::string_view> header = recording::splitFields(line);
  // The stability columns before "refused", in files that have them.
  const size_t stabilityCount = stabilityColumns().size();
  // The size test keeps the index below from wrapping under zero. In a header of 40 fields the six
  // stability names must stand at 33 to 38, just before "refused" at 39.
  bool hasStability = header.size() > stabilityCount + 1;
  for (size_t i = 0; hasStability && i < stabilityCount; ++i) {
    hasStability = header[header.size() - 1 - stabilityCount + i] ==
                   stabilityColumns()[i].name;
  }
  const size_t expectedTail = ratioObjectives().size() + countColumns().size() +
                              (hasStability ? stabilityCount : 0) +
                              1; // and "refused"
  // Checked before the subtraction below, which is unsigned and would wrap for a short header.
  if (header.size() < 1 + expectedTail || header[0] != "point") {
    reader.fail("a header line of hwtracker-tune points was expected");
  }
  // With stability the tail is 16 + 11 + 6 + 1 = 34 fields, so a header of 40 has 40 - 1 - 34 = 5
  // parameters. Without it the tail is 28.
  const size_t parameterCount = header.size() - 1 - expectedTail;
  for (size_t p = 0; p < parameterCount; ++p) {
    const ParameterInfo *parameter = findParameter(header[1 + p]);
    if (parameter == nullptr) {
      reader.fail("unknown parameter " + cli::quotedText(header[1 + p]));
    }
    results.parameters.push_back(parameter);
  }
  for (size_t i = 0; i < ratioObjectives().size(); ++i) {
    if (header[1 + parameterCount + i] != ratioObjectives()[i].name) {
      reader.fail("a header line of hwtracker-tune points was expected");
    }
  }
  while (next(&line)) {
    // Tested before the row is built, so the limit holds while reading and not just at the end.
    if (static_cast<int64_t>(results.rows.size()) >= maxPoints) {
      reader.fail("more than " + std::to_string(maxPoints) +
                  " points, more than the memory limit holds (about " +
                  std::to_string(bytesPerKeptPoint(parameterCount)) +
                  " bytes each)");
    }
    const std::vector<std::string_view> fields = recording::splitFields(line);
    // The offsets used below are worked out from the header and fit a row only if it is equally
    // long.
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
      if (!recording::parseInt32(fields[0], &index).empty() || index < 0) {
        reader.fail("field 1 (point): " + cli::quotedText(fields[0]) +
                    " is not a point number");
      }
      row.index = index;
    }
    // The defaults show the values they ran with, or (in older files)
    // none: never some of them, which would not line up with the
    // parameters.
    size_t givenValues = 0;
    for (size_t p = 0; p < parameterCount; ++p) {
      givenValues += fields[1 + p].empty() ? 0 : 1;
    }
    if (isDefaults && givenValues != 0 && givenValues != parameterCount) {
      reader.fail("the defaults give the values of some parameters, not all");
    }
    for (size_t p = 0; p < parameterCount; ++p) {
      double value = 0.0;
      // Defaults without values keep row.values empty, and writePointRow then writes empty fields
      // for them again.
      if (isDefaults && givenValues == 0) {
        continue;
      }
      if (!parseValue(*results.parameters[p], fields[1 + p], &value)) {
        reader.fail("field " + std::to_string(2 + p) + ": " +
                    cli::quotedText(fields[1 + p]) + " is not a value of " +
                    results.parameters[p]->name);
      }
      row.values.push_back(value);
    }
    row.error = std::string(fields.back());
    // Success has no column of its own: an empty refusal field means the point ran.
    row.ok = row.error.empty();
    // A search without truth leaves the figures against it empty.
    const bool scored = row.ok && !fields[1 + parameterCount].empty();
    // A refused point has empty figures in any search, so only one that ran can show that there
    // was no truth.
    if (row.ok && !scored) {
      results.hasTruth = false;
    }
    // A file written again from an older one has the columns, empty.
    bool stabilityGiven = false;
    // Stops one short of the end to leave out "refused", which would otherwise count as a
    // stability value.
    for (size_t f = header.size() - 1 - stabilityCount;
         hasStability && f + 1 < header.size(); ++f) {
      stabilityGiven = stabilityGiven || !fields[f].empty();
    }
    if (row.ok && stabilityGiven) {
      size_t f = header.size() - 1 - stabilityCount;
      for (const auto &column : stabilityColumns()) {
        const std::string text(fields[f]);
        if (column.count != nullptr) {
          char *end = nullptr;
          const long long value = std::strtoll(text.c_str(), &end, 10);
          // strtoll stops at the first character it cannot use, so anything left over, as in
          // "12x", is refused. It needs a null-terminated text, hence the copy of the field.
          if (text.empty() || *end != '\0') {
            reader.fail("field " + std::to_string(f + 1) + " (" + column.name +
                        "): not a count");
          }
          row.stability.*column.count = value;
        } else if (!recording::parseFiniteDouble(fields[f],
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
      // f runs on from the ratios into the counts, which follow without a gap, so both loops must
      // keep the table order.
      size_t f = 1 + parameterCount;
      for (const Objective &objective : ratioObjectives()) {
        double value = 0.0;
        if (!recording::parseFiniteDouble(fields[f], &value).empty()) {
          reader.fail("field " + std::to_string(f + 1) + " (" + objective.name +
                      "): not a number");
        }
        row.figures.*objective.figure = value;
        ++f;
      }
      for (const auto &count : countColumns()) {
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
    if (isDefaults) {
      results.hasDefaults = true;
      results.defaults = row;
    } else {
      results.rows.push_back(row);
    }
  }
  return results;
}

// names runs parallel to shares and serves the error messages. The shares are taken by value
// because their rows are moved out. A share that differs, repeats or is absent ends the merge with
// an InputError.
SearchResults mergeShares(std::vector<SearchResults> shares,
                          const std::vector<std::string> &names) {
  if (shares.empty()) {
    throw InputError("nothing to merge");
  }
  // The rows move into the whole, share by share, each share's freed once
  // moved: at no time are they all held twice.
  // The whole takes the first share's description, without its rows.
  std::vector<PointRow> firstRows;
  // The rows are set aside while the description is copied and then put back, so the copy does not
  // duplicate them.
  std::swap(firstRows, shares.front().rows);
  SearchResults merged = shares.front();
  std::swap(firstRows, shares.front().rows);
  merged.shard = 1;
  merged.shards = 1;
  size_t total = 0;
  for (const SearchResults &share : shares) {
    total += share.rows.size();
  }
  // Room for all rows at once: growing step by step would hold the old and new blocks together
  // during each move.
  merged.rows.reserve(total);
  std::set<int32_t> seen;
  for (size_t i = 0; i < shares.size(); ++i) {
    SearchResults &share = shares[i];
    // A single file without an identity is accepted, as there is nothing to check it against.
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
    if (share.parameters != merged.parameters ||
        share.totalPoints != merged.totalPoints ||
        share.shards != shares.front().shards ||
        share.recordings != merged.recordings ||
        share.replayTail != merged.replayTail ||
        share.geometryLine != merged.geometryLine ||
        share.replayOptions != merged.replayOptions ||
        share.replayRuns != merged.replayRuns ||
        share.fixedSettings != merged.fixedSettings) {
      throw InputError(names[i] + ": a share of another search than " +
                       names.front());
    }
    // insert reports false for a number already in the set, which catches the same share given
    // twice.
    if (!seen.insert(share.shard).second) {
      throw InputError(names[i] + ": share " + std::to_string(share.shard) +
                       " of " + std::to_string(share.shards) + " again");
    }
    std::move(share.rows.begin(), share.rows.end(),
              std::back_inserter(merged.rows));
    // Swapping with an empty vector gives the memory back now; clear() would keep the capacity
    // until the end.
    std::vector<PointRow>().swap(share.rows);
  }
  const int32_t shards = shares.front().shards;
  // The set holds distinct share numbers, so for shares read from files, numbered within 1 to
  // shards, equal sizes mean all are there. With 1, 2 and 4 of 4 the loop names share 3.
  if (static_cast<int32_t>(seen.size()) != shards) {
    for (int32_t k = 1; k <= shards; ++k) {
      if (seen.count(k) == 0) {
        throw InputError("share " + std::to_string(k) + " of " +
                         std::to_string(shards) + " is missing");
      }
    }
  }
  // A share need not hold a consecutive run of points, so joining them in order of the files does
  // not sort them.
  std::sort(
      merged.rows.begin(), merged.rows.end(),
      [](const PointRow &a, const PointRow &b) { return a.index < b.index; });
  for (size_t i = 0; i < merged.rows.size(); ++i) {
    // Once sorted, point i must stand at place i. Indices 0, 1, 3 fail at place 2.
    if (merged.rows[i].index != static_cast<int64_t>(i)) {
      throw InputError("point " + std::to_string(i) +
                       " is in no share, or in two");
    }
  }
  // The loop above cannot see points absent at the end: 0 to 98 has no gap, yet falls short of a
  // total of 100.
  if (static_cast<int64_t>(merged.rows.size()) != merged.totalPoints) {
    throw InputError("the shares hold " + std::to_string(merged.rows.size()) +
                     " of " + std::to_string(merged.totalPoints) + " points");
  }
  return merged;
}

} // namespace tune
