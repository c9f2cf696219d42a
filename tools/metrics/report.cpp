// The figures as people and programs read them: a table, JSON and the
// event list as CSV.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "append_format.h"
#include "metrics.h"

namespace metrics {

namespace {

// Renders scores as a text table, as JSON and as CSV event rows, each built by appending to one
// string that is returned. Table and JSON start from counts and call deriveFigures for each
// sequence and for the combined counts, which are left out when the pointer is null. The table
// then runs its rows through lists of Column descriptors, while the JSON names its keys directly.
// Events bypass the figures and are written in the order given.
struct Row {
  std::string name;
  Figures figures;
};

// Rows keep the order of scores, with the combined row last. Its figures come from the combined
// counts, not from an average of the rows above.
std::vector<Row> rowsOf(const std::vector<SequenceScore> &scores,
                        const Counts *combined) {
  std::vector<Row> rows;
  for (const SequenceScore &s : scores) {
    rows.push_back({s.name, deriveFigures(s.counts)});
  }
  if (combined) {
    rows.push_back({"COMBINED", deriveFigures(*combined)});
  }
  return rows;
}

// Pads to width and adds one blank. The min keeps the unsigned subtraction from wrapping: at width
// 12, "HOTA" gets 9 blanks and a name of 20 bytes gets 1.
void appendName(std::string *out, const std::string &name, size_t width) {
  out->append(name);
  out->append(width - std::min(width, name.size()) + 1, ' ');
}

// ratio says which pointer is set; the other is null. appendFamily calls through it untested, so
// the two must agree.
struct Column {
  const char *title;
  bool ratio; // printed in percent; else a count
  double (*ratioOf)(const Figures &);
  int64_t (*countOf)(const Figures &);
};

// The member name is pasted into a lambda without captures, which converts to the plain function
// pointer Column holds.
#define RATIO(title, field)                                                    \
  Column {                                                                     \
    title, true, [](const Figures &f) { return f.field; }, nullptr             \
  }
#define COUNT(title, field)                                                    \
  Column {                                                                     \
    title, false, nullptr, [](const Figures &f) { return f.field; }            \
  }

// The family title heads the name column. Titles and values share a width of 8, which lines them
// up; a longer value is printed whole and shifts the rest of its line.
void appendFamily(std::string *out, const char *family,
                  const std::vector<Column> &columns,
                  const std::vector<Row> &rows, size_t nameWidth) {
  appendName(out, family, nameWidth);
  for (const Column &c : columns) {
    appendf(out, " %8s", c.title);
  }
  out->push_back('\n');
  for (const Row &row : rows) {
    appendName(out, row.name, nameWidth);
    for (const Column &c : columns) {
      if (c.ratio) {
        appendf(out, " %8.3f", 100.0 * c.ratioOf(row.figures));
      } else {
        appendf(out, " %8" PRId64, c.countOf(row.figures));
      }
    }
    out->push_back('\n');
  }
}

void appendJsonString(std::string *out, const std::string &text) {
  out->push_back('"');
  for (const char ch : text) {
    // As a signed char, a byte of 0x80 or more would be negative and fall into the
    // control-character branch. Unsigned, it passes through unchanged, so UTF-8 names survive.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(ch);
    } else if (c < 0x20) {
      appendf(out, "\\u%04x", c);
    } else {
      out->push_back(ch);
    }
  }
  out->push_back('"');
}

// The shortest text that reads back as the same double.
void appendJsonNumber(std::string *out, double value) {
  // The shortest form of a double takes at most 24 characters. to_chars writes no terminating
  // null, so result.ptr marks the end.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

// key is written unescaped, so it must hold nothing that JSON needs escaped.
void appendJsonArray(std::string *out, const char *key,
                     const std::array<double, kAlphaCount> &values) {
  appendf(out, "\"%s\": [", key);
  for (int a = 0; a < kAlphaCount; ++a) {
    if (a > 0) {
      out->append(", ");
    }
    appendJsonNumber(out, values[a]);
  }
  out->push_back(']');
}

// Ratios stay fractions here, not percent as in the table. indent is that of the closing brace,
// with members two blanks deeper; the opening brace goes wherever the caller's line stands.
void appendJsonFigures(std::string *out, const Figures &f, const char *indent) {
  struct Ratio {
    const char *key;
    double value;
  } const ratios[] = {
      {"HOTA", f.hota},     {"DetA", f.detA},     {"AssA", f.assA},
      {"LocA", f.locA},     {"DetRe", f.detRe},   {"DetPr", f.detPr},
      {"AssRe", f.assRe},   {"AssPr", f.assPr},   {"HOTA(0)", f.hota0},
      {"LocA(0)", f.locA0}, {"MOTA", f.mota},     {"MOTP", f.motp},
      {"MODA", f.moda},     {"CLR_Re", f.recall}, {"CLR_Pr", f.precision},
      {"IDF1", f.idf1},     {"IDP", f.idp},       {"IDR", f.idr},
  };
  struct Count {
    const char *key;
    int64_t value;
  } const counts[] = {
      {"CLR_TP", f.tp}, {"CLR_FP", f.fp}, {"CLR_FN", f.fn}, {"IDSW", f.idsw},
      {"Frag", f.frag}, {"MT", f.mt},     {"PT", f.pt},     {"ML", f.ml},
      {"IDTP", f.idtp}, {"IDFP", f.idfp}, {"IDFN", f.idfn},
  };
  out->append("{\n");
  for (const Ratio &r : ratios) {
    appendf(out, "%s  \"%s\": ", indent, r.key);
    appendJsonNumber(out, r.value);
    // The comma needs no test for a last member, since per_alpha follows.
    out->append(",\n");
  }
  for (const Count &c : counts) {
    appendf(out, "%s  \"%s\": %" PRId64 ",\n", indent, c.key, c.value);
  }
  appendf(out, "%s  \"per_alpha\": {", indent);
  // Index a means the same alpha in this array and in the four written after it, so a reader can
  // pair them by position.
  std::array<double, kAlphaCount> alphas{};
  for (int a = 0; a < kAlphaCount; ++a) {
    alphas[a] = alphaAt(a);
  }
  appendJsonArray(out, "alpha", alphas);
  out->append(", ");
  appendJsonArray(out, "HOTA", f.hotaAt);
  out->append(", ");
  appendJsonArray(out, "DetA", f.detAAt);
  out->append(", ");
  appendJsonArray(out, "AssA", f.assAAt);
  out->append(", ");
  appendJsonArray(out, "LocA", f.locAAt);
  appendf(out, "}\n%s}", indent);
}

const char *eventName(EventKind kind) {
  switch (kind) {
  case EventKind::Match:
    return "match";
  case EventKind::Switch:
    return "switch";
  case EventKind::Miss:
    return "miss";
  case EventKind::FalsePositive:
    return "fp";
  }
  return "match";
}

// A name inside a CSV field: quoted when it holds a comma, a quote or a
// line break.
std::string csvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string out = "\"";
  for (const char c : text) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') {
      out.push_back('"');
    }
    out.push_back(c);
  }
  return out + "\"";
}

} // namespace

std::string formatTable(const std::vector<SequenceScore> &scores,
                        const Counts *combined) {
  const std::vector<Row> rows = rowsOf(scores, combined);
  // Starts at 12, wide enough for the family titles, and grows to the longest name so that all
  // three blocks line up.
  size_t nameWidth = 12;
  for (const Row &row : rows) {
    nameWidth = std::max(nameWidth, row.name.size());
  }
  const std::vector<Column> hota = {
      RATIO("HOTA", hota),    RATIO("DetA", detA),   RATIO("AssA", assA),
      RATIO("LocA", locA),    RATIO("DetRe", detRe), RATIO("DetPr", detPr),
      RATIO("AssRe", assRe),  RATIO("AssPr", assPr), RATIO("HOTA(0)", hota0),
      RATIO("LocA(0)", locA0)};
  const std::vector<Column> clear = {
      RATIO("MOTA", mota),     RATIO("MOTP", motp),      RATIO("MODA", moda),
      RATIO("Recall", recall), RATIO("Prec", precision), COUNT("TP", tp),
      COUNT("FP", fp),         COUNT("FN", fn),          COUNT("IDSW", idsw),
      COUNT("Frag", frag),     COUNT("MT", mt),          COUNT("PT", pt),
      COUNT("ML", ml)};
  const std::vector<Column> identity = {
      RATIO("IDF1", idf1), RATIO("IDP", idp),   RATIO("IDR", idr),
      COUNT("IDTP", idtp), COUNT("IDFP", idfp), COUNT("IDFN", idfn)};
  std::string out;
  appendFamily(&out, "HOTA", hota, rows, nameWidth);
  out.push_back('\n');
  appendFamily(&out, "CLEAR", clear, rows, nameWidth);
  out.push_back('\n');
  appendFamily(&out, "Identity", identity, rows, nameWidth);
  return out;
}

std::string formatJson(const std::vector<SequenceScore> &scores,
                       const Counts *combined, const ScoreOptions &options) {
  // geometry is written first and without condition, so the keys after it can each bring their own
  // leading comma.
  std::string out = "{\n  \"geometry\": ";
  appendJsonString(&out, geometryName(options.geometry));
  if (!options.geometryReason.empty()) {
    out.append(",\n  \"geometry_reason\": ");
    appendJsonString(&out, options.geometryReason);
  }
  if (options.geometry == Geometry::CentreDistance) {
    out.append(",\n  \"centre_fraction\": ");
    appendJsonNumber(&out, options.centreFraction);
  }
  out.append(",\n  \"sequences\": [");
  for (size_t i = 0; i < scores.size(); ++i) {
    out.append(i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ");
    appendJsonString(&out, scores[i].name);
    appendf(&out, ", \"frames\": %d, \"figures\": ",
            static_cast<int>(scores[i].frames));
    appendJsonFigures(&out, deriveFigures(scores[i].counts), "    ");
    out.push_back('}');
  }
  out.append(scores.empty() ? "]" : "\n  ]");
  if (combined) {
    out.append(",\n  \"combined\": ");
    appendJsonFigures(&out, deriveFigures(*combined), "  ");
  }
  out.append("\n}\n");
  return out;
}

// The eight names must stay in the order in which formatEventsCsv writes its fields.
std::string eventsCsvHeader() {
  return "sequence,frame,event,truth_id,result_id,similarity,"
         "previous_result_id,resumed\n";
}

// Leaves out the header, so the rows of several sequences can follow a single one.
std::string formatEventsCsv(const std::string &sequence,
                            const std::vector<Event> &events) {
  const std::string name = csvField(sequence);
  std::string out;
  for (const Event &e : events) {
    out.append(name);
    appendf(&out, ",%d,%s,", static_cast<int>(e.frame), eventName(e.kind));
    // Commas are written whether or not a value is, so each row keeps eight fields. A miss of
    // truth 3 in frame 7 of sequence a, not resumed, gives a,7,miss,3,,,,0.
    if (e.kind != EventKind::FalsePositive) {
      appendf(&out, "%d", static_cast<int>(e.truthId));
    }
    out.push_back(',');
    if (e.kind != EventKind::Miss) {
      appendf(&out, "%d", static_cast<int>(e.resultId));
    }
    out.push_back(',');
    if (e.kind == EventKind::Match || e.kind == EventKind::Switch) {
      appendf(&out, "%.6f", e.similarity);
    }
    out.push_back(',');
    if (e.kind == EventKind::Switch) {
      appendf(&out, "%d", static_cast<int>(e.previousResultId));
    }
    out.append(e.resumed ? ",1\n" : ",0\n");
  }
  return out;
}

} // namespace metrics
