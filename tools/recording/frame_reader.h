// Reads a recording frame by frame as the file goes, in constant memory:
// every check (line format, frame order, the capacity, the frame span)
// fails at the first faulty line in file order.
#ifndef HWTRACKER_TOOLS_RECORDING_FRAME_READER_H
#define HWTRACKER_TOOLS_RECORDING_FRAME_READER_H

#include <stdint.h>

#include <optional>
#include <string>

#include "hwtracker.h"
#include "mot_detections.h"
#include "recording.h"
#include "text_fields.h"

namespace recording {

enum class InputFormat { Auto, Csv, Mot };

// The input format a path gets when none is given: MOT for ".txt".
InputFormat formatForPath(const std::string &path);
// "csv" or "mot", as --input-format spells them.
const char *formatOption(InputFormat format);

struct ReadLimits {
  // Hardware faces a frame may hold (after --min-conf); more is an error.
  int32_t capacity = INT32_MAX;
  // Frames from the first to the last; a longer recording is refused.
  int64_t maxFrames = FrameOrder::kDefaultMaxFrames;
  // Set: reading ends after this many frames from the first (--max-frames),
  // and the span above is not checked.
  std::optional<int64_t> stopAfter;
  // Hardware boxes scoring below this on the file's own scale are dropped
  // before they reach the tracker.
  std::optional<double> minScore;
};

struct ReadCounts {
  int64_t boxes = 0;        // hardware boxes read
  int64_t clamped = 0;      // MOT scores outside the range, clamped onto 0..9
  int64_t dropped = 0;      // below the minimum score
  double lowestScore = 0.0; // over all boxes read, when boxes > 0
  double highestScore = 0.0;
};

// Where frames come from, one after the other in increasing number; every
// number between two of them is a frame in which nothing was detected.
class FrameSource {
public:
  virtual ~FrameSource() = default;
  // The next frame that has a line, or null at the end. It stays valid
  // until the next call.
  virtual const RecordedFrame *next() = 0;
  virtual const std::string &name() const = 0;
};

class FrameReader : public FrameSource {
public:
  // Auto reads by the file's name. Throws InputError when the file cannot
  // be opened.
  FrameReader(const std::string &path, InputFormat format,
              const MotConfRange &motConfRange, const ReadLimits &limits);

  // Throws InputError naming the file and line of the first fault; at the
  // end, for a file without any frame.
  const RecordedFrame *next() override;
  const std::string &name() const override { return reader_.path(); }

  InputFormat format() const { return format_; }
  const ReadCounts &counts() const { return counts_; }
  int32_t firstFrame() const { return order_.firstFrame(); }
  int32_t lastFrame() const { return order_.lastFrame(); }

private:
  bool readLine(RecordLine *line);
  void add(const RecordLine &line);

  LineReader reader_;
  InputFormat format_;
  MotConfRange motConfRange_;
  ReadLimits limits_;
  FrameOrder order_;
  ReadCounts counts_;
  RecordedFrame frame_;
  RecordLine pending_;
  bool hasPending_ = false;
  bool ended_ = false;
  std::string text_;
};

// The frames of a recording in memory, its first and last included.
class RecordingFrames : public FrameSource {
public:
  explicit RecordingFrames(const Recording &recording)
      : recording_(recording) {}
  const RecordedFrame *next() override;
  const std::string &name() const override { return recording_.name; }

private:
  const Recording &recording_;
  size_t nextEntry_ = 0;
  int64_t nextNumber_ = 0;
  bool started_ = false;
  RecordedFrame bound_; // an empty first or last frame
};

// Reads the whole file into memory (for tests and small recordings).
Recording readRecordingFile(const std::string &path, InputFormat format,
                            const MotConfRange &motConfRange,
                            const ReadLimits &limits = {});

// After path failed to read as failedFormat: the other format, when the
// file reads as that from start to end.
std::optional<InputFormat> otherFormatReading(const std::string &path,
                                              InputFormat failedFormat,
                                              const MotConfRange &motConfRange,
                                              const ReadLimits &limits);

} // namespace recording

#endif
