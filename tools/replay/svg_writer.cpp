/*
 * Turns a replay into one SVG picture. onFrame copies what it needs from the frames inside the
 * window into three lists: result points, detections and events. write then sorts a copy of the
 * points by track and calls writePanel once for centre X and once for centre Y, and writePanel
 * hands the points of one track at a time to writeTrack. The frames must arrive in ascending
 * order, because the axis limits and the runs of a line depend on it. Later marks cover earlier
 * ones, so the order of the drawing code is also the order of the layers.
 */
#include "svg_writer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace replay {

namespace {

// Pixels. The panels span y 70 to 340 and 380 to 650, and the 40 between them hold the tick labels
// (bottom + 16) and the axis title (bottom + 30). The plot is 1200 - 70 - 24 = 1106 wide.
constexpr double kWidth = 1200.0;
constexpr double kLeft = 70.0;
constexpr double kRight = 24.0;
constexpr double kPanelHeight = 270.0;
constexpr double kFirstPanelTop = 70.0;
constexpr double kSecondPanelTop = 380.0;
constexpr double kLegendTop = 690.0;
constexpr double kHeight = 760.0;
// Labels placed this many tracks earlier are too far away to collide.
constexpr size_t kNearbyLabels = 64;
// Beyond this many tracks the labels would cover the picture.
constexpr size_t kMostLabelledTracks = 300;

// Marks drawn on the same pixel hide each other; a long recording draws
// each pixel once, so that the picture stays small.
class PixelsDrawn {
public:
  // True for the first mark on a pixel and false for later ones. Positions are rounded first, so
  // (100.4, 70.6) and (99.6, 71.2) are both pixel (100, 71).
  bool firstAt(double x, double y) {
    // The row fills the low 24 bits and the column the bits above. Keys of different pixels differ
    // as long as y is from 0 to 2^24 - 1, which holds for the rows of a panel.
    const int64_t key = (std::llround(x) << 24) ^ std::llround(y);
    return drawn_.insert(key).second;
  }

private:
  std::unordered_set<int64_t> drawn_;
};

// One missing coordinate is enough to leave a face out. Taken as a number, the marker value would
// stretch the value axis of a panel.
bool isPlaced(int32_t x, int32_t y) {
  return x != HWT_INVALID_VALUE && y != HWT_INVALID_VALUE;
}

// Works character by character in one pass, so the ampersands it writes are not escaped again:
// "a<b & c" becomes "a&lt;b &amp; c".
std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `wanted` ticks.
double niceStep(double span, int wanted) {
  // The span must be above zero for the logarithm. With span 330 and 6 wanted, raw is 55, power 10
  // and fraction 5.5, so the step is 5 * 10 = 50.
  const double raw = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / power;
  const double nice = fraction < 1.5   ? 1.0
                      : fraction < 3.5 ? 2.0
                      : fraction < 7.5 ? 5.0
                                       : 10.0;
  return nice * power;
}

// The fields are strings because they are pasted into SVG attributes as they stand. They point to
// literals, so a copy of the struct stays valid.
struct StatusStyle {
  const char *name;
  const char *width;
  const char *dashes; // empty for a solid line
};

// Track lines and the legend both take their style from here, which keeps the two in agreement. An
// unknown status gets the default style.
StatusStyle styleOf(int32_t status) {
  switch (status) {
  case HWT_STATUS_DELAY:
    return {"DELAY", "1.4", "3 3"};
  case HWT_STATUS_CONSIST:
    return {"CONSIST", "2.6", ""};
  case HWT_STATUS_LOST_HW:
    return {"LOST_HW", "2", "9 4"};
  case HWT_STATUS_LOST_SW:
    return {"LOST_SW", "2.2", "1 4"};
  default:
    return {"INVALID", "1", "1 7"};
  }
}

// One path with two strokes, moving relative to its start. With r = 3 around (100, 50) it runs
// from (97, 47) to (103, 53), jumps up to (103, 47) and ends at (97, 53).
void writeCross(std::FILE *out, double x, double y, double r,
                const std::string &colour) {
  std::fprintf(out,
               "<path d=\"M%.1f %.1fl%.1f %.1fm0 %.1fl%.1f %.1f\" "
               "stroke=\"%s\" stroke-width=\"1.3\"/>\n",
               x - r, y - r, 2 * r, 2 * r, -2 * r, -2 * r, 2 * r,
               colour.c_str());
}

// Writes attributes only. The caller has already opened the element with its geometry and must
// close it with "/>" afterwards.
void writeStyledLine(std::FILE *out, const StatusStyle &style,
                     const std::string &colour) {
  // The last three strings are the start, value and end of stroke-dasharray. All three are empty
  // for a solid line, so the attribute is then left out.
  std::fprintf(out,
               "fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\"%s%s%s",
               colour.c_str(), style.width,
               style.dashes[0] != '\0' ? " stroke-dasharray=\"" : "",
               style.dashes, style.dashes[0] != '\0' ? "\"" : "");
}

} // namespace

std::string SvgTrackPlot::trackColour(int32_t trackId) {
  // The hue in sixths of the circle, from 0 to below 6 for a positive identifier; fmod would keep
  // the sign of a negative one. Identifier 1 gives 137.508 / 60 = 2.29, which is sector 2, green
  // with some blue.
  const double hue = std::fmod(trackId * 137.508, 360.0) / 60.0;
  const double saturation = 0.78;
  const double lightness = 0.42;
  const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
  // The weaker of the two channels in a sector rises from 0 to chroma and falls back in the next,
  // so the hues join smoothly. For identifier 1 it is 0.6552 * 0.2918 = 0.191.
  const double second = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  switch (static_cast<int>(hue)) {
  case 0:
    r = chroma, g = second;
    break;
  case 1:
    r = second, g = chroma;
    break;
  case 2:
    g = chroma, b = second;
    break;
  case 3:
    g = second, b = chroma;
    break;
  case 4:
    r = second, b = chroma;
    break;
  default:
    r = chroma, b = second;
  }
  // Lifts all three channels to the wanted lightness. They end between 0.0924 and 0.7476, so each
  // fits two hex digits; identifier 1 comes out as "#18bf48".
  const double base = lightness - chroma / 2.0;
  // Seven characters and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround((r + base) * 255.0)),
                static_cast<int>(std::lround((g + base) * 255.0)),
                static_cast<int>(std::lround((b + base) * 255.0)));
  return text;
}

// Stores plain numbers and no pointer into the frame, so the frame's input and results need to
// live only as long as this call.
void SvgTrackPlot::onFrame(const recording::ReplayedFrame &frame) {
  // Both ends of the window are included. Returning before firstFrame_ is set makes the frame axis
  // cover the drawn frames and not the whole recording.
  if (frame.number < windowFirst_ || frame.number > windowLast_) {
    return;
  }
  // A flag marks the first frame because a frame number such as 0 could be a real one. lastFrame_
  // simply takes the newest number, which relies on ascending frames.
  if (!seenFrame_) {
    seenFrame_ = true;
    firstFrame_ = frame.number;
  }
  lastFrame_ = frame.number;
  // Without input there are no detections or events to draw, but the results below are still
  // taken.
  if (frame.input != nullptr) {
    if (frame.input->resetRequested) {
      // The 0 fills the orientation field, which writePanel does not read for a reset.
      events_.push_back({frame.number, true, 0});
    }
    if (frame.input->hasOrientation) {
      events_.push_back({frame.number, false, frame.input->orientation});
    }
    for (const recording::RecordedFace &f : frame.input->hardware) {
      // Stored even without a valid centre; writePanel skips such detections both when it finds
      // the value range and when it draws.
      detections_.push_back(
          {frame.number, f.face.CenterX, f.face.CenterY, false});
    }
    for (const recording::RecordedFace &f : frame.input->supplementary) {
      detections_.push_back(
          {frame.number, f.face.CenterX, f.face.CenterY, true});
    }
  }
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    // A result without a position leaves a gap in its track, and writeTrack breaks the line there.
    // Points with an identifier of 0 or below are kept, since writePanel draws them as rejected
    // faces.
    if (isPlaced(r.CenterX, r.CenterY)) {
      points_.push_back(
          {frame.number, r.TrackID, r.Status, r.CenterX, r.CenterY});
    }
  }
}

// Needs at least one point, all of one track and in frame order. It first reduces the points to
// one per slot, then draws runs of equal status, then places the label.
void SvgTrackPlot::writeTrack(std::FILE *out, const TrackPoint *track,
                              size_t count, const Axis &frames,
                              const Axis &values, bool horizontal,
                              std::vector<LabelBox> *labels) {
  // Where each point is drawn, and the slot it fills: its frame, or, when
  // frames are narrower than a pixel, its pixel column, keeping the last
  // point and the most frequent status of the column.
  struct Drawn {
    double x, y;
    int32_t status;
    int64_t slot;
  };
  // True when one frame takes less than a pixel, which on 1106 pixels means more than about 1106
  // frames: 2000 frames give 0.55 each.
  const bool byColumn = frames.at(1.0) - frames.at(0.0) < 1.0;
  std::vector<Drawn> drawn;
  // Indexed by status 1 to 5; element 0 stays unused. The counts belong to the current slot.
  int32_t statusCount[6] = {};
  for (size_t i = 0; i < count; ++i) {
    const double x = frames.at(track[i].frame);
    const double y = values.at(horizontal ? track[i].x : track[i].y);
    const int64_t slot = byColumn ? std::llround(x) : int64_t{track[i].frame};
    // A status outside 1 to 5 is counted as 5, so that it cannot index past the array: 0 and 9
    // both become 5.
    const int32_t status =
        track[i].status >= 1 && track[i].status <= 5 ? track[i].status : 5;
    if (drawn.empty() || drawn.back().slot != slot) {
      // The counts must start again with each slot, or the statuses of earlier columns would
      // outvote those of this one.
      std::fill(std::begin(statusCount), std::end(statusCount), 0);
      drawn.push_back({x, y, status, slot});
    }
    Drawn &last = drawn.back();
    last.x = x;
    last.y = y;
    // The comparison with >= gives a tie to the later status. A column with statuses 2, 2, 3, 3
    // starts as 2 and switches to 3 at its last point.
    if (++statusCount[status] >= statusCount[last.status]) {
      last.status = status;
    }
  }

  const std::string colour = trackColour(track[0].trackId);
  size_t start = 0;
  while (start < drawn.size()) {
    size_t end = start + 1;
    // A run ends at a change of status or at a missing slot. Frames 10 to 12 with one status, 13
    // with another and 15 make three runs: 10 to 12, 13, and 15.
    while (end < drawn.size() && drawn[end].status == drawn[start].status &&
           drawn[end].slot == drawn[end - 1].slot + 1) {
      ++end;
    }
    const int32_t status = drawn[start].status;
    // Whether the run follows the one before without a gap. In that example 13 is joined to 12,
    // but 15 is not joined to 13.
    const bool joined =
        start > 0 && drawn[start].slot == drawn[start - 1].slot + 1;
    if (status == HWT_STATUS_INVALID) {
      for (size_t i = start; i < end; ++i) {
        writeCross(out, drawn[i].x, drawn[i].y, 3.0, colour);
      }
    } else if (end - start == 1 && !joined) {
      // A single point with no neighbour to connect to would give no line, so it becomes a dot.
      std::fprintf(out,
                   "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n",
                   drawn[start].x, drawn[start].y, colour.c_str());
    } else {
      std::fputs("<polyline points=\"", out);
      // The index start - 1 exists here, because joined is false for the first run.
      for (size_t i = joined ? start - 1 : start; i < end; ++i) {
        std::fprintf(out, "%.1f,%.1f ", drawn[i].x, drawn[i].y);
      }
      std::fputs("\" ", out);
      writeStyledLine(out, styleOf(status), colour);
      std::fputs("/>\n", out);
    }
    start = end;
  }
  // The identifier next to where the track starts, moved up or down
  // until it no longer covers another track's label.
  if (labels == nullptr) {
    return;
  }
  const std::string text = std::to_string(track[0].trackId);
  // An estimate of the text width, 7 pixels for a digit and 5 spare, as the font's real measures
  // are not known here. Identifier 12 gets 19.
  const double width = 7.0 * static_cast<double>(text.size()) + 5.0;
  // Left of the start, unless that is outside the panel.
  const bool onLeft = drawn[0].x - 3 - width >= frames.pixelLow;
  // With that width, a track starting at x = 200 has its label from 178 to 197. One starting at x
  // = 80 would reach 58, left of the panel edge at 70, so its label goes from 83 to 102.
  const double left = onLeft ? drawn[0].x - 3 - width : drawn[0].x + 3;
  const double right = left + width;
  double y = drawn[0].y - 4;
  // Tries at most 11 places. If all are taken, the label stays at the next offset, which is not
  // tested.
  for (int attempt = 1; attempt < 12; ++attempt) {
    const auto nearby = labels->size() > kNearbyLabels
                            ? labels->end() - kNearbyLabels
                            : labels->begin();
    const bool covers =
        std::any_of(nearby, labels->end(), [&](const LabelBox &box) {
          // The comparisons are strict, so boxes that merely touch do not collide. A box is 10
          // high and a step is 12.
          return left < box.right && box.left < right && y - 10 < box.bottom &&
                 box.top < y;
        });
    if (!covers) {
      break;
    }
    // Moves outwards, alternating up and down: -12, 12, -24, 24 and so on. The integer division
    // (attempt + 1) / 2 raises the distance at every second attempt.
    y = drawn[0].y - 4 +
        (attempt % 2 == 1 ? -12.0 : 12.0) * ((attempt + 1) / 2);
  }
  labels->push_back({left, y - 10, right, y});
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" class=\"label\" fill=\"%s\" "
               "text-anchor=\"%s\">%s</text>\n",
               onLeft ? right : left, y, colour.c_str(),
               onLeft ? "end" : "start", text.c_str());
}

// Draws one coordinate over the frames, in layers: grid, events, detections, rejected faces and,
// on top, the tracks.
void SvgTrackPlot::writePanel(std::FILE *out, bool horizontal, double top,
                              double height,
                              const std::vector<TrackPoint> &byTrack,
                              bool labelled) const {
  const auto coordinate = [horizontal](int32_t x, int32_t y) {
    return static_cast<double>(horizontal ? x : y);
  };
  double low = 0.0;
  double high = 0.0;
  bool any = false;
  const auto widen = [&](double v) {
    // The first value replaces the starting zeros, so the range is not forced to include 0.
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  };
  for (const TrackPoint &p : points_) {
    widen(coordinate(p.x, p.y));
  }
  for (const Detection &d : detections_) {
    if (isPlaced(d.x, d.y)) {
      widen(coordinate(d.x, d.y));
    }
  }
  // A range that is empty or too flat is opened to 10 units, so that Axis::at does not divide by
  // zero. Values from 200 to 204 give 197 to 207, and 196.5 to 207.5 after padding.
  if (!any || high - low < 10.0) {
    const double middle = any ? (low + high) / 2.0 : 0.0;
    low = middle - 5.0;
    high = middle + 5.0;
  }
  const double pad = (high - low) * 0.05;
  low -= pad;
  high += pad;

  const double right = kWidth - kRight;
  const double bottom = top + height;
  // Half a frame of room on both sides. It keeps the range at least 1 wide, so a single frame 7 is
  // drawn in the middle of 6.5 to 7.5.
  const double frameLow = firstFrame_ - 0.5;
  const double frameHigh = lastFrame_ + 0.5;
  const Axis frames = {frameLow, frameHigh, kLeft, right};
  // Bottom comes before top because y grows downwards in SVG and larger values should be drawn
  // higher.
  const Axis values = {low, high, bottom, top};
  // Both panels share one document, where an id must be unique.
  const char *clipId = horizontal ? "clipX" : "clipY";

  std::fprintf(out,
               "<clipPath id=\"%s\"><rect x=\"%.1f\" y=\"%.1f\" "
               "width=\"%.1f\" height=\"%.1f\"/></clipPath>\n",
               clipId, kLeft, top, right - kLeft, height);
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
               "fill=\"#fbfbfb\" stroke=\"#888\"/>\n",
               kLeft, top, right - kLeft, height);

  // Grid and tick labels.
  const double valueStep = niceStep(high - low, 6);
  // Starts at the first multiple of the step inside the range: with low = 196.5 and a step of 2,
  // that is 198.
  for (double v = std::ceil(low / valueStep) * valueStep; v <= high;
       v += valueStep) {
    const double y = values.at(v);
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                 "stroke=\"#e4e4e4\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
                 "class=\"tick\">%g</text>\n",
                 kLeft, y, right, y, kLeft - 6, y + 4, v);
  }
  // Frame numbers are whole, so a short window must not get ticks between them. Three frames would
  // otherwise have a step of 0.2.
  const double frameStep = std::max(1.0, niceStep(frameHigh - frameLow, 12));
  for (double f = std::ceil(frameLow / frameStep) * frameStep; f <= frameHigh;
       f += frameStep) {
    const double x = frames.at(f);
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                 "stroke=\"#e4e4e4\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
                 "class=\"tick\">%g</text>\n",
                 x, top, x, bottom, x, bottom + 16, f);
  }
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" "
               "transform=\"rotate(-90 %.1f %.1f)\" text-anchor=\"middle\">"
               "centre %s</text>\n",
               kLeft - 48, top + height / 2, kLeft - 48, top + height / 2,
               horizontal ? "X" : "Y");
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" "
               "text-anchor=\"end\">frame</text>\n",
               right, bottom + 30);

  // Cuts off whatever reaches beyond the panel, such as a label that was moved away. The group is
  // closed at the end of this method.
  std::fprintf(out, "<g clip-path=\"url(#%s)\">\n", clipId);
  for (const Event &e : events_) {
    // Half a frame earlier than the frame itself, so the line stands between it and the frame
    // before. An event in the first frame falls on the left edge.
    const double x = frames.at(e.frame) - 0.5 * (frames.at(1) - frames.at(0));
    // The temporary string behind c_str() lives until the fprintf call is finished.
    std::fprintf(
        out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
        "stroke=\"%s\" stroke-width=\"1.2\" "
        "stroke-dasharray=\"5 3\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\" class=\"event\" fill=\"%s\">"
        "%s</text>\n",
        x, top, x, bottom, e.reset ? "#d62728" : "#7b3fa0", x + 3, top + 12,
        e.reset ? "#d62728" : "#7b3fa0",
        e.reset ? "reset"
                : ("orientation " + std::to_string(e.orientation)).c_str());
  }
  // Two sets, so that a hardware dot does not suppress a supplementary square on the same pixel.
  PixelsDrawn hardwareDots;
  PixelsDrawn supplementaryDots;
  for (const Detection &d : detections_) {
    if (!isPlaced(d.x, d.y)) {
      continue;
    }
    const double x = frames.at(d.frame);
    const double y = values.at(coordinate(d.x, d.y));
    if (!(d.supplementary ? supplementaryDots : hardwareDots).firstAt(x, y)) {
      continue;
    }
    {
      if (d.supplementary) {
        std::fprintf(out,
                     "<rect x=\"%.1f\" y=\"%.1f\" width=\"4\" height=\"4\" "
                     "fill=\"none\" stroke=\"#8aa\" stroke-width=\"0.8\"/>\n",
                     x - 2, y - 2);
      } else {
        std::fprintf(out,
                     "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.8\" "
                     "fill=\"#c4c4c4\"/>\n",
                     x, y);
      }
    }
  }

  // Faces rejected when they would have started a track.
  PixelsDrawn rejected;
  for (const TrackPoint &p : points_) {
    const double x = frames.at(p.frame);
    const double y = values.at(coordinate(p.x, p.y));
    // The identifier is tested first because firstAt records the pixel; a tracked point must not
    // use it up.
    if (p.trackId <= 0 && rejected.firstAt(x, y)) {
      writeCross(out, x, y, 2.5, "#999");
    }
  }

  // Each track as runs of consecutive frames with one status; a run starts
  // at the last point of the run before it, so the line stays unbroken.
  std::vector<LabelBox> labels;
  size_t first = 0;
  while (first < byTrack.size()) {
    const int32_t id = byTrack[first].trackId;
    size_t stop = first;
    // Relies on byTrack being sorted, which puts all points of an identifier next to each other.
    while (stop < byTrack.size() && byTrack[stop].trackId == id) {
      ++stop;
    }
    if (id > 0) {
      writeTrack(out, &byTrack[first], stop - first, frames, values, horizontal,
                 labelled ? &labels : nullptr);
    }
    first = stop;
  }
  std::fputs("</g>\n", out);
}

// Changes nothing in the object, so it can be called again, and leaves the stream open for the
// caller to close.
void SvgTrackPlot::write(std::FILE *out, const std::string &title) const {
  // Grouped by identifier; each group stays in frame order.
  std::vector<TrackPoint> byTrack = points_;
  // The sort must be stable: writeTrack finds runs by comparing neighbours, and a plain sort could
  // mix the frames of one track.
  std::stable_sort(byTrack.begin(), byTrack.end(),
                   [](const TrackPoint &a, const TrackPoint &b) {
                     return a.trackId < b.trackId;
                   });
  size_t trackCount = 0;
  for (size_t i = 0; i < byTrack.size(); ++i) {
    // Counts where a new positive identifier begins: -1, -1, 3, 3, 7 gives 2.
    if (byTrack[i].trackId > 0 &&
        (i == 0 || byTrack[i].trackId != byTrack[i - 1].trackId)) {
      ++trackCount;
    }
  }

  const bool labelled = trackCount <= kMostLabelledTracks;
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
               "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "font-family=\"sans-serif\">\n"
               "<style>.tick{font-size:11px;fill:#555}"
               ".axis{font-size:12px;fill:#333}"
               ".label{font-size:11px;font-weight:bold}"
               ".event{font-size:10px}.legend{font-size:12px;fill:#333}"
               "</style>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
               kWidth, kHeight, kWidth, kHeight);
  std::fprintf(
      out,
      "<text x=\"%.1f\" y=\"26\" font-size=\"17\" "
      "font-weight=\"bold\" fill=\"#222\">%s</text>\n"
      "<text x=\"%.1f\" y=\"46\" font-size=\"12\" fill=\"#555\">"
      "frames %d to %d, %zu tracks; each colour is one track "
      "identifier, %s</text>\n",
      kLeft, escaped(title).c_str(), kLeft, firstFrame_, lastFrame_, trackCount,
      labelled ? "labelled where the track starts" : "too many to label");

  writePanel(out, true, kFirstPanelTop, kPanelHeight, byTrack, labelled);
  writePanel(out, false, kSecondPanelTop, kPanelHeight, byTrack, labelled);

  // Legend: the line style of each status, then the markers.
  double x = kLeft;
  const double y = kLegendTop;
  for (int32_t status : {HWT_STATUS_DELAY, HWT_STATUS_CONSIST,
                         HWT_STATUS_LOST_HW, HWT_STATUS_LOST_SW}) {
    const StatusStyle style = styleOf(status);
    std::fprintf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" ",
                 x, y, x + 40, y);
    writeStyledLine(out, style, "#333");
    std::fprintf(out,
                 "/>\n<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s</text>\n",
                 x + 46, y + 4, style.name);
    x += 130;
  }
  // The sizes and greys of the markers repeat those used in the panels by hand, so a change there
  // needs one here too.
  writeCross(out, x + 6, y, 3.0, "#333");
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">INVALID "
               "(duplicate)</text>\n",
               x + 16, y + 4);
  x += 160;
  writeCross(out, x + 6, y, 2.5, "#999");
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">rejected new "
               "face</text>\n",
               x + 16, y + 4);
  const double y2 = y + 26;
  x = kLeft;
  std::fprintf(out,
               "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"1.8\" fill=\"#c4c4c4\"/>\n"
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">hardware "
               "detection</text>\n",
               x + 20, y2, x + 46, y2 + 4);
  x += 190;
  std::fprintf(out,
               "<rect x=\"%.1f\" y=\"%.1f\" width=\"4\" height=\"4\" "
               "fill=\"none\" stroke=\"#8aa\" stroke-width=\"0.8\"/>\n"
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">supplementary "
               "detection</text>\n",
               x + 18, y2 - 2, x + 46, y2 + 4);
  x += 230;
  std::fprintf(out,
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
               "stroke=\"#d62728\" stroke-dasharray=\"5 3\"/>\n"
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">reset</text>\n"
               "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
               "stroke=\"#7b3fa0\" stroke-dasharray=\"5 3\"/>\n"
               "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">device "
               "orientation</text>\n",
               x, y2, x + 40, y2, x + 46, y2 + 4, x + 110, y2, x + 150, y2,
               x + 156, y2 + 4);
  std::fputs("</svg>\n", out);
}

} // namespace replay
