// Standard multi-object tracking metrics for boxes: the CLEAR figures (MOTA,
// MOTP, ...), the identity figures (IDF1, ...) and HOTA, computed as the
// official MOTChallenge evaluation computes them.
//
// The data flows in three steps, as in that evaluation:
//   files -> BoxFile (readTruthFile, readResultsFile)
//         -> Sequence (prepareSequence: per frame the truth ids, the result
//            ids and their similarity matrix)
//         -> Counts (scoreSequence: summable counts of every family)
//         -> Figures (deriveFigures, once, from one sequence's counts or
//            from the sum of several sequences' counts).
// Figures are never averaged over sequences: counts are summed and the
// figures derived from the sums.
//
// Every ratio is a fraction in 0..1 (the table prints percent). A ratio
// whose denominator would be zero is taken over a denominator of 1, as the
// official evaluation does, so it is 0 when there is nothing to count; the
// one exception is LocA, which is 1 when nothing matched. An empty sequence
// (no truth box, no result box) therefore scores 0 everywhere, LocA 1.
#ifndef HWTRACKER_TOOLS_METRICS_METRICS_H
#define HWTRACKER_TOOLS_METRICS_METRICS_H

#include <stdint.h>

#include <array>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace metrics {

// ---- Errors ----------------------------------------------------------------

// Bad input: a malformed or inconsistent file ("file:line: what is wrong")
// or a file that cannot be read.
class InputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- Boxes and the files that hold them ------------------------------------

// A box as the MOTChallenge files give it: left and top edge, width and
// height in pixels. Edges are continuous coordinates (no +1).
struct Box {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// What makes a box of finite fields unusable, or nullptr: a right or
// bottom edge, an area or a square's side that overflows a double, which
// would make its similarity NaN.
const char *boxProblem(const Box &box);

// One row that takes part in scoring. line is its line in the file, or 0
// for a row that was not read from a file (results built in memory).
struct BoxRow {
  int32_t frame = 0; // 1-based
  int32_t id = 0;
  Box box;
  int32_t line = 0;
};

// The rows of one file that take part in scoring, in file order.
struct BoxFile {
  std::string path; // names the file in messages
  std::vector<BoxRow> rows;
  int32_t lastFrame = 0; // the largest frame of any row, dropped ones too
};

// Ground truth in the MOTChallenge text format:
//   frame,id,left,top,width,height,flag[,class[,visibility[,unused]]]
// 7 to 10 fields, comma or blank separated; blank lines and lines starting
// with '#' are skipped. Frame and id are integers (1.0 is read as 1), the
// frame at least 1. Rows whose flag truncates to 0 are ignored (0 and 0.5,
// not -1 or 2); class and visibility are not looked at. An id twice in one
// frame is an error, ignored rows included. The replay tool's generated
// truth files are of this format. Throws InputError ("file:line: what").
BoxFile readTruthFile(const std::string &path);
BoxFile readTruth(std::istream &in, const std::string &name);

// Tracker results in the same format: frame,id,left,top,width,height
// followed by up to 4 fields (confidence, class, x, y, z). Every row is
// kept, whatever its confidence. A class above 1 is an error (the
// evaluation is for one class), as is an id twice in one frame.
BoxFile readResultsFile(const std::string &path);
BoxFile readResults(std::istream &in, const std::string &name);

// What makes a truth a poor ground for the figures, one message a warning
// ("gt.txt: holds no box to score against ..."), or nothing: a truth with
// no box kept (an empty or wholly flagged file: every result is a false
// positive), or one whose rows end before the results' do (a truncated
// file: every later result is a false positive). The tools print these,
// and with --strict refuse the input.
std::vector<std::string> truthWarnings(const BoxFile &truth,
                                       const BoxFile &results);

// ---- Geometry: how alike a truth box and a result box are
// --------------------

enum class Geometry {
  // Intersection over union of the boxes as they are (the default and the
  // rule of the official evaluation).
  Boxes,
  // Intersection over union after replacing each truth box by the square
  // of side sqrt(width * height) about the same centre: for truth that is
  // not square, scored against a tracker that reports squares.
  SquaredTruth,
  // For faces: the distance d between the centres measured against the
  // true size s = sqrt(width * height) of the truth box, with the fraction
  // f of ScoreOptions::centreFraction. The similarity is
  //   max(0, 1 - d / (2 f s)),
  // 1 for equal centres and exactly 0.5 at d = f s, so the matching
  // threshold 0.5 of CLEAR and identity means "centre within f of the true
  // size"; HOTA's thresholds 0.05..0.95 sweep the distance from 1.9 f s
  // down to 0.1 f s, and MOTP and LocA are the mean of this similarity.
  CentreDistance,
};

struct ScoreOptions {
  Geometry geometry = Geometry::Boxes;
  double centreFraction = 0.5; // for CentreDistance; above 0
};

// "boxes", "squared-truth", "centre-distance".
const char *geometryName(Geometry geometry);
// Returns false for an unknown name.
bool parseGeometry(std::string_view name, Geometry *out);

// The similarity of a truth box and a result box, in 0..1.
double similarity(const Box &truth, const Box &result,
                  const ScoreOptions &options);

// ---- Sequences: the scorers' input -----------------------------------------

// A pair of boxes of one frame that are alike at all: the truth box's and
// the result box's places in the frame, and their similarity, above 0.
struct Overlap {
  int32_t truth = 0;
  int32_t result = 0;
  double similarity = 0.0;
};

// One frame that holds a box: its number, the truth and the result boxes
// present as dense ids (0..truthIdCount-1, 0..resultIdCount-1) in file
// order, and the pairs whose similarity is above 0, in row-major order (by
// truth, then result). Every other pair has similarity 0: a crowded frame
// keeps only the few pairs that overlap, not the product of its boxes.
struct Frame {
  int32_t number = 0;
  std::vector<int32_t> truthIds;
  std::vector<int32_t> resultIds;
  std::vector<Overlap> overlaps;
};

// One frame may pair at most this many truth and result boxes (4,096 x
// 4,096), so that a hostile file cannot demand gigabytes.
constexpr int64_t kMaxPairsPerFrame = int64_t{1} << 24;

struct Sequence {
  std::string name;
  int32_t frames = 0;
  std::vector<int32_t> truthIdLabels;  // dense id -> id in the file
  std::vector<int32_t> resultIdLabels; // ascending
  // The frames that hold a box, in ascending order. A frame without any box
  // adds nothing to any figure, so a long sequence costs memory only for
  // its boxes.
  std::vector<Frame> timesteps;
  int64_t truthBoxes = 0;
  int64_t resultBoxes = 0;
};

// frames is the sequence length; 0 takes the last frame of either file.
// Throws InputError for a row beyond the length (naming its file and
// line), an id twice in one frame, a box that is not finite or has a
// negative size, a frame with more than kMaxPairsPerFrame pairs, or
// options out of range.
Sequence prepareSequence(const std::string &name, const BoxFile &truth,
                         const BoxFile &results, int32_t frames,
                         const ScoreOptions &options);

// ---- Counts: what one sequence adds; sequences combine by summing ----------

// HOTA is evaluated at 19 thresholds alpha = 0.05, 0.10, ..., 0.95.
constexpr int kAlphaCount = 19;
double alphaAt(int index); // 0.05 + index * 0.05, as the evaluation rounds it

struct ClearCounts {
  int64_t tp = 0;
  int64_t fn = 0;
  int64_t fp = 0;
  int64_t idsw = 0;
  int64_t frag = 0;
  int64_t mt = 0; // truth ids matched in more than 80% of their frames
  int64_t pt = 0; // in 20% or more, but not MT
  int64_t ml = 0; // the rest
  int64_t frames = 0;
  double motpSum = 0.0; // similarity summed over the matches
};

struct IdentityCounts {
  int64_t idtp = 0;
  int64_t idfn = 0;
  int64_t idfp = 0;
};

// Per threshold. The association sums are AssA, AssRe and AssPr times TP,
// locSum the similarity summed over the true positives.
struct HotaCounts {
  std::array<int64_t, kAlphaCount> tp{};
  std::array<int64_t, kAlphaCount> fn{};
  std::array<int64_t, kAlphaCount> fp{};
  std::array<double, kAlphaCount> assASum{};
  std::array<double, kAlphaCount> assReSum{};
  std::array<double, kAlphaCount> assPrSum{};
  std::array<double, kAlphaCount> locSum{};
};

struct Counts {
  ClearCounts clear;
  IdentityCounts identity;
  HotaCounts hota;
  int64_t truthBoxes = 0;
  int64_t resultBoxes = 0;
  Counts &operator+=(const Counts &other);
};

// ---- Events: the per-frame matching, for a person to read ------------------

enum class EventKind {
  Match,         // truth matched by the result it was matched to before
  Switch,        // truth matched by another result than the last time
  Miss,          // truth box not matched
  FalsePositive, // result box not matched
};

// Ids are those of the files. truthId is unused for FalsePositive,
// resultId and similarity for Miss, previousResultId but for Switch.
// resumed marks a match that restarts a truth's interrupted run of
// matches: each one counts one fragmentation.
struct Event {
  int32_t frame = 0;
  EventKind kind = EventKind::Match;
  int32_t truthId = 0;
  int32_t resultId = 0;
  int32_t previousResultId = 0;
  double similarity = 0.0;
  bool resumed = false;
};

// ---- Scoring
// -----------------------------------------------------------------

struct SequenceScore {
  std::string name;
  int32_t frames = 0;
  Counts counts;
};

// Scores one sequence with every family. events, when given, receives the
// CLEAR matching frame by frame.
SequenceScore scoreSequence(const Sequence &sequence,
                            std::vector<Event> *events = nullptr);

// Reads, prepares and scores a truth file and a results file; name labels
// the result (the results file's path when empty).
SequenceScore scoreFiles(const std::string &truthPath,
                         const std::string &resultsPath, int32_t frames,
                         const ScoreOptions &options,
                         std::vector<Event> *events = nullptr,
                         const std::string &name = std::string());

Counts combineCounts(const std::vector<SequenceScore> &sequences);

// ---- Figures: derived once from counts -------------------------------------

struct Figures {
  // HOTA: means over the 19 thresholds; hota0 and locA0 at the first, 0.05.
  double hota = 0.0;
  double detA = 0.0;
  double assA = 0.0;
  double locA = 0.0;
  double detRe = 0.0;
  double detPr = 0.0;
  double assRe = 0.0;
  double assPr = 0.0;
  double hota0 = 0.0;
  double locA0 = 0.0;
  std::array<double, kAlphaCount> hotaAt{};
  std::array<double, kAlphaCount> detAAt{};
  std::array<double, kAlphaCount> assAAt{};
  std::array<double, kAlphaCount> locAAt{};

  // CLEAR at similarity 0.5.
  double mota = 0.0;
  double motp = 0.0; // mean similarity of the matches: higher is better
  double moda = 0.0;
  double recall = 0.0;
  double precision = 0.0;
  int64_t tp = 0;
  int64_t fp = 0;
  int64_t fn = 0;
  int64_t idsw = 0;
  int64_t frag = 0;
  int64_t mt = 0;
  int64_t pt = 0;
  int64_t ml = 0;

  // Identity at similarity 0.5.
  double idf1 = 0.0;
  double idp = 0.0;
  double idr = 0.0;
  int64_t idtp = 0;
  int64_t idfp = 0;
  int64_t idfn = 0;
};

Figures deriveFigures(const Counts &counts);

// ---- Reports: shared by the tools
// --------------------------------------------

// Three tables (HOTA, CLEAR, identity), ratios in percent, one row per
// entry of rows, then a "COMBINED" row when combined is given.
std::string formatTable(const std::vector<SequenceScore> &rows,
                        const Counts *combined);

// The same figures as JSON, ratios as fractions, under the names the
// official evaluation uses ("HOTA", "CLR_TP", "IDF1", ...), with the
// per-threshold HOTA, DetA, AssA and LocA:
//   {"geometry": ..., "sequences": [{"name", "frames", "figures"}...],
//    "combined": {...}}   (combined only when given)
std::string formatJson(const std::vector<SequenceScore> &rows,
                       const Counts *combined, const ScoreOptions &options);

// The event list as CSV: a header line, then one line per event:
//   sequence,frame,event,truth_id,result_id,similarity,previous_result_id,
//   resumed
// with event one of match, switch, miss, fp and unused fields empty.
std::string eventsCsvHeader();
std::string formatEventsCsv(const std::string &sequence,
                            const std::vector<Event> &events);

} // namespace metrics

#endif
