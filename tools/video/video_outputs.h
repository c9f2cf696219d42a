// What a run writes: the annotated video, the contact sheet, the
// recording and the tracker's results.
#ifndef HWTRACKER_TOOLS_VIDEO_VIDEO_OUTPUTS_H
#define HWTRACKER_TOOLS_VIDEO_VIDEO_OUTPUTS_H

#include <stdint.h>

#include <cstdio>
#include <functional>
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
  // Closes the video in its temporary file; throws InputError when it
  // could not be written. commit() then gives it its name.
  void finishWriting();
  void commit() { output_.commit(); }

private:
  std::string path_;
  cli::OutputPath output_;
  double fps_;
  cv::VideoWriter writer_;
};

// Every N-th frame twice, one above the other: the detector's raw boxes
// and the tracks. Columns wrap into rows.
class ContactSheet : public TrackedFrameSink {
public:
  // Its temporary file is made at once, so an unwritable place is known
  // before the first frame.
  ContactSheet(const std::string &path, int32_t every, int32_t columns,
               int32_t tileWidth);
  void onFrame(const TrackedFrame &frame) override;
  cv::Mat sheet() const;
  // Writes the image into the temporary file; throws InputError.
  void finishWriting();
  void commit() { output_.commit(); }

private:
  std::string path_;
  cli::OutputPath output_;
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
  recording::Recording finish() { return builder_.finish(); }

private:
  recording::RecordingBuilder builder_;
};

// Results as the replay tool writes them (CSV), frame by frame.
class ResultCsv : public TrackedFrameSink {
public:
  explicit ResultCsv(std::FILE *out) : writer_(out) {}
  void onFrame(const TrackedFrame &frame) override;

private:
  recording::CsvResultWriter writer_;
};

// Which kind of file a name asks for, by its extension: a video output
// must be a video container, a contact sheet an image. Throws UsageError
// naming the option.
void checkOutputKinds(const std::string &videoPath,
                      const std::string &sheetPath);

// Renames the finished temporary files into place one after the other,
// with the signals that end the run held back meanwhile, so a run leaves
// all its outputs or none.
void commitAll(const std::vector<std::function<void()>> &commits);

} // namespace video

#endif
