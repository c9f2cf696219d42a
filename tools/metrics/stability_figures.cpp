/*
 * Groups boxes of successive frames into runs, measures how steady those runs are, and prints the
 * figures as a table or as JSON. Raw detections are linked into runs by overlap, tracks and true
 * faces by identifier; addRun then turns each run into counts and sums. Latency and misses come
 * from looking up, with boxesOf and bestOverlap, the box that covers another in the same frame,
 * which needs lists sorted by frame. Means are derived last, by finishMeans and finishMean, and
 * derived again by the += operators when streams are combined.
 */
#include "stability_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "append_format.h"

namespace metrics {

// Orders the two boxes along each axis by where they start, then measures what the first leaves
// for the second. Two 10 x 10 boxes at the same top, with lefts 0 and 4, share min(10 - 4, 10) = 6
// by 10, so the result is 60 / (100 + 100 - 60), about 0.43, enough for kSameFace.
double boxOverlap(const Box &a, const Box &b) {
  if (a.width <= 0.0 || a.height <= 0.0 || b.width <= 0.0 || b.height <= 0.0) {
    return 0.0;
  }
  // The intersection, as the video tool's boxes have always computed it.
  const Box &xMin = a.left < b.left ? a : b;
  const Box &xMax = a.left < b.left ? b : a;
  const Box &yMin = a.top < b.top ? a : b;
  const Box &yMax = a.top < b.top ? b : a;
  if ((xMin.left < 0 && xMin.left + xMin.width < xMax.left) ||
      (yMin.top < 0 && yMin.top + yMin.height < yMax.top)) {
    return 0.0;
  }
  // The minimum covers a later box that lies inside the first: spans 0..10 and 2..5 share min(10 -
  // 2, 3) = 3. Boxes apart come out negative.
  const double width =
      std::min(xMin.width - (xMax.left - xMin.left), xMax.width);
  const double height =
      std::min(yMin.height - (yMax.top - yMin.top), yMax.height);
  // Each side is tested by itself, since two negative sides would multiply to a positive area.
  const double shared = width <= 0.0 || height <= 0.0 ? 0.0 : width * height;
  const double joint = a.width * a.height + b.width * b.height - shared;
  return joint > 0.0 ? shared / joint : 0.0;
}

// The map yields runs in ascending id. Gaps do not split a run, however long, and the stable sort
// keeps list order among boxes of the same frame.
std::vector<std::vector<FrameBox>>
runsById(const std::vector<FrameBox> &boxes) {
  std::map<int32_t, std::vector<FrameBox>> byId;
  for (const FrameBox &b : boxes) {
    byId[b.id].push_back(b);
  }
  std::vector<std::vector<FrameBox>> runs;
  for (auto &entry : byId) {
    std::stable_sort(
        entry.second.begin(), entry.second.end(),
        [](const FrameBox &a, const FrameBox &b) { return a.frame < b.frame; });
    runs.push_back(std::move(entry.second));
  }
  return runs;
}

// Works through one frame at a time, so boxes of a frame must stand together and frames must
// ascend. Runs come out in the order of their first boxes, and each holds at most one box per
// frame.
std::vector<std::vector<FrameBox>>
runsByOverlap(const std::vector<FrameBox> &boxes) {
  std::vector<std::vector<FrameBox>> runs;
  // Indexes rather than pointers, because adding to runs may move its elements.
  std::vector<size_t> open; // runs that may still continue
  size_t i = 0;
  while (i < boxes.size()) {
    const int32_t frame = boxes[i].frame;
    size_t end = i;
    while (end < boxes.size() && boxes[end].frame == frame) {
      ++end;
    }
    // In 64 bits: frame numbers of any sign never overflow the gap.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](size_t r) {
                                // With kLongestGap 5, a run last seen in frame 10 is still open in
                                // frame 16, with 11 to 15 missing, and is closed from frame 17 on.
                                return int64_t{frame} - runs[r].back().frame >
                                       kLongestGap + 1;
                              }),
               open.end());
    // Pairs best first, each run and box used once.
    struct Pair {
      double overlap;
      size_t run, box;
    };
    // The pairs are all gathered before any run grows, so each overlap is measured against a box
    // of an earlier frame.
    std::vector<Pair> pairs;
    for (size_t r : open) {
      for (size_t b = i; b < end; ++b) {
        const double o = boxOverlap(runs[r].back().box, boxes[b].box);
        if (o >= kSameFace) {
          pairs.push_back({o, r, b});
        }
      }
    }
    // On equal overlap the stable sort favours the run that began first, then the box listed
    // first, which keeps the result repeatable.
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
    // A box left unpaired starts a run. This comes after the pairing, so boxes of one frame never
    // link to each other; open runs that got no box stay open for later frames.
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

namespace {

// Has to follow any change to the sums or steps; without steps both means are 0 rather than a
// division by zero.
void finishMeans(StreamStability &s) {
  s.centreJitter = s.steps > 0 ? s.centreSum / s.steps : 0.0;
  s.sizeJitter = s.steps > 0 ? s.sizeSum / s.steps : 0.0;
}

// Faces never reported have no latency and are left out of the divisor: 5 faces, 1 of them never
// reported, and a sum of 8 give a mean of 2.
void finishMean(LatencyFigures &l) {
  const int64_t reported = l.faces - l.neverReported;
  l.mean = reported > 0 ? static_cast<double>(l.sum) / reported : 0.0;
}

} // namespace

StreamStability &StreamStability::operator+=(const StreamStability &other) {
  boxes += other.boxes;
  dropouts += other.dropouts;
  identities += other.identities;
  longIdentities += other.longIdentities;
  steps += other.steps;
  centreSum += other.centreSum;
  sizeSum += other.sizeSum;
  // The means are not added but derived from the joined sums: one step of 0.4 and three steps of 0
  // give 0.1, where averaging the two means would give 0.2.
  finishMeans(*this);
  return *this;
}

LatencyFigures &LatencyFigures::operator+=(const LatencyFigures &other) {
  faces += other.faces;
  neverReported += other.neverReported;
  longest = std::max(longest, other.longest);
  sum += other.sum;
  finishMean(*this);
  return *this;
}

StabilityFigures &StabilityFigures::operator+=(const StabilityFigures &other) {
  raw += other.raw;
  tracked += other.tracked;
  latency += other.latency;
  return *this;
}

namespace {

// What one run adds, its boxes in frame order.
void addRun(StreamStability &s, const FrameBox *run, size_t size) {
  // Needs at least one box, as the first and last are read below. The means stay stale until the
  // caller runs finishMeans.
  s.boxes += static_cast<int64_t>(size);
  ++s.identities;
  // The length is the span in frames, missing ones included: boxes in frames 1, 5 and 10 span 10
  // frames and count as long.
  if (int64_t{run[size - 1].frame} - run[0].frame + 1 >= kFaceRun) {
    ++s.longIdentities;
  }
  for (size_t k = 1; k < size; ++k) {
    // Frames missing between two neighbours: 3 then 6 gives 2 dropouts. A longer gap than
    // kLongestGap adds nothing, and two boxes in one frame give -1, which counts neither as a
    // dropout nor as a step.
    const int64_t gap = int64_t{run[k].frame} - run[k - 1].frame - 1;
    if (gap > 0 && gap <= kLongestGap) {
      s.dropouts += gap;
    }
    if (gap == 0) {
      const Box &a = run[k - 1].box;
      const Box &b = run[k].box;
      // The earlier box's width is the scale, held to at least 1 so that a tiny or empty box
      // cannot blow up the quotient.
      const double side = std::max(1.0, a.width);
      // A box with left 100 and width 50 that becomes left 103 and width 54, at the same height
      // and top, moves its centre from 125 to 130: 5 / 50 = 0.1 centre jitter and 4 / 50 = 0.08
      // size jitter.
      s.centreSum += std::hypot(b.left + b.width / 2 - a.left - a.width / 2,
                                b.top + b.height / 2 - a.top - a.height / 2) /
                     side;
      s.sizeSum += std::abs(b.width - a.width) / side;
      ++s.steps;
    }
  }
}

} // namespace

StreamStability
streamStability(const std::vector<std::vector<FrameBox>> &runs) {
  StreamStability s;
  for (const std::vector<FrameBox> &run : runs) {
    if (!run.empty()) {
      addRun(s, run.data(), run.size());
    }
  }
  finishMeans(s);
  return s;
}

StreamStability trackStability(const std::vector<FrameBox> &tracked) {
  // The runs of runsById in its order, without a list per run: a search
  // measures every point this way. Boxes out of frame order (never from a
  // replay) take the general way.
  if (!std::is_sorted(tracked.begin(), tracked.end(),
                      [](const FrameBox &a, const FrameBox &b) {
                        return a.frame < b.frame;
                      })) {
    return streamStability(runsById(tracked));
  }
  // Boxes come in frame order: placed by identifier in that order (a
  // counting sort), each run is in frame order too.
  std::vector<int32_t> ids;
  ids.reserve(tracked.size());
  for (const FrameBox &b : tracked) {
    ids.push_back(b.id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Counts go one place up, so that the running sum turns them into each id's first position. Ids
  // 7, 3, 7 have slots 1, 0, 1 and counts 0, 1, 2, which sum to 0, 1, 3: id 3 starts at 0 and id 7
  // at 1.
  std::vector<size_t> next(ids.size() + 1, 0);
  std::vector<size_t> slot(tracked.size());
  for (size_t i = 0; i < tracked.size(); ++i) {
    slot[i] = static_cast<size_t>(
        std::lower_bound(ids.begin(), ids.end(), tracked[i].id) - ids.begin());
    ++next[slot[i] + 1];
  }
  for (size_t k = 1; k < next.size(); ++k) {
    next[k] += next[k - 1];
  }
  std::vector<FrameBox> sorted(tracked.size());
  for (size_t i = 0; i < tracked.size(); ++i) {
    // The increment moves the id's position on, so its next box lands right behind this one.
    sorted[next[slot[i]]++] = tracked[i];
  }
  StreamStability s;
  size_t start = 0;
  // Runs one past the last box to close the final run; the size test comes first so that sorted[i]
  // is not read there. An empty list skips the loop.
  for (size_t i = 1; i <= sorted.size(); ++i) {
    if (i == sorted.size() || sorted[i].id != sorted[start].id) {
      addRun(s, sorted.data() + start, i - start);
      start = i;
    }
  }
  finishMeans(s);
  return s;
}

namespace {

// Boxes of frame, from a list sorted by frame.
std::vector<const FrameBox *> boxesOf(const std::vector<FrameBox> &boxes,
                                      int32_t frame) {
  // The pointers lead into the caller's list and hold only while it lives unchanged.
  std::vector<const FrameBox *> found;
  auto it = std::lower_bound(
      boxes.begin(), boxes.end(), frame,
      [](const FrameBox &b, int32_t f) { return b.frame < f; });
  for (; it != boxes.end() && it->frame == frame; ++it) {
    found.push_back(&*it);
  }
  return found;
}

const FrameBox *bestOverlap(const std::vector<const FrameBox *> &candidates,
                            const Box &box) {
  const FrameBox *best = nullptr;
  // Starting at the threshold makes null mean that no candidate reaches kSameFace. On a tie the
  // later candidate wins.
  double bestOverlap = kSameFace;
  for (const FrameBox *c : candidates) {
    const double o = boxOverlap(c->box, box);
    if (o >= bestOverlap) {
      best = c;
      bestOverlap = o;
    }
  }
  return best;
}

// The faces and neverReported of l must be final before this call, since the mean is taken from
// them.
void addLatencies(LatencyFigures &l, const std::vector<int32_t> &latencies) {
  for (int32_t v : latencies) {
    l.sum += v;
    l.longest = std::max(l.longest, v);
  }
  finishMean(l);
}

} // namespace

StabilityFigures measureStability(const std::vector<FrameBox> &raw,
                                  const std::vector<FrameBox> &tracked) {
  StabilityFigures figures;
  const std::vector<std::vector<FrameBox>> rawRuns = runsByOverlap(raw);
  figures.raw = streamStability(rawRuns);
  figures.tracked = trackStability(tracked);
  LatencyFigures &l = figures.latency;
  std::vector<int32_t> latencies;
  for (const std::vector<FrameBox> &run : rawRuns) {
    if (int64_t{run.back().frame} - run.front().frame + 1 < kFaceRun) {
      continue;
    }
    ++l.faces;
    bool found = false;
    // The first box of the run with a track over it sets the latency: a run from frame 20 first
    // covered in frame 23 gives 3, and one covered at once gives 0. Which track it is does not
    // matter.
    for (const FrameBox &b : run) {
      if (bestOverlap(boxesOf(tracked, b.frame), b.box) != nullptr) {
        latencies.push_back(b.frame - run.front().frame);
        found = true;
        break;
      }
    }
    l.neverReported += found ? 0 : 1;
  }
  addLatencies(l, latencies);
  return figures;
}

TruthFigures againstTruth(const std::vector<FrameBox> &raw,
                          const std::vector<FrameBox> &tracked,
                          const std::vector<FrameBox> &truth) {
  TruthFigures t;
  std::vector<int32_t> latencies;
  for (const std::vector<FrameBox> &face : runsById(truth)) {
    ++t.faces;
    std::set<int32_t> ids;
    // 0 stands for no track yet. A missed frame leaves the value alone, so a change of identifier
    // across a gap still counts as a switch.
    int32_t lastId = 0;
    bool reported = false;
    for (const FrameBox &b : face) {
      ++t.truthBoxes;
      if (bestOverlap(boxesOf(raw, b.frame), b.box) == nullptr) {
        ++t.rawMissed;
      }
      const FrameBox *track = bestOverlap(boxesOf(tracked, b.frame), b.box);
      if (track == nullptr) {
        ++t.trackedMissed;
        continue;
      }
      if (!reported) {
        latencies.push_back(b.frame - face.front().frame);
        reported = true;
      }
      // Tracks 4, 9, 4 over one face make two switches but only two distinct identifiers.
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
  addLatencies(t.latency, latencies);
  // Only frames with truth can tell a wrong box; a truth file may box
  // a few frames only.
  std::set<int32_t> truthFrames;
  for (const FrameBox &b : truth) {
    truthFrames.insert(b.frame);
  }
  for (const FrameBox &b : tracked) {
    // Several tracks over the same true face all pass, as a truth box is not used up by a match.
    if (truthFrames.count(b.frame) != 0 &&
        bestOverlap(boxesOf(truth, b.frame), b.box) == nullptr) {
      ++t.trackedWrong;
    }
  }
  return t;
}

std::vector<FrameBox> truthBoxes(const BoxFile &truth) {
  std::vector<FrameBox> boxes;
  boxes.reserve(truth.rows.size());
  for (const BoxRow &row : truth.rows) {
    boxes.push_back({row.frame, row.id, row.box});
  }
  // Rows may stand in any frame order in the file, but boxesOf searches by frame.
  std::stable_sort(
      boxes.begin(), boxes.end(),
      [](const FrameBox &a, const FrameBox &b) { return a.frame < b.frame; });
  return boxes;
}

std::string formatStability(const StabilityFigures &figures,
                            const TruthFigures *truth) {
  const StreamStability &r = figures.raw;
  const StreamStability &k = figures.tracked;
  const LatencyFigures &l = figures.latency;
  std::string out;
  // The casts match %lld on platforms where int64_t is not long long.
  appendf(
      &out,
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
  if (truth != nullptr) {
    const TruthFigures &t = *truth;
    appendf(
        &out,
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
        static_cast<long long>(t.identitySwitches), identifiersPerFace(t),
        t.latency.mean, t.latency.longest,
        static_cast<long long>(t.latency.neverReported));
  }
  return out;
}

namespace {

std::string streamJson(const StreamStability &s) {
  std::string out;
  // 17 significant digits let a reader recover the exact double.
  appendf(&out,
          "{\"boxes\": %lld, \"dropouts\": %lld, \"identities\": %lld, "
          "\"long_identities\": %lld, \"centre_jitter\": %.17g, "
          "\"size_jitter\": %.17g}",
          static_cast<long long>(s.boxes), static_cast<long long>(s.dropouts),
          static_cast<long long>(s.identities),
          static_cast<long long>(s.longIdentities), s.centreJitter,
          s.sizeJitter);
  return out;
}

std::string latencyJson(const LatencyFigures &l) {
  std::string out;
  appendf(&out,
          "{\"faces\": %lld, \"never_reported\": %lld, \"mean\": %.17g, "
          "\"longest\": %d}",
          static_cast<long long>(l.faces),
          static_cast<long long>(l.neverReported), l.mean, l.longest);
  return out;
}

} // namespace

std::string formatStabilityJson(const StabilityFigures &figures,
                                const TruthFigures *truth) {
  std::string out = "{\"raw\": " + streamJson(figures.raw) +
                    ", \"tracked\": " + streamJson(figures.tracked) +
                    ", \"latency\": " + latencyJson(figures.latency);
  if (truth != nullptr) {
    const TruthFigures &t = *truth;
    appendf(&out,
            ", \"against_truth\": {\"truth_boxes\": %lld, \"faces\": %lld, "
            "\"raw_missed\": %lld, \"tracked_missed\": %lld, "
            "\"tracked_wrong\": %lld, \"identity_switches\": %lld, "
            "\"identities_per_face\": %.17g, \"latency\": ",
            static_cast<long long>(t.truthBoxes),
            static_cast<long long>(t.faces),
            static_cast<long long>(t.rawMissed),
            static_cast<long long>(t.trackedMissed),
            static_cast<long long>(t.trackedWrong),
            static_cast<long long>(t.identitySwitches), identifiersPerFace(t));
    // This brace closes against_truth, the one in the return closes the whole object, so the
    // output is complete with or without a truth.
    out += latencyJson(t.latency) + "}";
  }
  return out + "}";
}

} // namespace metrics
