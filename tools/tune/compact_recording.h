// A recording held for a search: parsed once, checked once, its faces in
// one flat array, replayed many times from memory.
#ifndef HWTRACKER_TOOLS_TUNE_COMPACT_RECORDING_H
#define HWTRACKER_TOOLS_TUNE_COMPACT_RECORDING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "frame_reader.h"
#include "recording.h"

namespace tune {

class CompactRecording {
public:
  // Throws cli::InputError naming the file and line of the first fault.
  static CompactRecording read(const std::string &path,
                               recording::InputFormat format,
                               const recording::MotConfRange &motConfRange,
                               const recording::ReadLimits &limits);

  // Any frames, from a reader or from memory, first to last.
  static CompactRecording fromFrames(recording::FrameSource &frames);
  static CompactRecording fromRecording(const recording::Recording &recording);

  const std::string &name() const { return name_; }
  int64_t frameCount() const {
    return int64_t{lastFrame_} - int64_t{firstFrame_} + 1;
  }
  int64_t faceCount() const { return static_cast<int64_t>(faces_.size()); }

private:
  friend class CompactFrames;
  // A frame that has a line; the first and the last always have one.
  struct Entry {
    int32_t number;
    uint32_t firstFace; // hardware, supplementary, then held faces
    uint16_t hardware;
    uint16_t supplementary;
    uint16_t held; // the filter's answers for held faces
    int32_t supplementaryBeyond;
    int32_t orientation;
    bool hasOrientation;
    bool reset;
  };

  std::string name_;
  int32_t firstFrame_ = 0;
  int32_t lastFrame_ = -1;
  std::vector<Entry> entries_;
  std::vector<recording::RecordedFace> faces_;
};

// The frames of a compact recording, one after the other.
class CompactFrames : public recording::FrameSource {
public:
  explicit CompactFrames(const CompactRecording &recording)
      : recording_(recording) {}
  const recording::RecordedFrame *next() override;
  const std::string &name() const override { return recording_.name(); }

private:
  const CompactRecording &recording_;
  size_t nextEntry_ = 0;
  recording::RecordedFrame frame_;
};

} // namespace tune

#endif
