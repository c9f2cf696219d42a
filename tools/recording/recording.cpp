/*
 * Compares and looks up recorded frames, and builds a recording one frame number at a time.
 * Numbers must arrive without going back: FrameOrder::problem judges a number against those
 * accepted before, accept then stores it, and RecordingBuilder appends without checking. findFrame
 * relies on the sorted list this gives.
 */
#include "recording.h"

#include <algorithm>

namespace recording {

bool sameFace(const HWTInputFace &a, const HWTInputFace &b) {
  return a.FaceID == b.FaceID && a.Conf == b.Conf && a.Pose == b.Pose &&
         a.Angle == b.Angle && a.Size == b.Size && a.CenterX == b.CenterX &&
         a.CenterY == b.CenterY;
}

// The source line is where a face came from, not part of it.
bool operator==(const RecordedFace &a, const RecordedFace &b) {
  // filterConf counts only where both faces have an answer: with hasFilterConf false on both, 0
  // and 500 compare equal.
  return sameFace(a.face, b.face) && a.hasFilterConf == b.hasFilterConf &&
         (!a.hasFilterConf || a.filterConf == b.filterConf);
}

bool operator==(const RecordedFrame &a, const RecordedFrame &b) {
  return a.number == b.number && a.hardware == b.hardware &&
         a.supplementary == b.supplementary &&
         a.supplementaryBeyond == b.supplementaryBeyond &&
         a.heldRechecks == b.heldRechecks &&
         a.hasOrientation == b.hasOrientation &&
         (!a.hasOrientation || a.orientation == b.orientation) &&
         a.resetRequested == b.resetRequested;
}

bool isEmpty(const RecordedFrame &frame) {
  return frame.hardware.empty() && frame.supplementary.empty() &&
         frame.supplementaryBeyond == 0 && !frame.hasOrientation &&
         frame.heldRechecks.empty() && !frame.hasOrientation &&
         !frame.resetRequested;
}

const RecordedFrame *findFrame(const Recording &recording, int32_t number) {
  // Binary search, so frames must be sorted by number. The returned pointer goes into
  // recording.frames and is invalid once that vector reallocates.
  const auto found = std::lower_bound(
      recording.frames.begin(), recording.frames.end(), number,
      [](const RecordedFrame &frame, int32_t n) { return frame.number < n; });
  if (found == recording.frames.end() || found->number != number) {
    return nullptr;
  }
  return &*found;
}

RecordingBuilder::RecordingBuilder(std::string name) {
  recording_.name = std::move(name);
}

RecordedFrame &RecordingBuilder::frame(int32_t number) {
  if (!started_) {
    started_ = true;
    recording_.firstFrame = number;
  }
  recording_.lastFrame = number;
  // Only the last entry is compared, so a lower number would be appended out of order and break
  // findFrame. The reference returned holds until a later call adds an entry, which may move the
  // vector's contents.
  if (recording_.frames.empty() || recording_.frames.back().number != number) {
    recording_.frames.emplace_back();
    recording_.frames.back().number = number;
  }
  return recording_.frames.back();
}

void RecordingBuilder::markFrame(int32_t number) {
  if (!started_) {
    started_ = true;
    recording_.firstFrame = number;
  }
  recording_.lastFrame = number;
}

std::string FrameOrder::problem(int32_t number) const {
  if (number < 0) {
    return "frame number " + std::to_string(number) + " is negative";
  }
  if (!started_) {
    return {};
  }
  if (number < last_) {
    return "frame " + std::to_string(number) + " comes after frame " +
           std::to_string(last_) + "; frames must not go back";
  }
  // Exactly kLongestGap passes: after frame 5, 1000005 is accepted and 1000006 refused.
  if (int64_t{number} - last_ > kLongestGap) {
    return "frame " + std::to_string(number) + " follows frame " +
           std::to_string(last_) + ": more than " +
           std::to_string(kLongestGap) + " frames without a line";
  }
  // Both ends count, in 64 bits because the + 1 can exceed int32_t. With a limit of 100 and first
  // frame 10, frame 109 spans 100 and passes, while 110 spans 101 and does not.
  const int64_t span = int64_t{number} - first_ + 1;
  if (span > maxFrames_) {
    return "frame " + std::to_string(number) + " is " +
           std::to_string(span - 1) + " frames after the first, frame " +
           std::to_string(first_) + ": the recording would span more than " +
           std::to_string(maxFrames_) + " frames (raise --max-frames)";
  }
  return {};
}

void FrameOrder::accept(int32_t number) {
  if (!started_) {
    started_ = true;
    first_ = number;
  }
  last_ = number;
}

Recording RecordingBuilder::finish() { return std::move(recording_); }

} // namespace recording
