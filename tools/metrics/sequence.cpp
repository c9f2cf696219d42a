// From two box files to the scorers' form: per frame the truth and result
// ids present, in file order, and the similarity of every pair.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

int32_t denseId(const std::vector<int32_t> &labels, int32_t id) {
  return static_cast<int32_t>(
      std::lower_bound(labels.begin(), labels.end(), id) - labels.begin());
}

// Row indices of each frame, in file order.
std::vector<std::vector<int32_t>> rowsByFrame(const BoxFile &file,
                                              int32_t frames) {
  std::vector<std::vector<int32_t>> byFrame(frames);
  for (size_t i = 0; i < file.rows.size(); ++i) {
    byFrame[file.rows[i].frame - 1].push_back(static_cast<int32_t>(i));
  }
  return byFrame;
}

void checkUniqueIds(const BoxFile &file, const std::vector<int32_t> &rows,
                    std::vector<int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  const auto twice = std::adjacent_find(ids.begin(), ids.end());
  if (twice != ids.end()) {
    for (const int32_t r : rows) {
      if (file.rows[r].id == *twice) {
        throw InputError(where(file, file.rows[r]) + ": id " +
                         std::to_string(*twice) + " appears twice in frame " +
                         std::to_string(file.rows[r].frame));
      }
    }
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

  Sequence sequence;
  sequence.name = name;
  sequence.frames = frames;
  sequence.truthIdLabels = idLabels(truth);
  sequence.resultIdLabels = idLabels(results);
  sequence.truthBoxes = static_cast<int64_t>(truth.rows.size());
  sequence.resultBoxes = static_cast<int64_t>(results.rows.size());
  sequence.timesteps.resize(frames);

  const auto truthRows = rowsByFrame(truth, frames);
  const auto resultRows = rowsByFrame(results, frames);
  for (int32_t t = 0; t < frames; ++t) {
    Frame &frame = sequence.timesteps[t];
    for (const int32_t r : truthRows[t]) {
      frame.truthIds.push_back(truth.rows[r].id);
    }
    for (const int32_t r : resultRows[t]) {
      frame.resultIds.push_back(results.rows[r].id);
    }
    checkUniqueIds(truth, truthRows[t], frame.truthIds);
    checkUniqueIds(results, resultRows[t], frame.resultIds);
    for (int32_t &id : frame.truthIds) {
      id = denseId(sequence.truthIdLabels, id);
    }
    for (int32_t &id : frame.resultIds) {
      id = denseId(sequence.resultIdLabels, id);
    }
    frame.similarity.reserve(truthRows[t].size() * resultRows[t].size());
    for (const int32_t i : truthRows[t]) {
      for (const int32_t j : resultRows[t]) {
        frame.similarity.push_back(
            similarity(truth.rows[i].box, results.rows[j].box, options));
      }
    }
  }
  return sequence;
}

} // namespace metrics
