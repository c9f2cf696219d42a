/*
 * Runs each of the best settings, and the defaults, on one recording at a time and turns the
 * scores into a text table and, with truth, JSON. evaluateBest() fills a grid of scores by
 * recording and setting once; everything it prints is read or summed from that grid. sumOf() adds
 * the scores of a set, and rowOf() shapes a score as a point's row so that the objectives can read
 * and format it. The defaults are the last setting throughout, and training recordings come before
 * held-out ones.
 */
#include "held_out.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "metrics.h"

namespace tune {

namespace {

// A setting's score on recordings, as a row the objectives read.
PointRow rowOf(const SettingScore &score, bool truth) {
  // A refused score passes on just its error, and its figures stay at their initial values, so
  // callers test ok before they read any. The same holds for the truth figures when there is no
  // truth.
  PointRow row;
  row.ok = score.ok;
  row.error = score.error;
  if (score.ok) {
    if (truth) {
      row.figures = metrics::deriveFigures(score.counts);
    }
    row.hasStability = true;
    row.stability = score.stability;
  }
  return row;
}

// One refused recording refuses the whole set: its score is returned with its error in place of a
// partial sum. An empty list gives a zero sum that counts as ok.
SettingScore sumOf(const std::vector<SettingScore> &scores) {
  SettingScore sum;
  sum.ok = true;
  for (const SettingScore &score : scores) {
    if (!score.ok) {
      return score;
    }
    sum.counts += score.counts;
    sum.stability += score.stability;
  }
  return sum;
}

// The characters a JSON string cannot hold as they are, escaped.
std::string jsonText(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// A text as long as its column or longer still gets one space, so that neighbouring columns never
// run together.
std::string padLeft(const std::string &text, size_t width) {
  return text.size() >= width ? " " + text
                              : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string &text, size_t width) {
  return text.size() >= width ? text + " "
                              : text + std::string(width - text.size(), ' ');
}

} // namespace

// settings and replayOptions must both hold one more item than ranked, the defaults' at index
// shown. Without settings the report stays empty.
HeldOutReport
evaluateBest(const SearchResults &results, const Objective &objective,
             const std::vector<const PointRow *> &ranked,
             const std::vector<PointSettings> &settings,
             const std::vector<std::vector<std::string>> &replayOptions,
             const InputsFor &inputsFor, const RunSettings &run,
             int32_t capacity, unsigned threads) {
  HeldOutReport report;
  const size_t shown = ranked.size();
  if (settings.empty()) {
    return report;
  }
  // The recordings as the defaults read them name the rows.
  const std::vector<ScoredRecording> &train = inputsFor(settings.back(), false);
  // recordings below keeps pointers into these two lists, so what inputsFor returns for the
  // defaults must stay in place through the later calls.
  const std::vector<ScoredRecording> &test = inputsFor(settings.back(), true);
  std::vector<const ScoredRecording *> recordings;
  for (const ScoredRecording &input : train) {
    recordings.push_back(&input);
  }
  for (const ScoredRecording &input : test) {
    recordings.push_back(&input);
  }
  // scores[r][s]: recording r (the training ones, then the held-out ones)
  // with setting s, each read with the setting's own input mapping.
  std::vector<std::vector<SettingScore>> scores(
      recordings.size(), std::vector<SettingScore>(settings.size()));
  for (size_t s = 0; s < settings.size(); ++s) {
    for (const bool held : {false, true}) {
      // A setting's own reading must give the same recordings in the same order as the defaults'
      // reading, because i alone decides the row. With three training recordings, held-out
      // recording 0 goes to row 3.
      const std::vector<ScoredRecording> &inputs = inputsFor(settings[s], held);
      for (size_t i = 0; i < inputs.size(); ++i) {
        // runSearch() takes lists and sums over them; a list of one setting and one recording
        // makes its single result that recording's own score.
        const std::vector<ScoredRecording> one = {inputs[i]};
        scores[(held ? train.size() : 0) + i][s] =
            runSearch({settings[s]}, one, run, capacity, threads).front();
      }
    }
  }
  const size_t trainCount = train.size();
  // Adds the scores already in the grid; nothing is run again for the sums.
  auto summed = [&](size_t s, bool held) {
    std::vector<SettingScore> part;
    for (size_t r = held ? trainCount : 0;
         r < (held ? recordings.size() : trainCount); ++r) {
      part.push_back(scores[r][s]);
    }
    return rowOf(sumOf(part), results.hasTruth);
  };

  // The objective leads and is not repeated if it is one of the three ratios. The test compares
  // addresses, so the objective must be the very object findObjective() returns.
  std::vector<const Objective *> columns = {&objective};
  if (results.hasTruth) {
    for (const char *name : {"HOTA", "MOTA", "IDF1"}) {
      if (findObjective(name) != &objective) {
        columns.push_back(findObjective(name));
      }
    }
  }
  std::string &text = report.table;
  char line[256];
  const bool heldOut = !test.empty();
  if (heldOut) {
    std::snprintf(line, sizeof line,
                  "\nHeld out: the best %zu on %zu recording%s that took no "
                  "part in the ranking\n",
                  shown, test.size(), test.size() == 1 ? "" : "s");
    text += line;
    std::string header = padLeft("rank", 8);
    for (const Objective *column : columns) {
      header += padLeft(std::string("train ") + column->name, 13);
      header += padLeft(std::string("test ") + column->name, 12);
    }
    text += header + "\n";
    for (size_t s = 0; s < settings.size(); ++s) {
      const bool isDefaults = s == shown;
      std::string row =
          padLeft(isDefaults ? "defaults" : std::to_string(s + 1), 8);
      const PointRow trained = summed(s, false);
      const PointRow held = summed(s, true);
      for (const Objective *column : columns) {
        row += padLeft(trained.ok ? column->format(column->valueOf(trained))
                                  : "refused",
                       13);
        row += padLeft(
            held.ok ? column->format(column->valueOf(held)) : "refused", 12);
      }
      text += row + "\n";
    }
  }
  // Each recording alone, by the objective.
  size_t nameWidth = 12;
  // Two more than the longest name, so that a gap remains before the next column.
  for (const ScoredRecording *input : recordings) {
    nameWidth = std::max(nameWidth, input->recording.name().size() + 2);
  }
  text += std::string("\n") + objective.name +
          " per recording, the best settings and the defaults:\n";
  std::string header = padRight("recording", nameWidth) + padLeft("set", 6);
  for (size_t s = 0; s < settings.size(); ++s) {
    header += padLeft(s == shown ? "defaults" : std::to_string(s + 1), 10);
  }
  text += header + "\n";
  for (size_t r = 0; r < recordings.size(); ++r) {
    std::string row = padRight(recordings[r]->recording.name(), nameWidth) +
                      padLeft(r < trainCount ? "train" : "test", 6);
    for (size_t s = 0; s < settings.size(); ++s) {
      const PointRow one = rowOf(scores[r][s], results.hasTruth);
      row += padLeft(
          one.ok ? objective.format(objective.valueOf(one)) : "refused", 10);
    }
    text += row + "\n";
  }

  // The figures as JSON: for each setting, each recording's figures and
  // the sums of the training and the held-out ones.
  if (results.hasTruth) {
    // Built from counts against the truth, so a search without truth leaves it empty.
    std::string &json = report.json;
    json = "{\n\"objective\": \"" + std::string(objective.name) +
           "\",\n\"settings\": [\n";
    for (size_t s = 0; s < settings.size(); ++s) {
      json += s == 0 ? "" : ",\n";
      json +=
          "{\"rank\": " +
          (s == shown ? std::string("\"defaults\"") : std::to_string(s + 1)) +
          ",\n \"replay_options\": [";
      for (size_t o = 0; o < replayOptions[s].size(); ++o) {
        json += (o == 0 ? "\"" : ", \"") + jsonText(replayOptions[s][o]) + "\"";
      }
      json += "],\n";
      for (const bool held : {false, true}) {
        std::vector<metrics::SequenceScore> rows;
        for (size_t r = held ? trainCount : 0;
             r < (held ? recordings.size() : trainCount); ++r) {
          metrics::SequenceScore score;
          score.name = recordings[r]->recording.name();
          score.frames =
              static_cast<int32_t>(recordings[r]->recording.frameCount());
          score.counts = scores[r][s].counts;
          rows.push_back(score);
        }
        // The sum of the set goes in beside its rows, so that a reader of the JSON need not add
        // the counts up.
        const metrics::Counts combined = metrics::combineCounts(rows);
        json += std::string(" \"") + (held ? "test" : "train") +
                "\": " + metrics::formatJson(rows, &combined, run.scoreOptions);
        // The comma or closing brace that follows is then on the object's own last line.
        json.pop_back(); // the line break after the object
        // Training comes first and needs a comma; the held-out object ends the setting and closes
        // its brace.
        json += held ? "\n}" : ",\n";
      }
    }
    json += "\n]\n}\n";
  }
  return report;
}

} // namespace tune
