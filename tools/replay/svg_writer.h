// A picture of the tracks over time: centre X and centre Y against the
// frame number, one colour per track identifier, the track's status shown
// by the line style, detections and events behind them.
#ifndef HWTRACKER_TOOLS_REPLAY_SVG_WRITER_H
#define HWTRACKER_TOOLS_REPLAY_SVG_WRITER_H

#include <stdint.h>

#include <cstdio>
#include <string>
#include <vector>

#include "replayed_frame.h"

namespace replay {

class SvgTrackPlot : public recording::FrameObserver {
public:
  // Draws the frames from first to last only.
  SvgTrackPlot(int32_t first = INT32_MIN, int32_t last = INT32_MAX)
      : windowFirst_(first), windowLast_(last) {}
  void onFrame(const recording::ReplayedFrame &frame) override;
  void write(std::FILE *out, const std::string &title) const;

  // The colour of a track identifier, "#rrggbb": hues a golden angle
  // apart, so that neighbouring identifiers differ clearly.
  static std::string trackColour(int32_t trackId);

private:
  struct TrackPoint {
    int32_t frame;
    int32_t trackId;
    int32_t status;
    int32_t x;
    int32_t y;
  };
  struct Detection {
    int32_t frame;
    int32_t x;
    int32_t y;
    bool supplementary;
  };
  struct Event {
    int32_t frame;
    bool reset; // else an orientation change
    int32_t orientation;
  };

  // Maps a value range onto a pixel range.
  struct Axis {
    double low;
    double high;
    double pixelLow; // where low is drawn
    double pixelHigh;
    double at(double value) const {
      return pixelLow + (value - low) / (high - low) * (pixelHigh - pixelLow);
    }
  };

  struct LabelBox {
    double left, top, right, bottom;
  };

  void writePanel(std::FILE *out, bool horizontal, double top, double height,
                  const std::vector<TrackPoint> &byTrack, bool labelled) const;
  static void writeTrack(std::FILE *out, const TrackPoint *track, size_t count,
                         const Axis &frames, const Axis &values,
                         bool horizontal,
                         std::vector<LabelBox> *labels); // null: no label

  std::vector<TrackPoint> points_;
  std::vector<Detection> detections_;
  std::vector<Event> events_;
  int32_t windowFirst_;
  int32_t windowLast_;
  int32_t firstFrame_ = 0;
  int32_t lastFrame_ = 0;
  bool seenFrame_ = false;
};

} // namespace replay

#endif
