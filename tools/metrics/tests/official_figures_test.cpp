// The figures of the official evaluation, reproduced: a public sequence
// with a tracker's output and the figures published for that pair, and the
// worked example whose every intermediate value is known.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "metrics.h"
#include "metrics_test_support.h"

namespace {

using metrics::Figures;

const std::string kEvalDir = METRICS_EVAL_DIR;

// stat follows symbolic links, so a link to a directory counts. A path that does not exist and a
// plain file both give false.
bool isDirectory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file that cannot be opened yields an empty string rather than an error. Callers have to notice
// that themselves, as the size check on the official figures does.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "key": number pairs of one flat object of a JSON text.
std::map<std::string, double> numbersOfObject(const std::string &json,
                                              const std::string &object) {
  std::map<std::string, double> numbers;
  // Takes the first place where the quoted name occurs, so the name must not appear earlier in the
  // text. A name that is not found gives an empty map.
  size_t at = json.find("\"" + object + "\"");
  if (at == std::string::npos) {
    return numbers;
  }
  at = json.find('{', at);
  // The first closing brace ends the object, which is why it has to be flat: a nested object would
  // cut the list short.
  const size_t end = json.find('}', at);
  while (true) {
    // Each round starts at the comma or brace behind the previous number. In {"MT": 1, "PT": 2}
    // the search moves from the comma to "PT"; after the 2 it stands on the brace, and the next
    // quote, if there is one, lies beyond end.
    const size_t keyStart = json.find('"', at);
    if (keyStart == std::string::npos || keyStart > end) {
      break;
    }
    const size_t keyEnd = json.find('"', keyStart + 1);
    const size_t colon = json.find(':', keyEnd);
    // strtod skips the blanks after the colon and stops by itself at the comma or brace, so the
    // number needs no cutting out.
    numbers[json.substr(keyStart + 1, keyEnd - keyStart - 1)] =
        std::strtod(json.c_str() + colon + 1, nullptr);
    at = json.find_first_of(",}", colon);
  }
  return numbers;
}

// Ties a key of the expected figures to the member holding it. The getters capture nothing, so
// they convert to plain function pointers.
struct Ratio {
  const char *key;
  double (*of)(const Figures &);
};
// Kept apart from Ratio because counts are integers and are compared exactly, not within a
// tolerance.
struct Count {
  const char *key;
  int64_t (*of)(const Figures &);
};

// Index a of the per-threshold arrays stands for the threshold 0.05 x (a + 1), so hotaAt[9] is
// HOTA at 0.5.
const Ratio kRatios[] = {
    {"HOTA", [](const Figures &f) { return f.hota; }},
    {"DetA", [](const Figures &f) { return f.detA; }},
    {"AssA", [](const Figures &f) { return f.assA; }},
    {"LocA", [](const Figures &f) { return f.locA; }},
    {"DetRe", [](const Figures &f) { return f.detRe; }},
    {"DetPr", [](const Figures &f) { return f.detPr; }},
    {"AssRe", [](const Figures &f) { return f.assRe; }},
    {"AssPr", [](const Figures &f) { return f.assPr; }},
    {"HOTA(0)", [](const Figures &f) { return f.hota0; }},
    {"LocA(0)", [](const Figures &f) { return f.locA0; }},
    {"HOTA_alpha0.5", [](const Figures &f) { return f.hotaAt[9]; }},
    {"MOTA", [](const Figures &f) { return f.mota; }},
    {"MOTP", [](const Figures &f) { return f.motp; }},
    {"MODA", [](const Figures &f) { return f.moda; }},
    {"CLR_Re", [](const Figures &f) { return f.recall; }},
    {"CLR_Pr", [](const Figures &f) { return f.precision; }},
    {"IDF1", [](const Figures &f) { return f.idf1; }},
    {"IDP", [](const Figures &f) { return f.idp; }},
    {"IDR", [](const Figures &f) { return f.idr; }},
};
const Count kCounts[] = {
    {"CLR_TP", [](const Figures &f) { return f.tp; }},
    {"CLR_FP", [](const Figures &f) { return f.fp; }},
    {"CLR_FN", [](const Figures &f) { return f.fn; }},
    {"IDSW", [](const Figures &f) { return f.idsw; }},
    {"Frag", [](const Figures &f) { return f.frag; }},
    {"MT", [](const Figures &f) { return f.mt; }},
    {"PT", [](const Figures &f) { return f.pt; }},
    {"ML", [](const Figures &f) { return f.ml; }},
    {"IDTP", [](const Figures &f) { return f.idtp; }},
    {"IDFP", [](const Figures &f) { return f.idfp; }},
    {"IDFN", [](const Figures &f) { return f.idfn; }},
};

// Checks every expected figure, ratios to 1e-6 (far inside the 1e-3 the
// published figures are quoted to), counts exactly; a key this test does
// not know fails, so that no published figure goes unchecked.
void expectFigures(const Figures &f,
                   const std::map<std::string, double> &expected) {
  for (const auto &[key, value] : expected) {
    SCOPED_TRACE(key);
    bool known = false;
    for (const Ratio &r : kRatios) {
      if (key == r.key) {
        EXPECT_NEAR(r.of(f), value, 1e-6);
        known = true;
      }
    }
    for (const Count &c : kCounts) {
      if (key == c.key) {
        // The map holds doubles, and the cast cuts off any fraction, so expected counts have to be
        // whole numbers.
        EXPECT_EQ(c.of(f), static_cast<int64_t>(value));
        known = true;
      }
    }
    EXPECT_TRUE(known) << "no figure for this key";
  }
}

// The worked example: two truths, two results, four frames, one truth box
// ignored by its flag.
const char *const kToyTruth = "1,1,0,0,10,10,1,1,1\n"
                              "1,2,20,0,10,10,1,1,1\n"
                              "2,1,0,0,10,10,1,1,1\n"
                              "2,2,20,0,10,10,1,1,1\n"
                              "3,1,0,0,10,10,1,1,1\n"
                              "3,2,20,0,10,10,0,1,1\n"
                              "4,1,0,0,10,10,1,1,1\n"
                              "4,2,20,0,10,10,1,1,1\n";
// In frames 1 and 2 result 10 follows truth 1 and result 20 truth 2, but 20 drifts 4 pixels in
// frame 2: 60 / 140 = 0.43, a miss. In frame 3 result 20 overlaps truth 1 better (0.82 against
// 0.54), yet 10 continues it. In frame 4 the two have changed places, which costs both truths a
// switch.
const char *const kToyResults = "1,10,0,0,10,10,1,-1,-1,-1\n"
                                "1,20,21,0,10,10,1,-1,-1,-1\n"
                                "2,10,1,0,10,10,1,-1,-1,-1\n"
                                "2,20,24,0,10,10,1,-1,-1,-1\n"
                                "3,10,3,0,10,10,1,-1,-1,-1\n"
                                "3,20,1,0,10,10,1,-1,-1,-1\n"
                                "4,10,23,0,10,10,1,-1,-1,-1\n"
                                "4,20,0,0,10,10,1,-1,-1,-1\n";

// By hand: 2 + 1 + 1 + 2 matches make 6 TP out of 7 kept truth boxes and 8 result boxes, so FN is
// 1, FP is 2 and MOTA is (6 - 2 - 2) / 7 = 0.285714. For identity, truth 1 with result 10 agrees
// in 3 frames and truth 2 with result 20 in 1, giving IDTP 4. Changing a row of either text means
// working all of these out again.
const std::map<std::string, double> kToyFigures = {
    {"HOTA", 0.424342},
    {"DetA", 0.577721},
    {"AssA", 0.314566},
    {"LocA", 0.836950},
    {"DetRe", 0.736842},
    {"DetPr", 0.644737},
    {"AssRe", 0.470656},
    {"AssPr", 0.436090},
    {"HOTA(0)", 0.603068},
    {"LocA(0)", 0.734551},
    {"MOTA", 0.285714},
    {"MODA", 0.571429},
    {"MOTP", 0.785548},
    {"CLR_Re", 0.857143},
    {"CLR_Pr", 0.75},
    {"CLR_TP", 6},
    {"CLR_FN", 1},
    {"CLR_FP", 2},
    {"IDSW", 2},
    {"MT", 1},
    {"PT", 1},
    {"ML", 0},
    {"Frag", 1},
    {"IDF1", 0.533333},
    {"IDP", 0.5},
    {"IDR", 0.571429},
    {"IDTP", 4},
    {"IDFN", 3},
    {"IDFP", 4},
};

// The toy figures are quoted to six places: compare to half a unit there.
void expectToyFigures(const Figures &f) {
  for (const auto &[key, value] : kToyFigures) {
    SCOPED_TRACE(key);
    for (const Ratio &r : kRatios) {
      if (key == r.key) {
        EXPECT_NEAR(r.of(f), value, 5e-7);
      }
    }
    for (const Count &c : kCounts) {
      if (key == c.key) {
        EXPECT_EQ(c.of(f), static_cast<int64_t>(value));
      }
    }
  }
}

TEST(OfficialFigures, WorkedExampleReproducesEveryFigure) {
  expectToyFigures(metrics_test::figuresOf(kToyTruth, kToyResults, 4));
}

TEST(OfficialFigures, WorkedExamplePerThresholdRowsMatch) {
  const Figures f = metrics_test::figuresOf(kToyTruth, kToyResults, 4);
  // Thresholds 0.05-0.40, 0.45-0.50, 0.55-0.80 and 0.85-0.95 keep 7, 6, 4
  // and 2 of the 7 chosen pairs.
  const struct {
    // Both ends are inclusive indices, and the four rows together cover all 19 thresholds from 0
    // to 18.
    int first, last;
    double detA, assA, locA, hota;
  } rows[] = {{0, 7, 0.875, 0.415646, 0.734551, 0.603068},
              {8, 9, 0.666667, 0.379365, 0.785548, 0.502902},
              {10, 15, 0.363636, 0.244048, 0.909091, 0.297900},
              {16, 18, 0.153846, 0.142857, 1.0, 0.148250}};
  for (const auto &row : rows) {
    for (int a = row.first; a <= row.last; ++a) {
      SCOPED_TRACE(a);
      // DetA is matches over the union of 7 truth and 8 result boxes: 7 / (7 + 8 - 7) = 0.875 in
      // the first row and 2 / (7 + 8 - 2) = 0.153846 in the last.
      EXPECT_NEAR(f.detAAt[a], row.detA, 5e-7);
      EXPECT_NEAR(f.assAAt[a], row.assA, 5e-7);
      EXPECT_NEAR(f.locAAt[a], row.locA, 5e-7);
      EXPECT_NEAR(f.hotaAt[a], row.hota, 5e-7);
    }
  }
}

TEST(OfficialFigures, WorkedExampleVariantsBehaveAsTheEvaluation) {
  // Flag 0.5 truncates to 0: the row is dropped, like a flag of 0.
  std::string halfFlag = kToyTruth;
  // The 16 is the length of the text searched for; the fields after the flag stay in place. Search
  // text and length have to change together whenever the toy rows do.
  halfFlag.replace(halfFlag.find("4,2,20,0,10,10,1"), 16, "4,2,20,0,10,10,.5");
  const Figures dropped = metrics_test::figuresOf(halfFlag, kToyResults, 4);
  // Truth 2 has lost its box in frame 4. Result 10, matched there before, turns into a third false
  // positive, and the switch of truth 2 disappears with the match.
  EXPECT_EQ(dropped.tp, 5);
  EXPECT_EQ(dropped.fp, 3);
  EXPECT_EQ(dropped.idsw, 1);

  // Flags -1 and 2 are kept; confidence 0, a 7-field results file and two
  // empty frames at the end change nothing.
  std::string otherFlags = kToyTruth;
  otherFlags.replace(otherFlags.find("1,1,0,0,10,10,1"), 15,
                     "1,1,0,0,10,10,-1");
  otherFlags.replace(otherFlags.find("4,2,20,0,10,10,1"), 16,
                     "4,2,20,0,10,10,2");
  expectToyFigures(metrics_test::figuresOf(otherFlags, kToyResults, 4));
  std::string sevenFields;
  std::istringstream lines(kToyResults);
  for (std::string line; std::getline(lines, line);) {
    // Cuts each line before its confidence, leaving six fields, and appends a confidence of 0 as
    // the seventh.
    sevenFields += line.substr(0, line.find(",1,-1")) + ",0\n";
  }
  expectToyFigures(metrics_test::figuresOf(kToyTruth, sevenFields, 4));
  expectToyFigures(metrics_test::figuresOf(kToyTruth, kToyResults, 6));
}

class TudCampus : public ::testing::Test {
protected:
  void SetUp() override {
    // Shipped with the tests: missing, it is a failure, never a skip.
    dir_ = kEvalDir + "/TUD-Campus";
    // A fatal failure in SetUp keeps the test body from running, so score() is not called on a
    // directory that is not there.
    ASSERT_TRUE(isDirectory(dir_)) << "the reference case is missing: " << dir_;
  }
  // Reads and scores the files afresh on each call, with the length fixed at 71 frames.
  metrics::SequenceScore score() const {
    return metrics::scoreFiles(dir_ + "/gt.txt", dir_ + "/res.txt", 71,
                               metrics::ScoreOptions(), nullptr, "TUD-Campus");
  }
  std::string dir_;
};

TEST_F(TudCampus, ReproducesEveryOfficialFigure) {
  const std::map<std::string, double> official =
      numbersOfObject(readText(dir_ + "/expected.json"), "official");
  // An unreadable file or an absent "official" object gives an empty map, and checking an empty
  // map would pass without comparing anything.
  ASSERT_GE(official.size(), 27u);
  expectFigures(metrics::deriveFigures(score().counts), official);
}

TEST_F(TudCampus, CombinedWithTheWorkedExampleSumsCountsNotFigures) {
  const metrics::Sequence toy = metrics::prepareSequence(
      "toy", metrics_test::truthFrom(kToyTruth),
      metrics_test::resultsFrom(kToyResults), 4, metrics::ScoreOptions());
  const std::vector<metrics::SequenceScore> both = {metrics::scoreSequence(toy),
                                                    score()};
  // Ratios are derived once, from the summed counts, so each sequence weighs in by its number of
  // boxes. Averaging finished figures would give the 7 truth boxes of the toy as much say as the
  // entire other sequence.
  const Figures combined = metrics::deriveFigures(metrics::combineCounts(both));
  EXPECT_NEAR(combined.hota, 0.393869, 5e-7);
  EXPECT_NEAR(combined.locA, 0.773641, 5e-7);
  EXPECT_NEAR(combined.mota, 0.521858, 5e-7);
  EXPECT_NEAR(combined.motp, 0.724550, 5e-7);
  EXPECT_NEAR(combined.idf1, 0.557047, 5e-7);
}

TEST_F(TudCampus, LengthDefaultsToTheLastFrameOfEitherFile) {
  const metrics::SequenceScore byFiles = metrics::scoreFiles(
      dir_ + "/gt.txt", dir_ + "/res.txt", 0, metrics::ScoreOptions());
  EXPECT_EQ(byFiles.frames, 71);
  // Exact equality is intended: with the length found to be 71, both calls run the same
  // computation on the same input.
  EXPECT_EQ(metrics::deriveFigures(byFiles.counts).hota,
            metrics::deriveFigures(score().counts).hota);
}

} // namespace
