// What a run writes: the annotated video, the contact sheet, the
// recording and the tracker's results.
#ifndef HWTRACKER_TOOLS_VIDEO_VIDEO_OUTPUTS_H
#define HWTRACKER_TOOLS_VIDEO_VIDEO_OUTPUTS_H

#include <stdint.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "output_file.h"
#include "pipeline.h"
#include "recording.h"
#include "result_writers.h"

namespace video {

// The annotated video; ".avi" is written as Motion JPEG, other names with
// MPEG-4 Visual (mp4v). Appears under its name once finish() succeeds.
class AnnotatedVideo : public TrackedFrameSink {
public:
  AnnotatedVideo(std::string path, double fps);
  ~AnnotatedVideo() override;
  void onFrame(const TrackedFrame &frame) override;
  void finish(); // throws InputError when the video could not be written

private:
  std::string path_;
  replay::OutputPath output_;
  double fps_;
  cv::VideoWriter writer_;
};

// Every N-th frame twice, one above the other: the detector's raw boxes
// and the tracks. Columns wrap into rows.
class ContactSheet : public TrackedFrameSink {
public:
  ContactSheet(int32_t every, int32_t columns, int32_t tileWidth);
  void onFrame(const TrackedFrame &frame) override;
  cv::Mat sheet() const;
  void write(const std::string &path) const; // PNG, via a temporary file

private:
  int32_t every_;
  int32_t columns_;
  int32_t tileWidth_;
  std::vector<cv::Mat> pairs_; // raw above tracked, per sampled frame
};

// The tracker's input, frame by frame, for the replay tool.
// The tracker options of a live run as its recording carries them, so that
// a replay with no options repeats the run: "--capacity=35 --filter=auto".
std::string recordedTrackerSettings(const PipelineSettings &settings);

class RecordingCollector : public TrackedFrameSink {
public:
  explicit RecordingCollector(std::string name) : builder_(std::move(name)) {}
  void onFrame(const TrackedFrame &frame) override;
  replay::Recording finish() { return builder_.finish(); }

private:
  replay::RecordingBuilder builder_;
};

// Results as the replay tool writes them (CSV), frame by frame.
class ResultCsv : public TrackedFrameSink {
public:
  explicit ResultCsv(std::FILE *out) : writer_(out) {}
  void onFrame(const TrackedFrame &frame) override;

private:
  replay::CsvResultWriter writer_;
};

} // namespace video

#endif
