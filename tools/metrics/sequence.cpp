// From two box files to the scorers' form: per frame the truth and result
// ids present, in file order, and the similarity of every pair.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry.h"
#include "metrics.h"

namespace metrics {

namespace {

std::string where(const BoxFile &file, const BoxRow &row) {
  return row.line > 0 ? file.path + ":" + std::to_string(row.line)
                      : file.path + ": frame " + std::to_string(row.frame);
}

void checkRows(const BoxFile &file, int32_t frames) {
  for (const BoxRow &row : file.rows) {
    if (row.frame < 1 || row.frame > frames) {
      throw InputError(
          where(file, row) + ": frame " + std::to_string(row.frame) +
          " lies outside the sequence's frames 1.." + std::to_string(frames));
    }
    const Box &b = row.box;
    if (!std::isfinite(b.left) || !std::isfinite(b.top) ||
        !std::isfinite(b.width) || !std::isfinite(b.height)) {
      throw InputError(where(file, row) + ": the box is not finite");
    }
    if (b.width < 0.0 || b.height < 0.0) {
      throw InputError(where(file, row) +
                       ": a box has a negative width or height");
    }
    if (const char *problem = boxProblem(b)) {
      throw InputError(where(file, row) + ": " + problem);
    }
  }
}

// Rows a file ignores (truth flagged 0) may lie beyond the length too.
void checkLastFrame(const BoxFile &file, int32_t frames) {
  if (file.lastFrame > frames) {
    throw InputError(
        file.path + ": has rows up to frame " + std::to_string(file.lastFrame) +
        ", beyond the sequence's frames 1.." + std::to_string(frames));
  }
}

// Dense ids 0..n-1 in ascending order of the file's ids.
std::vector<int32_t> idLabels(const BoxFile &file) {
  std::vector<int32_t> labels;
  labels.reserve(file.rows.size());
  for (const BoxRow &row : file.rows) {
    labels.push_back(row.id);
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

// A file's rows in frame order, in file order within a frame, each with
// its dense id.
struct RowOrder {
  std::vector<int32_t> rows;
  std::vector<int32_t> denseIds; // per row of the file
};

RowOrder orderByFrame(const BoxFile &file, const std::vector<int32_t> &labels) {
  RowOrder order;
  order.rows.resize(file.rows.size());
  order.denseIds.resize(file.rows.size());
  for (size_t i = 0; i < file.rows.size(); ++i) {
    order.rows[i] = static_cast<int32_t>(i);
    order.denseIds[i] = static_cast<int32_t>(
        std::lower_bound(labels.begin(), labels.end(), file.rows[i].id) -
        labels.begin());
  }
  std::stable_sort(order.rows.begin(), order.rows.end(),
                   [&file](int32_t a, int32_t b) {
                     return file.rows[a].frame < file.rows[b].frame;
                   });
  return order;
}

// Takes the rows of frame `number` from the front of an order (from *next
// on): their dense ids into ids, their boxes into boxes. An id twice is an
// error; seenAt holds per dense id the last frame it was seen in.
void takeFrame(const BoxFile &file, const RowOrder &order, int32_t number,
               size_t *next, std::vector<int32_t> *seenAt,
               std::vector<int32_t> *ids, std::vector<Box> *boxes) {
  ids->clear();
  boxes->clear();
  for (; *next < order.rows.size(); ++*next) {
    const int32_t row = order.rows[*next];
    const BoxRow &r = file.rows[row];
    if (r.frame != number) {
      break;
    }
    const int32_t id = order.denseIds[row];
    if ((*seenAt)[id] == number) {
      throw InputError(where(file, r) + ": id " + std::to_string(r.id) +
                       " appears twice in frame " + std::to_string(number));
    }
    (*seenAt)[id] = number;
    ids->push_back(id);
    boxes->push_back(r.box);
  }
}

} // namespace

Sequence prepareSequence(const std::string &name, const BoxFile &truth,
                         const BoxFile &results, int32_t frames,
                         const ScoreOptions &options) {
  if (options.geometry == Geometry::CentreDistance &&
      !(options.centreFraction > 0.0 &&
        std::isfinite(options.centreFraction))) {
    throw InputError("the centre distance fraction must be a number above 0");
  }
  if (frames < 0) {
    throw InputError("the number of frames must not be negative");
  }
  if (frames == 0) {
    frames = std::max(truth.lastFrame, results.lastFrame);
    for (const BoxFile *file : {&truth, &results}) {
      for (const BoxRow &row : file->rows) {
        frames = std::max(frames, row.frame);
      }
    }
  }
  checkRows(truth, frames);
  checkRows(results, frames);
  checkLastFrame(truth, frames);
  checkLastFrame(results, frames);

  Sequence sequence;
  sequence.name = name;
  sequence.frames = frames;
  sequence.truthIdLabels = idLabels(truth);
  sequence.resultIdLabels = idLabels(results);
  sequence.truthBoxes = static_cast<int64_t>(truth.rows.size());
  sequence.resultBoxes = static_cast<int64_t>(results.rows.size());

  const RowOrder truthOrder = orderByFrame(truth, sequence.truthIdLabels);
  const RowOrder resultOrder = orderByFrame(results, sequence.resultIdLabels);
  std::vector<int32_t> truthSeenAt(sequence.truthIdLabels.size(), 0);
  std::vector<int32_t> resultSeenAt(sequence.resultIdLabels.size(), 0);
  std::vector<Box> truthBoxes;
  std::vector<Box> resultBoxes;
  std::vector<double> similarity;
  size_t nextTruth = 0;
  size_t nextResult = 0;
  while (nextTruth < truthOrder.rows.size() ||
         nextResult < resultOrder.rows.size()) {
    // The next frame that holds a box on either side.
    int32_t number = INT32_MAX;
    if (nextTruth < truthOrder.rows.size()) {
      number = truth.rows[truthOrder.rows[nextTruth]].frame;
    }
    if (nextResult < resultOrder.rows.size()) {
      number =
          std::min(number, results.rows[resultOrder.rows[nextResult]].frame);
    }
    sequence.timesteps.emplace_back();
    Frame &frame = sequence.timesteps.back();
    frame.number = number;
    takeFrame(truth, truthOrder, number, &nextTruth, &truthSeenAt,
              &frame.truthIds, &truthBoxes);
    takeFrame(results, resultOrder, number, &nextResult, &resultSeenAt,
              &frame.resultIds, &resultBoxes);
    const int64_t pairs = static_cast<int64_t>(truthBoxes.size()) *
                          static_cast<int64_t>(resultBoxes.size());
    if (pairs > kMaxPairsPerFrame) {
      throw InputError("frame " + std::to_string(number) + " holds " +
                       std::to_string(truthBoxes.size()) + " truth and " +
                       std::to_string(resultBoxes.size()) +
                       " result boxes, more pairs than the " +
                       std::to_string(kMaxPairsPerFrame) +
                       " one frame may have");
    }
    // The whole matrix of this frame only, while its overlaps are taken.
    similarityMatrix(truthBoxes, resultBoxes, options, &similarity);
    const size_t columns = resultBoxes.size();
    for (size_t c = 0; c < similarity.size(); ++c) {
      if (similarity[c] > 0.0) {
        frame.overlaps.push_back({static_cast<int32_t>(c / columns),
                                  static_cast<int32_t>(c % columns),
                                  similarity[c]});
      }
    }
  }
  return sequence;
}

} // namespace metrics
