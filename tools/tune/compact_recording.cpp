/*
 * Packs a stream of frames into two flat arrays, one of small per-frame entries and one of all
 * faces, and plays them back as frames. fromFrames() does the packing. read() and fromRecording()
 * just wrap their input as a frame source and hand it over. CompactFrames::next() rebuilds one
 * frame per call from an entry and its run of faces, so several replays can share one recording,
 * each with its own position.
 */
#include "compact_recording.h"

#include "input_error.h"

namespace tune {

CompactRecording CompactRecording::fromFrames(recording::FrameSource &frames) {
  CompactRecording compact;
  compact.name_ = frames.name();
  while (const recording::RecordedFrame *frame = frames.next()) {
    // Tested before the frame is added, with room for three full lists, so that firstFace and the
    // end of this frame's faces still fit in 32 bits.
    if (compact.faces_.size() > UINT32_MAX - 3 * HWT_MAX_FACES) {
      throw cli::InputError(compact.name_ +
                            ": too many faces to hold for a search");
    }
    // Without any frame the numbers stay 0 and -1, so frameCount() gives -1 - 0 + 1 = 0.
    if (compact.entries_.empty()) {
      compact.firstFrame_ = frame->number;
    }
    compact.lastFrame_ = frame->number;
    Entry entry;
    entry.number = frame->number;
    entry.firstFace = static_cast<uint32_t>(compact.faces_.size());
    // A frame holds at most HWT_MAX_FACES of each.
    entry.hardware = static_cast<uint16_t>(frame->hardware.size());
    entry.supplementary = static_cast<uint16_t>(frame->supplementary.size());
    entry.held = static_cast<uint16_t>(frame->heldRechecks.size());
    entry.supplementaryBeyond = frame->supplementaryBeyond;
    entry.orientation = frame->orientation;
    entry.hasOrientation = frame->hasOrientation;
    entry.reset = frame->resetRequested;
    // next() finds the three lists by their counts alone, so this order must match the order it
    // reads them in.
    compact.faces_.insert(compact.faces_.end(), frame->hardware.begin(),
                          frame->hardware.end());
    compact.faces_.insert(compact.faces_.end(), frame->supplementary.begin(),
                          frame->supplementary.end());
    compact.faces_.insert(compact.faces_.end(), frame->heldRechecks.begin(),
                          frame->heldRechecks.end());
    compact.entries_.push_back(entry);
  }
  compact.entries_.shrink_to_fit();
  compact.faces_.shrink_to_fit();
  return compact;
}

CompactRecording
CompactRecording::read(const std::string &path, recording::InputFormat format,
                       const recording::MotConfRange &motConfRange,
                       const recording::ReadLimits &limits) {
  recording::FrameReader reader(path, format, motConfRange, limits);
  return fromFrames(reader);
}

CompactRecording
CompactRecording::fromRecording(const recording::Recording &recording) {
  recording::RecordingFrames frames(recording);
  return fromFrames(frames);
}

// The pointer returned is to the reader's own frame_, which the next call overwrites. Null marks
// the end.
const recording::RecordedFrame *CompactFrames::next() {
  if (nextEntry_ >= recording_.entries_.size()) {
    return nullptr;
  }
  const CompactRecording::Entry &entry = recording_.entries_[nextEntry_++];
  const recording::RecordedFace *faces =
      recording_.faces_.data() + entry.firstFace;
  frame_.number = entry.number;
  frame_.hardware.assign(faces, faces + entry.hardware);
  frame_.supplementary.assign(faces + entry.hardware,
                              faces + entry.hardware + entry.supplementary);
  const recording::RecordedFace *held =
      faces + entry.hardware + entry.supplementary;
  frame_.heldRechecks.assign(held, held + entry.held);
  frame_.supplementaryBeyond = entry.supplementaryBeyond;
  frame_.hasOrientation = entry.hasOrientation;
  frame_.orientation = entry.orientation;
  frame_.resetRequested = entry.reset;
  return &frame_;
}

} // namespace tune
