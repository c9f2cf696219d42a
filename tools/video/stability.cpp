/*
 * Collects the boxes of a run frame by frame and turns them into stability and accuracy figures at
 * the end. onFrame fills two lists, raw detections and shown tracks, and the const methods only
 * read them, so they can be called in any order once the frames are in. Truth comes in two ways:
 * report takes boxes already parsed by readTruth, while scoreTable reads the truth file itself
 * through the metrics code.
 */
#include "stability.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "frame_drawing.h"
#include "input_error.h"
#include "metrics.h"
#include "text_fields.h"
#include "working_image.h"

namespace video {

namespace {

metrics::Box plainBox(const cv::Rect2d &box) {
  return {box.x, box.y, box.width, box.height};
}

} // namespace

std::vector<Box> readTruth(const std::string &path) {
  recording::LineReader reader(path);
  std::vector<Box> truth;
  std::string line;
  while (reader.next(&line)) {
    if (recording::isBlankOrComment(line)) {
      continue;
    }
    const auto fields = recording::splitFields(line);
    if (fields.size() < 6) {
      reader.fail("a truth line has at least 6 fields "
                  "(frame,id,left,top,width,height), this one has " +
                  std::to_string(fields.size()));
    }
    int32_t frame = 0, id = 0;
    double v[4];
    // An empty string means the field parsed. The first problem stops the later fields from being
    // parsed, so the message names the earliest bad one.
    std::string problem = recording::parseInt32(fields[0], &frame);
    if (problem.empty()) {
      problem = recording::parseInt32(fields[1], &id);
    }
    for (int k = 0; k < 4 && problem.empty(); ++k) {
      problem = recording::parseFiniteDouble(fields[2 + k], &v[k]);
    }
    if (!problem.empty()) {
      reader.fail(problem);
    }
    if (fields.size() >= 7) {
      double considered = 1.0;
      // A 7th field that is not a number does not fail the line: the box is kept, and only a
      // parsed 0 drops it.
      if (recording::parseFiniteDouble(fields[6], &considered).empty() &&
          considered == 0.0) {
        continue; // marked to be ignored
      }
    }
    truth.push_back({frame, id, cv::Rect2d(v[0], v[1], v[2], v[3])});
  }
  // Stable, so boxes of the same frame keep their order in the file.
  std::stable_sort(truth.begin(), truth.end(), [](const Box &a, const Box &b) {
    return a.frame < b.frame;
  });
  return truth;
}

// Copies the numbers out of the frame, so nothing here depends on its pointers after the call.
// Detections have no identifier and are stored with 0.
void StabilityCounter::onFrame(const TrackedFrame &frame) {
  for (const recording::RecordedFace &d : frame.input->hardware) {
    raw_.push_back(
        {frame.number, 0,
         plainBox(frameSquare(d.face.Size, d.face.CenterX, d.face.CenterY))});
  }
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    // Tracks that are not shown are left out, so a track that is hidden for some frames leaves a
    // gap in tracked_.
    if (isShownTrack(r)) {
      tracked_.push_back({frame.number, r.TrackID,
                          plainBox(frameSquare(r.Size, r.CenterX, r.CenterY))});
    }
  }
}

metrics::StabilityFigures StabilityCounter::figures() const {
  return metrics::measureStability(raw_, tracked_);
}

metrics::TruthFigures
StabilityCounter::againstTruth(const std::vector<Box> &truth) const {
  std::vector<metrics::FrameBox> boxes;
  boxes.reserve(truth.size());
  for (const Box &b : truth) {
    boxes.push_back({b.frame, b.id, plainBox(b.box)});
  }
  return metrics::againstTruth(raw_, tracked_, boxes);
}

StabilityCounter::SeenGaps StabilityCounter::seenGaps(bool shown) const {
  // A copy, because the identifiers are cleared below while the other figures still need them.
  std::vector<metrics::FrameBox> boxes = shown ? tracked_ : raw_;
  for (metrics::FrameBox &b : boxes) {
    b.id = 0; // linked by place, not by identifier
  }
  SeenGaps seen;
  for (const std::vector<metrics::FrameBox> &run :
       metrics::runsByOverlap(boxes)) {
    for (size_t k = 1; k < run.size(); ++k) {
      // Frames 10 and 14 in one run give a gap of 3 (11, 12 and 13); consecutive frames give 0 and
      // are not counted. Widened to 64 bits so that the subtraction cannot overflow.
      const int64_t gap = int64_t{run[k].frame} - run[k - 1].frame - 1;
      if (gap > 0 && gap <= metrics::kLongestGap) {
        ++seen.gaps;
        seen.frames += gap;
      }
    }
  }
  return seen;
}

std::string StabilityCounter::report(const std::vector<Box> *truth) const {
  std::string out;
  if (truth == nullptr) {
    out = metrics::formatStability(figures(), nullptr);
  } else {
    const metrics::TruthFigures t = againstTruth(*truth);
    out = metrics::formatStability(figures(), &t);
  }
  const SeenGaps raw = seenGaps(false);
  const SeenGaps shown = seenGaps(true);
  char line[200];
  std::snprintf(
      line, sizeof line,
      "  gaps as seen (boxes linked by place, any identifier): raw "
      "%lld (%lld frames), shown %lld (%lld frames)\n",
      static_cast<long long>(raw.gaps), static_cast<long long>(raw.frames),
      static_cast<long long>(shown.gaps), static_cast<long long>(shown.frames));
  // After the stability table, before any truth figures.
  const size_t truthPart = out.find("against the truth");
  // The place is found by searching the formatted text, so this depends on the wording of that
  // heading; without it the line goes at the end.
  out.insert(truthPart == std::string::npos ? out.size() : truthPart, line);
  return out;
}

std::string StabilityCounter::scoreTable(const std::string &truthPath,
                                         const std::string &name) const {
  metrics::BoxFile truth;
  try {
    // Errors from the metrics code are rethrown as the tools' own InputError with the same
    // message, here and around the scoring below, so a caller has one type to catch.
    truth = metrics::readTruthFile(truthPath);
  } catch (const metrics::InputError &error) {
    throw cli::InputError(error.what());
  }
  // The frames that have at least one truth row. Shown boxes on other frames are dropped below,
  // since there is no truth to match them with and they would count as false positives.
  std::set<int32_t> truthFrames;
  for (const metrics::BoxRow &row : truth.rows) {
    truthFrames.insert(row.frame);
  }
  metrics::BoxFile results;
  results.path = name;
  for (const metrics::FrameBox &b : tracked_) {
    if (truthFrames.count(b.frame) != 0) {
      results.rows.push_back({b.frame, b.id, b.box, 0});
      results.lastFrame = std::max(results.lastFrame, b.frame);
    }
  }
  metrics::ScoreOptions options;
  options.geometry = metrics::Geometry::SquaredTruth;
  try {
    const metrics::Sequence sequence =
        metrics::prepareSequence(name, truth, results, 0, options);
    return metrics::formatTable({metrics::scoreSequence(sequence)}, nullptr);
  } catch (const metrics::InputError &error) {
    throw cli::InputError(error.what());
  }
}

} // namespace video
