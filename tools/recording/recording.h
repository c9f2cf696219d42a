// A recording: what the face detectors reported, frame by frame, plus the
// events a camera stack produces between frames.
#ifndef HWTRACKER_TOOLS_RECORDING_RECORDING_H
#define HWTRACKER_TOOLS_RECORDING_RECORDING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "hwtracker.h"

namespace recording {

// One detection as recorded. Hardware faces carry the detector's 0..9
// confidence, supplementary faces one on the tracker's scale.
struct RecordedFace {
  HWTInputFace face = {};
  bool hasFilterConf = false; // hardware faces only
  int32_t filterConf = 0;     // what the false-positive filter answered
  int32_t line = 0;           // source line, for messages; 0 when generated
};

struct RecordedFrame {
  int32_t number = 0;
  std::vector<RecordedFace> hardware;      // in the order of the recording
  std::vector<RecordedFace> supplementary; // in the order of the recording
  // Supplementary faces beyond the first HWT_MAX_FACES: no frame has room
  // for them, so readers count them instead of keeping them.
  int32_t supplementaryBeyond = 0;
  // The filter's answers for held faces: a track that no detection
  // continued has its last face re-checked in the current image. Each
  // carries the face as the tracker handed it over, Conf on the tracker's
  // scale, and the answer in filterConf.
  std::vector<RecordedFace> heldRechecks;
  bool hasOrientation = false; // device orientation changed before the frame
  int32_t orientation = -1;
  bool resetRequested = false;
};

// Frames with content, in increasing order of number. Every number from
// firstFrame to lastFrame is replayed; those without an entry are frames
// in which nothing was detected.
struct Recording {
  std::string name; // file the recording came from, for messages
  // The tracker options of the run that made it ("--capacity=10 ..."),
  // written as a settings line; empty for none.
  std::string trackerSettings;
  int32_t firstFrame = 0;
  int32_t lastFrame = -1; // below firstFrame for an empty recording
  std::vector<RecordedFrame> frames;

  int64_t frameCount() const {
    return lastFrame < firstFrame
               ? 0
               : int64_t{lastFrame} - int64_t{firstFrame} + 1;
  }
};

bool operator==(const RecordedFace &a, const RecordedFace &b);
bool operator==(const RecordedFrame &a, const RecordedFrame &b);
bool sameFace(const HWTInputFace &a, const HWTInputFace &b);
bool isEmpty(const RecordedFrame &frame);

// Finds the entry of frame number, or returns null for a frame without one.
const RecordedFrame *findFrame(const Recording &recording, int32_t number);

// The frames of a recording must not go back, nor jump ahead by more than
// kLongestGap frames (frame numbers that are really timestamps), nor span
// more than a limit from the first frame to the last.
class FrameOrder {
public:
  static constexpr int64_t kLongestGap = 1000000;
  static constexpr int64_t kDefaultMaxFrames = 10000000;

  explicit FrameOrder(int64_t maxFrames = kDefaultMaxFrames)
      : maxFrames_(maxFrames) {}
  bool started() const { return started_; }
  int32_t firstFrame() const { return first_; }
  int32_t lastFrame() const { return last_; }

  // What is wrong with a line of frame number coming next, or "".
  std::string problem(int32_t number) const;
  void accept(int32_t number);

private:
  int64_t maxFrames_;
  bool started_ = false;
  int32_t first_ = 0;
  int32_t last_ = -1;
};

// Collects a recording in frame order; the readers check the order first.
class RecordingBuilder {
public:
  explicit RecordingBuilder(std::string name);
  bool started() const { return started_; }
  int32_t lastFrame() const { return recording_.lastFrame; }
  // The entry of frame number, created when needed.
  RecordedFrame &frame(int32_t number);
  // Makes frame number part of the recording without giving it an entry.
  void markFrame(int32_t number);
  Recording finish();

private:
  Recording recording_;
  bool started_ = false;
};

} // namespace recording

#endif
