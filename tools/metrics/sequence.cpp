// From two box files to the scorers' form: per frame the truth and result
// ids present, in file order, and the similarity of every pair.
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

// A file's rows grouped by frame, in file order within each frame: the
// rows of frame t are order[start[t - 1] .. start[t] - 1], with each row's
// dense id beside it.
struct FrameIndex {
  std::vector<int32_t> start;
  std::vector<int32_t> order;
  std::vector<int32_t> denseIds; // per row of the file
};

FrameIndex indexByFrame(const BoxFile &file, int32_t frames,
                        const std::vector<int32_t> &labels) {
  FrameIndex index;
  index.start.assign(static_cast<size_t>(frames) + 1, 0);
  for (const BoxRow &row : file.rows) {
    ++index.start[row.frame];
  }
  for (int32_t t = 1; t <= frames; ++t) {
    index.start[t] += index.start[t - 1];
  }
  std::vector<int32_t> next(index.start.begin(), index.start.end() - 1);
  index.order.resize(file.rows.size());
  index.denseIds.resize(file.rows.size());
  for (size_t i = 0; i < file.rows.size(); ++i) {
    const BoxRow &row = file.rows[i];
    index.order[next[row.frame - 1]++] = static_cast<int32_t>(i);
    index.denseIds[i] = static_cast<int32_t>(
        std::lower_bound(labels.begin(), labels.end(), row.id) -
        labels.begin());
  }
  return index;
}

// Fills ids with the dense ids of frame t's rows; an id twice is an error.
// seenAt holds per dense id the last frame it was seen in.
void frameIds(const BoxFile &file, const FrameIndex &index, int32_t t,
              std::vector<int32_t> *seenAt, std::vector<int32_t> *ids) {
  ids->clear();
  for (int32_t k = index.start[t - 1]; k < index.start[t]; ++k) {
    const int32_t row = index.order[k];
    const int32_t id = index.denseIds[row];
    if ((*seenAt)[id] == t) {
      throw InputError(where(file, file.rows[row]) + ": id " +
                       std::to_string(file.rows[row].id) +
                       " appears twice in frame " + std::to_string(t));
    }
    (*seenAt)[id] = t;
    ids->push_back(id);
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
  sequence.timesteps.resize(frames);

  const FrameIndex truthIndex =
      indexByFrame(truth, frames, sequence.truthIdLabels);
  const FrameIndex resultIndex =
      indexByFrame(results, frames, sequence.resultIdLabels);
  std::vector<int32_t> truthSeenAt(sequence.truthIdLabels.size(), 0);
  std::vector<int32_t> resultSeenAt(sequence.resultIdLabels.size(), 0);
  std::vector<Box> truthBoxes;
  std::vector<Box> resultBoxes;
  for (int32_t t = 1; t <= frames; ++t) {
    Frame &frame = sequence.timesteps[t - 1];
    frameIds(truth, truthIndex, t, &truthSeenAt, &frame.truthIds);
    frameIds(results, resultIndex, t, &resultSeenAt, &frame.resultIds);
    truthBoxes.clear();
    for (int32_t k = truthIndex.start[t - 1]; k < truthIndex.start[t]; ++k) {
      truthBoxes.push_back(truth.rows[truthIndex.order[k]].box);
    }
    resultBoxes.clear();
    for (int32_t k = resultIndex.start[t - 1]; k < resultIndex.start[t]; ++k) {
      resultBoxes.push_back(results.rows[resultIndex.order[k]].box);
    }
    similarityMatrix(truthBoxes, resultBoxes, options, &frame.similarity);
  }
  return sequence;
}

} // namespace metrics
