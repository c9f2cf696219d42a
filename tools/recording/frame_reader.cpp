/*
 * Groups parsed lines into frames and hands them out one at a time, from a file or from a
 * recording in memory. FrameReader::next has to read one line too far to know that a frame is
 * over, and keeps that line in pending_ for the following call. Below it, readLine picks the
 * parser, decides where reading ends and moves the frame order on, while add sorts a line into the
 * current frame and the counts. The functions at the end run such a reader over a whole file, to
 * collect its frames or just to see whether it succeeds.
 */
#include "frame_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <string_view>

#include "csv_recording.h"
#include "input_error.h"

namespace recording {

// Both parsers ask this of each line with content, so a repeated header is skipped too. Case is
// ignored, and "Frame_id" counts. The size is checked first because a view need not end in a zero.
bool isHeaderField(std::string_view first) {
  return first.size() >= 5 && strncasecmp(first.data(), "frame", 5) == 0;
}

InputFormat formatForPath(const std::string &path) {
  const std::string_view suffix = ".txt";
  const bool isTxt =
      path.size() >= suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  return isTxt ? InputFormat::Mot : InputFormat::Csv;
}

const char *formatOption(InputFormat format) {
  return format == InputFormat::Mot ? "mot" : "csv";
}

FrameReader::FrameReader(const std::string &path, InputFormat format,
                         const MotConfRange &motConfRange,
                         const ReadLimits &limits)
    : reader_(path),
      format_(format == InputFormat::Auto ? formatForPath(path) : format),
      motConfRange_(motConfRange), limits_(limits),
      order_(limits.stopAfter ? INT64_MAX : limits.maxFrames) {}

bool FrameReader::readLine(RecordLine *line) {
  while (!ended_ && reader_.next(&text_)) {
    const bool carries =
        format_ == InputFormat::Mot
            ? parseMotLine(reader_, order_, text_, motConfRange_, line)
            : parseCsvLine(reader_, order_, text_, line);
    // Gaps count as frames: from a first frame 10 with stopAfter 5, frames 10 to 14 are read and a
    // line of frame 15 ends the reading. The difference is taken in 64 bits, as that of two
    // int32_t numbers can overflow.
    if (carries && limits_.stopAfter && order_.started() &&
        static_cast<int64_t>(line->frame) - order_.firstFrame() >=
            *limits_.stopAfter) {
      ended_ = true;
      return false;
    }
    if (carries) {
      order_.accept(line->frame);
      return true;
    }
  }
  ended_ = true;
  return false;
}

// Called right after the line was read, so that a fault names its line.
void FrameReader::add(const RecordLine &line) {
  switch (line.kind) {
  case RecordLine::Hardware: {
    // The counts include boxes dropped further down. The first box sets both extremes, whose
    // initial 0 is no score.
    if (counts_.boxes == 0 || line.score < counts_.lowestScore) {
      counts_.lowestScore = line.score;
    }
    if (counts_.boxes == 0 || line.score > counts_.highestScore) {
      counts_.highestScore = line.score;
    }
    ++counts_.boxes;
    if (line.clamped) {
      ++counts_.clamped;
    }
    // Comes before the capacity check, so that dropped boxes take no room. The frame itself stays:
    // next returns it even when nothing is left in it.
    if (limits_.minScore && line.score < *limits_.minScore) {
      ++counts_.dropped;
      return;
    }
    if (static_cast<int64_t>(frame_.hardware.size()) >= limits_.capacity) {
      reader_.fail("frame " + std::to_string(line.frame) +
                   " has more hardware faces than the capacity " +
                   std::to_string(limits_.capacity));
    }
    frame_.hardware.push_back(line.face);
    // The identifier is the place among the kept boxes: of three such boxes with the second
    // dropped, the others get 0 and 1.
    if (line.numberedInFrame) {
      frame_.hardware.back().face.FaceID =
          static_cast<int32_t>(frame_.hardware.size() - 1);
    }
    break;
  }
  case RecordLine::Supplementary:
    if (frame_.supplementary.size() < HWT_MAX_FACES) {
      frame_.supplementary.push_back(line.face);
    } else if (frame_.supplementaryBeyond < INT32_MAX) {
      ++frame_.supplementaryBeyond;
    }
    break;
  case RecordLine::Held:
    // No frame holds more tracks than the largest capacity, so no more
    // held faces can be re-checked in it.
    if (frame_.heldRechecks.size() >= HWT_MAX_FACES) {
      reader_.fail("frame " + std::to_string(line.frame) + " has more than " +
                   std::to_string(HWT_MAX_FACES) + " held lines");
    }
    frame_.heldRechecks.push_back(line.face);
    break;
  case RecordLine::Orientation:
    frame_.hasOrientation = true;
    frame_.orientation = line.orientation;
    break;
  case RecordLine::Reset:
    frame_.resetRequested = true;
    break;
  case RecordLine::Mark:
    break;
  }
}

const RecordedFrame *FrameReader::next() {
  if (!hasPending_ && !readLine(&pending_)) {
    if (!order_.started()) {
      throw cli::InputError(name() + ": the recording holds no frame");
    }
    return nullptr;
  }
  hasPending_ = false;
  // The vectors keep their room from frame to frame.
  frame_.number = pending_.frame;
  frame_.hardware.clear();
  frame_.supplementary.clear();
  frame_.supplementaryBeyond = 0;
  frame_.heldRechecks.clear();
  frame_.hasOrientation = false;
  frame_.orientation = -1;
  frame_.resetRequested = false;
  add(pending_);
  while (readLine(&pending_)) {
    if (pending_.frame != frame_.number) {
      hasPending_ = true;
      break;
    }
    add(pending_);
  }
  return &frame_;
}

// A recording from 1 to 9 with entries 3 and 5 gives 1, 3, 5 and 9, the ends as empty frames. An
// entry that lies on an end is not given twice.
const RecordedFrame *RecordingFrames::next() {
  const int64_t first = recording_.firstFrame;
  const int64_t last = recording_.lastFrame;
  // nextNumber_ means nothing before the first call, hence started_. It has 64 bits so that one
  // past a last frame of INT32_MAX still fits.
  if (recording_.frameCount() == 0 || (started_ && nextNumber_ > last)) {
    return nullptr;
  }
  const std::vector<RecordedFrame> &entries = recording_.frames;
  if (!started_) {
    started_ = true;
    if (entries.empty() || entries.front().number != first) {
      bound_ = RecordedFrame{};
      bound_.number = recording_.firstFrame;
      nextNumber_ = first + 1;
      return &bound_;
    }
  }
  if (nextEntry_ < entries.size()) {
    const RecordedFrame &entry = entries[nextEntry_++];
    nextNumber_ = int64_t{entry.number} + 1;
    return &entry;
  }
  bound_ = RecordedFrame{};
  bound_.number = recording_.lastFrame;
  nextNumber_ = last + 1;
  return &bound_;
}

Recording readRecordingFile(const std::string &path, InputFormat format,
                            const MotConfRange &motConfRange,
                            const ReadLimits &limits) {
  FrameReader reader(path, format, motConfRange, limits);
  RecordingBuilder builder(path);
  while (const RecordedFrame *frame = reader.next()) {
    // A frame is empty when it had just a mark, or when its boxes were dropped, and is passed on
    // by number alone. The other branch copies, because the reader refills the same frame on its
    // next call.
    if (isEmpty(*frame)) {
      builder.markFrame(frame->number);
    } else {
      builder.frame(frame->number) = *frame;
    }
  }
  return builder.finish();
}

std::optional<InputFormat> otherFormatReading(const std::string &path,
                                              InputFormat failedFormat,
                                              const MotConfRange &motConfRange,
                                              const ReadLimits &limits) {
  // Only a file can be read a second time.
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  // Settled as the reader's constructor does it; otherwise Auto would count as CSV here, and a
  // ".txt" file that failed as MOT would be tried as MOT again.
  if (failedFormat == InputFormat::Auto) {
    failedFormat = formatForPath(path);
  }
  const InputFormat other =
      failedFormat == InputFormat::Mot ? InputFormat::Csv : InputFormat::Mot;
  try {
    FrameReader reader(path, other, motConfRange, limits);
    while (reader.next() != nullptr) {
    }
  } catch (const cli::InputError &) {
    return std::nullopt;
  }
  return other;
}

} // namespace recording
