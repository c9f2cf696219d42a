/*
 * Turns the trace of each tracked frame into a list of decisions, each with a sentence for people
 * and matching JSON members. Explainer::onFrame repeats the link test for every face and track
 * pair it can place, then joins those figures with the steps the trace recorded to say why a track
 * got its face, passed or failed the filter, changed status or ended. What a frame starts from
 * comes from the one before it: known_, lastRows_ and lastHoldLimit_ are read early in the call
 * and replaced at its end. Frames must therefore be passed in order, to the same Explainer.
 * decisionJson then writes one decision as a JSON object.
 */
#include "explain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tracelog {

namespace {

// The format must take exactly one double. Output longer than 63 characters is cut off by snprintf
// and does not overrun the buffer.
std::string fmt(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string num(int64_t v) { return std::to_string(v); }

// Puts a backslash before quotes and backslashes and copies other characters unchanged, so a"b
// becomes "a\"b".
std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// The one rule for whether a track lives on after a result row. It decides which rows fill slots
// in the next frame, which get an end decision and which leave known_, so those three places must
// keep using it together. The limit has to be the one of the row's own frame; a hold equal to it
// already counts as finished.
bool finished(const ResultRow &row, int32_t holdLimit) {
  return row.status == "INVALID" || row.hold >= holdLimit ||
         (row.status == "DELAY" && row.cont == 0);
}

// The link test as the tracker applies it, newer face first, with the
// figure of the first test that fails.
struct LinkTest {
  bool passed = false;
  // Squared and kept as an integer, so pairs can be ordered by it without rounding; the texts call
  // it the key.
  int64_t dist2 = 0;
  double moved = 0.0; // centre distance in sizes of the newer face
  // Size of the newer face divided by that of the earlier one, so above 1 means the face grew.
  double ratio = 0.0;
  int64_t angleDiff = 0;
  std::string failure; // in words
  // JSON members without braces, ready to be spliced into a candidate's object; empty, like the
  // text, when the link passes.
  std::string failureJson;
};

// Tests size, then movement, then angle, and reports only the first that fails. The distance,
// ratio and angle figures are filled in before the tests, because sorting and the candidate list
// need them for failing pairs too.
LinkTest linkTest(const TracedFace &face, const TracedFrame::Previous &prev,
                  int32_t prevAngle, const ExplainSettings &s) {
  LinkTest t;
  // Widened before subtracting, so coordinates far apart cannot overflow 32 bits.
  const int64_t dx = int64_t{prev.x} - face.x;
  const int64_t dy = int64_t{prev.y} - face.y;
  t.dist2 = dx * dx + dy * dy;
  // A face of size 0 has no unit to measure by, so its movement is given as 0 instead of dividing
  // by zero.
  t.moved = face.size != 0 ? std::sqrt(static_cast<double>(t.dist2)) / face.size
                           : 0.0;
  t.ratio = static_cast<double>(face.size) / static_cast<double>(prev.size);
  // The difference is not folded at 180, so the angle test accepts both ends of the circle. With a
  // limit of 30, angles 350 and 10 differ by 340, which passes because it is at least 330.
  t.angleDiff = std::llabs(int64_t{face.angle} - prevAngle);
  // Squared below to match dist2, which saves a square root. For size 100 and a factor of 0.5 the
  // limit is 50: a dist2 of 2500 passes and 2501 fails.
  const double limit = static_cast<double>(face.size) * s.moveDist;
  if (s.sizeRatioMin > t.ratio || t.ratio > s.sizeRatioMax) {
    t.failure = "size ratio " + fmt("%.2f", t.ratio) + " outside " +
                fmt("%.2f", s.sizeRatioMin) + ".." +
                fmt("%.2f", s.sizeRatioMax);
    t.failureJson = "\"test\": \"size\", \"value\": " + fmt("%.4f", t.ratio) +
                    ", \"low\": " + fmt("%.4f", s.sizeRatioMin) +
                    ", \"high\": " + fmt("%.4f", s.sizeRatioMax);
  } else if (static_cast<double>(t.dist2) > limit * limit) {
    t.failure = "moved " + fmt("%.2f", t.moved) +
                " face sizes against a limit of " + fmt("%.2f", s.moveDist);
    t.failureJson = "\"test\": \"move\", \"value\": " + fmt("%.4f", t.moved) +
                    ", \"limit\": " + fmt("%.4f", s.moveDist);
  } else if (!(static_cast<double>(t.angleDiff) <= s.angle ||
               static_cast<double>(t.angleDiff) >= 360.0 - s.angle)) {
    t.failure = "angle differs by " + num(t.angleDiff) +
                " degrees against a limit of " + fmt("%g", s.angle);
    t.failureJson = "\"test\": \"angle\", \"value\": " + num(t.angleDiff) +
                    ", \"limit\": " + fmt("%g", s.angle);
  } else {
    t.passed = true;
  }
  return t;
}

// Why the filter's answer was held against this threshold.
std::string thresholdReason(const FilterAnswer &a, int32_t angleDiff,
                            bool *strict) {
  // The strict flag is set on both paths, so callers may read it whichever text comes back. With
  // an angle difference of 30, diffs from 31 to 329 are strict, while 30 and 330 still get the
  // plain threshold.
  if (a.device == -1) {
    *strict = false;
    return "no device orientation is set, so the plain threshold";
  }
  *strict = a.diff > angleDiff && a.diff < 360 - angleDiff;
  return "the face's angle " + num(a.angle) + " is " + num(a.diff) +
         " degrees from the device orientation " + num(a.device) + ", " +
         (*strict ? "more than" : "within") + " the angle difference " +
         num(angleDiff) + ", so the " + (*strict ? "strict" : "plain") +
         " threshold";
}

} // namespace

// The kind and text are quoted here, but d.fields is inserted as it is. It must already be valid
// JSON members, without outer braces or a leading comma; when it is empty the comma is left out as
// well.
std::string decisionJson(const Decision &d) {
  std::string out =
      "{\"frame\": " + num(d.frame) + ", \"track\": " + num(d.track) +
      ", \"kind\": " + quoted(d.kind) + ", \"text\": " + quoted(d.text);
  if (!d.fields.empty()) {
    out += ", " + d.fields;
  }
  return out + "}";
}

// Explains one frame and then stores what the next call needs. Decisions come out in a fixed
// order: the frame's faces, each track's steps, new tracks, leftover faces, suppressions and ends.
std::vector<Decision> Explainer::onFrame(const TracedFrame &frame) {
  std::vector<Decision> out;
  // The frame index counts from 1, so index 1 maps to firstFrame itself.
  const int32_t number = settings_.firstFrame + frame.index - 1;
  auto add = [&](int32_t track, const char *kind, std::string text,
                 std::string fields) {
    out.push_back({number, track, kind, std::move(text), std::move(fields)});
  };

  // The tracks the frame starts from, slot by slot.
  std::vector<int32_t> slots;
  // Slots are rebuilt from the last results: finished rows drop out and the rest close up in
  // order. If the rows were tracks 4, 5 and 6 and 5 has finished, slot 0 is track 4 and slot 1 is
  // track 6.
  for (const ResultRow &row : lastRows_) {
    if (!finished(row, lastHoldLimit_)) {
      slots.push_back(row.trackId);
    }
  }
  // Where a step names both its slot and its track, the trace overrides the rebuilt guess. A slot
  // outside the list is ignored and does not extend it.
  for (const TrackStep &step : frame.steps) {
    if (step.state && step.slot >= 0 &&
        static_cast<size_t>(step.slot) < slots.size()) {
      slots[static_cast<size_t>(step.slot)] = step.state->trackId;
    }
  }
  int32_t hw = 0;
  for (const TracedFace &f : frame.faces) {
    hw += f.isHw != 0 ? 1 : 0;
  }
  const int32_t sw = static_cast<int32_t>(frame.faces.size()) - hw;
  std::string facesText = num(frame.faces.size()) + " faces after the merge (" +
                          num(hw) + " hardware, " + num(sw) +
                          " supplementary on their own), " +
                          num(frame.previous.size()) + " live tracks";
  if (frame.reset) {
    facesText = "reset: every track dropped first; " + facesText;
  }
  // Track -1 marks a decision that belongs to no track.
  add(-1, "faces", facesText,
      "\"faces\": " + num(frame.faces.size()) + ", \"hardware\": " + num(hw) +
          ", \"tracks\": " + num(frame.previous.size()) +
          ", \"reset\": " + (frame.reset ? "true" : "false"));

  // Pairing: every face against every track, nearest pairs first.
  struct Pair {
    // Indexes both slots and frame.previous, which have to run in parallel for a pair to be put
    // down to the right track.
    size_t slot;
    int32_t face;
    LinkTest test;
  };
  std::vector<Pair> pairs;
  // Stops at the shorter of the two lists, so each slot has both a track number and a previous
  // position.
  for (size_t t = 0; t < frame.previous.size() && t < slots.size(); ++t) {
    // The angle comes from the last frame's state kept in known_, or is 0 for a track not seen
    // before. Checking count() first keeps the lookup from inserting an empty entry.
    const int32_t prevAngle =
        known_.count(slots[t]) ? known_[slots[t]].angle : 0;
    for (size_t k = 0; k < frame.faces.size(); ++k) {
      pairs.push_back(
          {t, static_cast<int32_t>(k),
           linkTest(frame.faces[k], frame.previous[t], prevAngle, settings_)});
    }
  }
  // A stable sort leaves pairs at equal distance in the order they were built: lower slot first,
  // then lower face.
  std::stable_sort(
      pairs.begin(), pairs.end(),
      [](const Pair &a, const Pair &b) { return a.test.dist2 < b.test.dist2; });
  std::map<int32_t, int32_t> faceTakenBy; // face -> track
  std::map<int32_t, int32_t> linkOf;      // track -> face
  for (const TrackStep &step : frame.steps) {
    if (step.state) {
      linkOf[step.state->trackId] = step.link;
      // A negative link means the track got no face, so there is nothing to mark as taken.
      if (step.link >= 0) {
        faceTakenBy[step.link] = step.state->trackId;
      }
    }
  }

  for (const TrackStep &step : frame.steps) {
    if (!step.state) {
      continue;
    }
    const TrackState &state = *step.state;
    const int32_t id = state.trackId;
    // The status from the previous frame's result, since step.state already shows this frame's. It
    // is empty when the track is not in known_.
    const std::string before = known_.count(id) ? known_[id].status : "";
    // Pairing.
    std::string text;
    std::string candidates;
    int32_t shown = 0;
    for (const Pair &p : pairs) {
      // The pairs are already sorted across all tracks, so picking out this track's keeps them
      // nearest first.
      if (slots[p.slot] != id) {
        continue;
      }
      std::string entry = "face " + num(p.face) + " key " + num(p.test.dist2);
      std::string json = "{\"face\": " + num(p.face) +
                         ", \"key\": " + num(p.test.dist2) +
                         ", \"moved\": " + fmt("%.4f", p.test.moved) +
                         ", \"passed\": " + (p.test.passed ? "true" : "false");
      if (!p.test.passed) {
        entry += ": " + p.test.failure;
        json += ", " + p.test.failureJson;
      } else if (p.face == step.link) {
        entry += ": won";
      } else {
        // The link test passed but the pair was not chosen. Either another track holds the face,
        // or this track was linked elsewhere.
        auto taken = faceTakenBy.find(p.face);
        if (taken != faceTakenBy.end() && taken->second != id) {
          entry += ": passed, but track " + num(taken->second) +
                   " took the face first";
        } else {
          entry += ": passed, but the track took a nearer face";
        }
      }
      json += "}";
      // The sentence lists the three nearest faces, while the JSON gets them all. The counter runs
      // on, so five candidates end with "2 more further away".
      if (shown < 3) {
        text += (shown ? "; " : "") + entry;
      }
      candidates += (candidates.empty() ? "" : ", ") + json;
      ++shown;
    }
    if (shown > 3) {
      text += "; " + num(shown - 3) + " more further away";
    }
    std::string head;
    if (step.link >= 0) {
      head = "paired with face " + num(step.link);
    } else {
      head = "no face paired";
    }
    add(id, "pairing",
        "track " + num(id) + ": " + head +
            (text.empty()
                 ? ""
                 : "; nearest first, by squared centre distance: " + text),
        "\"face\": " + num(step.link) + ", \"candidates\": [" + candidates +
            "]");

    // The filter.
    if (step.filterSkipped) {
      // state.history already includes this frame, so one is taken off to show the count the
      // tracker went by.
      add(id, "filter",
          "track " + num(id) +
              ": filter not asked: a consistent track's face is filtered "
              "every second frame (history " +
              num(state.history - 1) + " before this frame)",
          "\"asked\": false");
    } else if (step.filter) {
      const FilterAnswer &a = *step.filter;
      bool strict = false;
      const std::string why = thresholdReason(a, settings_.angleDiff, &strict);
      // The start threshold is named only for a DELAY track with a detection; the re-check of a
      // held face is put down to the tracking threshold, whatever the status was.
      const bool delayed = before == "DELAY" && step.link >= 0;
      const std::string which = std::string(strict ? "strict " : "") +
                                (delayed ? "start" : "tracking");
      add(id, "filter",
          "track " + num(id) + ": " +
              (step.link < 0 ? "its last face re-checked (no detection); "
                             : "") +
              "filter answered " + num(a.conf) + " against the " + which +
              " threshold " + num(a.threshold) + ": " +
              (a.verdict ? "kept" : "rejected") + " (" + why + ")",
          "\"asked\": true, \"conf\": " + num(a.conf) + ", \"threshold\": " +
              num(a.threshold) + ", \"threshold_kind\": " + quoted(which) +
              ", \"device\": " + num(a.device) +
              ", \"angle\": " + num(a.angle) + ", \"diff\": " + num(a.diff) +
              ", \"strict\": " + (strict ? "true" : "false") +
              ", \"verdict\": " + (a.verdict ? "true" : "false") +
              ", \"held\": " + (step.link < 0 ? "true" : "false"));
    }
    if (step.good) {
      const GoodFaceTest &g = *step.good;
      // The comparison is strict: a confidence equal to the threshold counts as not above and is
      // worded as +1.
      const bool good = g.conf > g.threshold;
      add(id, "good-face",
          "track " + num(id) + ": accepted; confidence " + num(g.conf) +
              (good ? " above" : " not above") + " the good-face threshold " +
              num(g.threshold) + ", +" + (good ? "2" : "1") +
              " toward confirmation (now " + num(state.cont) + ")",
          "\"conf\": " + num(g.conf) + ", \"threshold\": " + num(g.threshold) +
              ", \"good\": " + (good ? "true" : "false") +
              ", \"continue\": " + num(state.cont));
    } else {
      // Not accepted: the verified confidence did not exceed the plain
      // threshold of the track's status.
      const bool delayed = before == "DELAY";
      // Chosen by the status the track entered the frame with, because the step may have changed
      // it since.
      const int32_t limit =
          delayed ? settings_.swThreshold : settings_.trackingThreshold;
      std::string why;
      // The causes are tried from the most basic on: no detection at all, then a rejection by the
      // filter, and only then a confidence that fell short. A later text would mislead if an
      // earlier cause applied.
      if (step.link < 0) {
        why = "no detection, and the re-check did not confirm the face";
      } else if (step.filter && !step.filter->verdict) {
        why = "the filter rejected the detection";
      } else if (step.filter ||
                 step.link < static_cast<int32_t>(frame.faces.size())) {
        // Uses the filter's confidence when it was asked, otherwise the detection's own. Without a
        // filter answer the condition above has already checked the link against the number of
        // faces, so the index is in range.
        const int32_t conf =
            step.filter ? step.filter->conf
                        : frame.faces[static_cast<size_t>(step.link)].conf;
        why =
            std::string("confidence ") + num(conf) +
            (step.filter ? " (the filter's)"
                         : " (the detection's own: the filter was not asked)") +
            " not above the " + (delayed ? "start" : "tracking") +
            " threshold " + num(limit);
      }
      add(id, "good-face",
          "track " + num(id) + ": not accepted, " + why +
              (step.link >= 0
                   ? std::string("; the detection is reported, hold now ")
                   : std::string("; held where it was last seen, hold now ")) +
              num(state.hold) + " of " + num(frame.holdLimit),
          "\"accepted\": false, \"hold\": " + num(state.hold) +
              ", \"limit\": " + num(frame.holdLimit) +
              ", \"threshold\": " + num(limit));
    }
    // Compares with the last reported status, so a track without one also gets a decision, with
    // "?" in the text and an empty "from" in the JSON.
    if (before != state.status) {
      std::string why;
      // Only a confirmation gets a reason. With a delay count of 1, for example, a continue value
      // of 3 is above twice the count.
      if (before == "DELAY" && state.status == "CONSIST") {
        why = ": confirmed, continue " + num(state.cont) +
              " above twice the "
              "delay count " +
              num(frame.delayCount);
      }
      add(id, "status",
          "track " + num(id) + ": " + (before.empty() ? "?" : before) + " -> " +
              state.status + why,
          "\"from\": " + quoted(before) + ", \"to\": " + quoted(state.status));
    }
  }

  // New tracks.
  for (const NewTrackStep &step : frame.newTracks) {
    if (!step.state) {
      continue;
    }
    const TrackState &state = *step.state;
    std::string answer;
    std::string fields = "\"face\": " + num(step.face);
    if (step.filter) {
      bool strict = false;
      const std::string why =
          thresholdReason(*step.filter, settings_.angleDiff, &strict);
      answer = "filter answered " + num(step.filter->conf) + " against the " +
               (strict ? "strict " : "") + "start threshold " +
               num(step.filter->threshold) + " (" + why + ")";
      fields += ", \"conf\": " + num(step.filter->conf) +
                ", \"threshold\": " + num(step.filter->threshold) +
                ", \"strict\": " + (strict ? "true" : "false");
    }
    // An INVALID start leaves no track behind, so the decision carries -1 and not the number in
    // the state.
    if (state.status == "INVALID") {
      add(-1, "new",
          "face " + num(step.face) + " no track: " + answer +
              "; reported once as INVALID",
          fields + ", \"started\": false");
    } else {
      add(state.trackId, "new",
          "track " + num(state.trackId) + " starts on face " + num(step.face) +
              " as " + state.status + (answer.empty() ? "" : ": " + answer),
          fields + ", \"started\": true");
    }
  }
  // Faces left over when the table was full.
  {
    // Marks each face that a track was linked to or that the new-track steps dealt with, including
    // steps that carry no state. What stays unmarked was never tried, which is put down to a full
    // table.
    std::vector<bool> handled(frame.faces.size(), false);
    for (const TrackStep &s : frame.steps) {
      if (s.link >= 0 && static_cast<size_t>(s.link) < handled.size()) {
        handled[static_cast<size_t>(s.link)] = true;
      }
    }
    for (const NewTrackStep &s : frame.newTracks) {
      if (s.face >= 0 && static_cast<size_t>(s.face) < handled.size()) {
        handled[static_cast<size_t>(s.face)] = true;
      }
    }
    for (size_t k = 0; k < handled.size(); ++k) {
      if (!handled[k]) {
        add(-1, "new", "face " + num(k) + " no track: every slot is taken",
            "\"face\": " + num(k) + ", \"started\": false, \"full\": true");
      }
    }
  }

  // Suppression: a track whose result is INVALID though its step left it
  // live lost to an overlapping track with more history.
  std::map<int32_t, std::string> stepStatus;
  // Keeps the status each step ended with, to be compared with the final results. New tracks are
  // added too, since they can be suppressed in the frame they start in.
  for (const TrackStep &s : frame.steps) {
    if (s.state) {
      stepStatus[s.state->trackId] = s.state->status;
    }
  }
  for (const NewTrackStep &s : frame.newTracks) {
    if (s.state) {
      stepStatus[s.state->trackId] = s.state->status;
    }
  }
  for (size_t i = 0; i < frame.results.size(); ++i) {
    const ResultRow &row = frame.results[i];
    auto st = stepStatus.find(row.trackId);
    // Skips rows that are still live, rows without a step, and tracks their own step had already
    // made INVALID; none of these lost to a duplicate.
    if (row.status != "INVALID" || st == stepStatus.end() ||
        st->second == "INVALID") {
      continue;
    }
    // Stays in the text if no live row overlaps enough, so the decision is reported even when the
    // winner cannot be named.
    std::string winner = "another track";
    std::string fields = "\"history\": " + num(row.history);
    for (size_t j = 0; j < frame.results.size(); ++j) {
      const ResultRow &other = frame.results[j];
      if (j == i || other.status == "INVALID") {
        continue;
      }
      // Positions are centres, so a box reaches half its size each way. Integer halves round down:
      // size 101 gives 50 on each side.
      const int32_t h1 = row.size / 2, h2 = other.size / 2;
      const int64_t left = std::max<int64_t>(row.x - h1, other.x - h2);
      const int64_t right = std::min<int64_t>(row.x + h1, other.x + h2);
      const int64_t top = std::max<int64_t>(row.y - h1, other.y - h2);
      const int64_t bottom = std::min<int64_t>(row.y + h1, other.y + h2);
      const int64_t smaller = std::min(row.size, other.size);
      // Both extents must be positive before they are multiplied, as two negative ones would give
      // a positive area. The overlap must exceed half the smaller box: at size 100, centres 40
      // apart in x share 60 * 100 = 6000, above 5000, while 50 apart share exactly 5000 and do not
      // count.
      if (right > left && bottom > top &&
          static_cast<double>((right - left) * (bottom - top)) >
              static_cast<double>(smaller * smaller) * 0.5) {
        winner = "track " + num(other.trackId) + " (history " +
                 num(other.history) + " against " + num(row.history) + ")";
        fields += ", \"winner\": " + num(other.trackId) +
                  ", \"winner_history\": " + num(other.history);
        // The first row in result order that overlaps enough is named, even if a later one
        // overlaps more.
        break;
      }
    }
    add(row.trackId, "suppressed",
        "track " + num(row.trackId) +
            ": suppressed as a duplicate: its box "
            "overlaps " +
            winner + "; the track with more history stays",
        fields);
  }

  // Ends.
  for (const ResultRow &row : frame.results) {
    // A negative number means the row never belonged to a track, so nothing ends.
    if (!finished(row, frame.holdLimit) || row.trackId < 0) {
      continue;
    }
    std::string why;
    // Checked in the same order as in finished(), so the last branch can only be a DELAY track
    // whose continue count is 0.
    if (row.status == "INVALID") {
      why = "it is INVALID";
    } else if (row.hold >= frame.holdLimit) {
      why = "its hold " + num(row.hold) + " reached the limit " +
            num(frame.holdLimit) + " (three times the hold count)";
    } else {
      why = "it was never confirmed and lost its face";
    }
    add(row.trackId, "end",
        "track " + num(row.trackId) + " ends after this frame: " + why,
        "\"status\": " + quoted(row.status) + ", \"hold\": " + num(row.hold) +
            ", \"limit\": " + num(frame.holdLimit));
  }

  // What the next frame starts from.
  for (const TrackStep &s : frame.steps) {
    // Angles must be stored before the rows below are handled. The other way round, writing the
    // angle of a finished track would bring back the entry just erased.
    if (s.state) {
      known_[s.state->trackId].angle = s.state->angle;
    }
  }
  for (const NewTrackStep &s : frame.newTracks) {
    if (s.state) {
      known_[s.state->trackId].angle = s.state->angle;
    }
  }
  for (const ResultRow &row : frame.results) {
    Known &k = known_[row.trackId];
    // Taken from the result and not from the step, so the next frame compares against the status
    // after suppression.
    k.status = row.status;
    k.history = row.history;
    if (finished(row, frame.holdLimit)) {
      known_.erase(row.trackId);
    }
  }
  lastRows_ = frame.results;
  // Kept beside the rows because the next call has to judge them by this frame's limit, not its
  // own.
  lastHoldLimit_ = frame.holdLimit;
  return out;
}

} // namespace tracelog
