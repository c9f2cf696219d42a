#include "stability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "cascades.h"
#include "frame_drawing.h"
#include "input_error.h"
#include "metrics.h"
#include "text_fields.h"
#include "working_image.h"

namespace video {

std::vector<std::vector<Box>> runsById(const std::vector<Box> &boxes) {
  std::map<int32_t, std::vector<Box>> byId;
  for (const Box &b : boxes) {
    byId[b.id].push_back(b);
  }
  std::vector<std::vector<Box>> runs;
  for (auto &entry : byId) {
    std::stable_sort(
        entry.second.begin(), entry.second.end(),
        [](const Box &a, const Box &b) { return a.frame < b.frame; });
    runs.push_back(std::move(entry.second));
  }
  return runs;
}

std::vector<std::vector<Box>> runsByOverlap(const std::vector<Box> &boxes) {
  std::vector<std::vector<Box>> runs;
  std::vector<size_t> open; // runs that may still continue
  size_t i = 0;
  while (i < boxes.size()) {
    const int32_t frame = boxes[i].frame;
    size_t end = i;
    while (end < boxes.size() && boxes[end].frame == frame) {
      ++end;
    }
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](size_t r) {
                                return frame - runs[r].back().frame >
                                       kLongestGap + 1;
                              }),
               open.end());
    // Pairs best first, each run and box used once.
    struct Pair {
      double overlap;
      size_t run, box;
    };
    std::vector<Pair> pairs;
    for (size_t r : open) {
      for (size_t b = i; b < end; ++b) {
        const double o = overlap(runs[r].back().box, boxes[b].box);
        if (o >= kSameFace) {
          pairs.push_back({o, r, b});
        }
      }
    }
    std::stable_sort(
        pairs.begin(), pairs.end(),
        [](const Pair &a, const Pair &b) { return a.overlap > b.overlap; });
    std::set<size_t> usedRuns, usedBoxes;
    for (const Pair &p : pairs) {
      if (usedRuns.count(p.run) || usedBoxes.count(p.box)) {
        continue;
      }
      usedRuns.insert(p.run);
      usedBoxes.insert(p.box);
      runs[p.run].push_back(boxes[p.box]);
    }
    for (size_t b = i; b < end; ++b) {
      if (!usedBoxes.count(b)) {
        runs.push_back({boxes[b]});
        open.push_back(runs.size() - 1);
      }
    }
    i = end;
  }
  return runs;
}

StreamStability streamStability(const std::vector<std::vector<Box>> &runs) {
  StreamStability s;
  double centre = 0.0, size = 0.0;
  int64_t steps = 0;
  for (const std::vector<Box> &run : runs) {
    s.boxes += static_cast<int64_t>(run.size());
    ++s.identities;
    if (run.back().frame - run.front().frame + 1 >= kFaceRun) {
      ++s.longIdentities;
    }
    for (size_t k = 1; k < run.size(); ++k) {
      const int32_t gap = run[k].frame - run[k - 1].frame - 1;
      if (gap > 0 && gap <= kLongestGap) {
        s.dropouts += gap;
      }
      if (gap == 0) {
        const cv::Rect2d &a = run[k - 1].box;
        const cv::Rect2d &b = run[k].box;
        const double side = std::max(1.0, a.width);
        centre += std::hypot(b.x + b.width / 2 - a.x - a.width / 2,
                             b.y + b.height / 2 - a.y - a.height / 2) /
                  side;
        size += std::abs(b.width - a.width) / side;
        ++steps;
      }
    }
  }
  if (steps > 0) {
    s.centreJitter = centre / steps;
    s.sizeJitter = size / steps;
  }
  return s;
}

std::vector<Box> readTruth(const std::string &path) {
  replay::LineReader reader(path);
  std::vector<Box> truth;
  std::string line;
  while (reader.next(&line)) {
    if (replay::isBlankOrComment(line)) {
      continue;
    }
    const auto fields = replay::splitFields(line);
    if (fields.size() < 6) {
      reader.fail("a truth line has at least 6 fields "
                  "(frame,id,left,top,width,height), this one has " +
                  std::to_string(fields.size()));
    }
    int32_t frame = 0, id = 0;
    double v[4];
    std::string problem = replay::parseInt32(fields[0], &frame);
    if (problem.empty()) {
      problem = replay::parseInt32(fields[1], &id);
    }
    for (int k = 0; k < 4 && problem.empty(); ++k) {
      problem = replay::parseFiniteDouble(fields[2 + k], &v[k]);
    }
    if (!problem.empty()) {
      reader.fail(problem);
    }
    if (fields.size() >= 7) {
      double considered = 1.0;
      if (replay::parseFiniteDouble(fields[6], &considered).empty() &&
          considered == 0.0) {
        continue; // marked to be ignored
      }
    }
    truth.push_back({frame, id, cv::Rect2d(v[0], v[1], v[2], v[3])});
  }
  std::stable_sort(truth.begin(), truth.end(), [](const Box &a, const Box &b) {
    return a.frame < b.frame;
  });
  return truth;
}

void StabilityCounter::onFrame(const TrackedFrame &frame) {
  for (const replay::RecordedFace &d : frame.input->hardware) {
    raw_.push_back({frame.number, 0,
                    frameSquare(d.face.Size, d.face.CenterX, d.face.CenterY)});
  }
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    if (isShownTrack(r)) {
      tracked_.push_back(
          {frame.number, r.TrackID, frameSquare(r.Size, r.CenterX, r.CenterY)});
    }
  }
}

StreamStability StabilityCounter::raw() const {
  return streamStability(runsByOverlap(raw_));
}

StreamStability StabilityCounter::tracked() const {
  return streamStability(runsById(tracked_));
}

namespace {

// Boxes of frame, from a list sorted by frame.
std::vector<const Box *> boxesOf(const std::vector<Box> &boxes, int32_t frame) {
  std::vector<const Box *> found;
  auto it =
      std::lower_bound(boxes.begin(), boxes.end(), frame,
                       [](const Box &b, int32_t f) { return b.frame < f; });
  for (; it != boxes.end() && it->frame == frame; ++it) {
    found.push_back(&*it);
  }
  return found;
}

const Box *bestOverlap(const std::vector<const Box *> &candidates,
                       const cv::Rect2d &box) {
  const Box *best = nullptr;
  double bestOverlap = kSameFace;
  for (const Box *c : candidates) {
    const double o = overlap(c->box, box);
    if (o >= bestOverlap) {
      best = c;
      bestOverlap = o;
    }
  }
  return best;
}

void addLatency(LatencyFigures &l, const std::vector<int32_t> &latencies) {
  int64_t sum = 0;
  for (int32_t v : latencies) {
    sum += v;
    l.longest = std::max(l.longest, v);
  }
  const int64_t reported = static_cast<int64_t>(latencies.size());
  l.mean = reported > 0 ? static_cast<double>(sum) / reported : 0.0;
}

} // namespace

LatencyFigures StabilityCounter::latency() const {
  LatencyFigures l;
  std::vector<int32_t> latencies;
  for (const std::vector<Box> &run : runsByOverlap(raw_)) {
    if (run.back().frame - run.front().frame + 1 < kFaceRun) {
      continue;
    }
    ++l.faces;
    bool found = false;
    for (const Box &b : run) {
      if (bestOverlap(boxesOf(tracked_, b.frame), b.box) != nullptr) {
        latencies.push_back(b.frame - run.front().frame);
        found = true;
        break;
      }
    }
    l.neverReported += found ? 0 : 1;
  }
  addLatency(l, latencies);
  return l;
}

TruthFigures
StabilityCounter::againstTruth(const std::vector<Box> &truth) const {
  TruthFigures t;
  std::vector<int32_t> latencies;
  for (const std::vector<Box> &face : runsById(truth)) {
    ++t.faces;
    std::set<int32_t> ids;
    int32_t lastId = 0;
    bool reported = false;
    for (const Box &b : face) {
      ++t.truthBoxes;
      if (bestOverlap(boxesOf(raw_, b.frame), b.box) == nullptr) {
        ++t.rawMissed;
      }
      const Box *track = bestOverlap(boxesOf(tracked_, b.frame), b.box);
      if (track == nullptr) {
        ++t.trackedMissed;
        continue;
      }
      if (!reported) {
        latencies.push_back(b.frame - face.front().frame);
        reported = true;
      }
      if (lastId != 0 && track->id != lastId) {
        ++t.identitySwitches;
      }
      lastId = track->id;
      ids.insert(track->id);
    }
    t.identitiesPerFace += static_cast<int64_t>(ids.size());
    t.latency.faces += 1;
    t.latency.neverReported += reported ? 0 : 1;
  }
  addLatency(t.latency, latencies);
  // Only frames with truth can tell a wrong box; a truth file may box
  // a few frames only.
  std::set<int32_t> truthFrames;
  for (const Box &b : truth) {
    truthFrames.insert(b.frame);
  }
  for (const Box &b : tracked_) {
    if (truthFrames.count(b.frame) != 0 &&
        bestOverlap(boxesOf(truth, b.frame), b.box) == nullptr) {
      ++t.trackedWrong;
    }
  }
  return t;
}

std::string StabilityCounter::report(const std::vector<Box> *truth) const {
  const StreamStability r = raw();
  const StreamStability k = tracked();
  const LatencyFigures l = latency();
  char text[2048];
  int n = std::snprintf(
      text, sizeof text,
      "stability                 raw detector      tracked\n"
      "  boxes                   %12lld %12lld\n"
      "  dropouts (frames)       %12lld %12lld\n"
      "  identities              %12lld %12lld\n"
      "    of %2d+ frames          %12lld %12lld\n"
      "  centre jitter (/size)   %12.3f %12.3f\n"
      "  size jitter (/size)     %12.3f %12.3f\n"
      "  latency to first report: %lld faces of %d+ frames, mean %.1f, "
      "longest %d frames, %lld never reported\n",
      static_cast<long long>(r.boxes), static_cast<long long>(k.boxes),
      static_cast<long long>(r.dropouts), static_cast<long long>(k.dropouts),
      static_cast<long long>(r.identities),
      static_cast<long long>(k.identities), kFaceRun,
      static_cast<long long>(r.longIdentities),
      static_cast<long long>(k.longIdentities), r.centreJitter, k.centreJitter,
      r.sizeJitter, k.sizeJitter, static_cast<long long>(l.faces), kFaceRun,
      l.mean, l.longest, static_cast<long long>(l.neverReported));
  std::string out(text, static_cast<size_t>(std::max(0, n)));
  if (truth != nullptr) {
    const TruthFigures t = againstTruth(*truth);
    n = std::snprintf(
        text, sizeof text,
        "against the truth: %lld boxes of %lld faces\n"
        "  missed (frames)         %12lld %12lld\n"
        "  tracked boxes over no true face %lld, identity switches %lld, "
        "identifiers per face %.2f\n"
        "  latency to first report: mean %.1f, longest %d frames, %lld never "
        "reported\n",
        static_cast<long long>(t.truthBoxes), static_cast<long long>(t.faces),
        static_cast<long long>(t.rawMissed),
        static_cast<long long>(t.trackedMissed),
        static_cast<long long>(t.trackedWrong),
        static_cast<long long>(t.identitySwitches),
        t.faces > 0 ? static_cast<double>(t.identitiesPerFace) / t.faces : 0.0,
        t.latency.mean, t.latency.longest,
        static_cast<long long>(t.latency.neverReported));
    out.append(text, static_cast<size_t>(std::max(0, n)));
  }
  return out;
}

std::string StabilityCounter::scoreTable(const std::string &truthPath,
                                         const std::string &name) const {
  metrics::BoxFile truth;
  try {
    truth = metrics::readTruthFile(truthPath);
  } catch (const metrics::InputError &error) {
    throw replay::InputError(error.what());
  }
  std::set<int32_t> truthFrames;
  for (const metrics::BoxRow &row : truth.rows) {
    truthFrames.insert(row.frame);
  }
  metrics::BoxFile results;
  results.path = name;
  for (const Box &b : tracked_) {
    if (truthFrames.count(b.frame) != 0) {
      results.rows.push_back(
          {b.frame, b.id, {b.box.x, b.box.y, b.box.width, b.box.height}, 0});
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
    throw replay::InputError(error.what());
  }
}

} // namespace video
