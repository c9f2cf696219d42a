/*
 * Turns comma-separated lines into RecordLine values and writes recordings back as the same text.
 * FrameReader hands parseCsvLine one line at a time, with the frame order so far, and groups the
 * results into frames; readCsvRecording runs that over a whole file. Writing goes through
 * CsvRecordingStream: the constructor writes the header, frame() must get the frames in order, and
 * finish() closes the span. The stream remembers what it wrote first and last, so that empty
 * frames at either end survive while those in between are left out.
 */
#include "csv_recording.h"

#include <string_view>

#include "frame_reader.h"
#include "input_error.h"
#include "settings_line.h"

namespace recording {

namespace {

constexpr const char *kFaceFieldNames[] = {
    "FaceID", "Conf", "Pose", "Angle", "Size", "CenterX", "CenterY"};

// The index counts from 0 but the message from 1: index 3 is reported as "field 4 (Conf)". The
// caller must have checked that the field exists.
int32_t intField(const LineReader &reader,
                 const std::vector<std::string_view> &fields, size_t index,
                 const char *name) {
  int32_t value = 0;
  const std::string problem = parseInt32(fields[index], &value);
  if (!problem.empty()) {
    reader.fail("field " + std::to_string(index + 1) + " (" + name +
                "): " + problem);
  }
  return value;
}

void expectFieldCount(const LineReader &reader,
                      const std::vector<std::string_view> &fields,
                      std::string_view source, size_t least, size_t most) {
  if (fields.size() >= least && fields.size() <= most) {
    return;
  }
  const std::string expected =
      least == most ? std::to_string(least)
                    : std::to_string(least) + " or " + std::to_string(most);
  reader.fail("a " + std::string(source) + " line has " + expected +
              " fields, this one has " + std::to_string(fields.size()));
}

// Needs 9 or 10 fields, which expectFieldCount has checked; the frame and the source come first,
// hence the offset of 2. The callers' limits allow a tenth field for hw, demand it for held and
// refuse it for sw.
RecordedFace readFace(const LineReader &reader,
                      const std::vector<std::string_view> &fields) {
  int32_t values[7];
  for (size_t i = 0; i < 7; ++i) {
    values[i] = intField(reader, fields, i + 2, kFaceFieldNames[i]);
  }
  RecordedFace recorded;
  recorded.face = {values[0], values[1], values[2], values[3],
                   values[4], values[5], values[6]};
  recorded.line = reader.lineNumber();
  if (fields.size() == 10) {
    recorded.hasFilterConf = true;
    recorded.filterConf = intField(reader, fields, 9, "FilterConf");
  }
  return recorded;
}

} // namespace

bool parseCsvLine(const LineReader &reader, const FrameOrder &order,
                  std::string_view line, RecordLine *out) {
  if (isBlankOrComment(line)) {
    return false;
  }
  const std::vector<std::string_view> fields = splitFields(line);
  if (isHeaderField(fields[0])) {
    return false;
  }
  if (fields.size() < 2) {
    reader.fail("expected frame,source,... but found no comma");
  }
  const int32_t number = intField(reader, fields, 0, "frame");
  const std::string frameProblem = order.problem(number);
  // The order is just asked here. FrameReader accepts the number after this parser has returned,
  // so a line beyond its stopping frame leaves the order as it was.
  if (!frameProblem.empty()) {
    reader.fail(frameProblem);
  }
  RecordLine parsed;
  parsed.frame = number;
  const std::string_view source = fields[1];
  if (source == "hw") {
    expectFieldCount(reader, fields, source, 9, 10);
    parsed.kind = RecordLine::Hardware;
    parsed.face = readFace(reader, fields);
    // FrameReader needs a score for hardware lines only, for the minimum score and the lowest and
    // highest seen. In this format it is Conf itself.
    parsed.score = parsed.face.face.Conf;
  } else if (source == "sw") {
    expectFieldCount(reader, fields, source, 9, 9);
    parsed.kind = RecordLine::Supplementary;
    parsed.face = readFace(reader, fields);
  } else if (source == "held") {
    expectFieldCount(reader, fields, source, 10, 10);
    parsed.kind = RecordLine::Held;
    parsed.face = readFace(reader, fields);
  } else if (source == "orientation") {
    expectFieldCount(reader, fields, source, 3, 3);
    parsed.kind = RecordLine::Orientation;
    parsed.orientation = intField(reader, fields, 2, "Degrees");
  } else if (source == "reset") {
    expectFieldCount(reader, fields, source, 2, 2);
    parsed.kind = RecordLine::Reset;
  } else if (source == "frame") {
    expectFieldCount(reader, fields, source, 2, 2);
    parsed.kind = RecordLine::Mark;
  } else {
    reader.fail("unknown source " + cli::quotedText(source) +
                " (expected hw, sw, held, orientation, reset or frame)");
  }
  *out = parsed;
  return true;
}

Recording readCsvRecording(const std::string &path) {
  // The score range is a filler, as FrameReader passes it to the MOT parser alone. The default
  // capacity and frame span apply.
  return readRecordingFile(path, InputFormat::Csv, MotConfRange{});
}

static void writeFace(std::FILE *out, int32_t frame, const char *source,
                      const RecordedFace &recorded) {
  const HWTInputFace &f = recorded.face;
  std::fprintf(out, "%d,%s,%d,%d,%d,%d,%d,%d,%d", frame, source, f.FaceID,
               f.Conf, f.Pose, f.Angle, f.Size, f.CenterX, f.CenterY);
  if (recorded.hasFilterConf) {
    std::fprintf(out, ",%d", recorded.filterConf);
  }
  std::fputc('\n', out);
}

CsvRecordingStream::CsvRecordingStream(std::FILE *out,
                                       const std::string &trackerSettings,
                                       bool hasHeldRechecks, int32_t firstFrame)
    : out_(out), firstFrame_(firstFrame) {
  std::fputs("# hwtracker recording\n", out);
  if (!trackerSettings.empty()) {
    std::fprintf(out, "%s %s\n", kTrackerSettingsPrefix,
                 trackerSettings.c_str());
  }
  std::fputs("# frame,hw,FaceID,Conf(0..9),Pose,Angle,Size,CenterX,CenterY"
             "[,FilterConf]\n"
             "# frame,sw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY\n"
             "# frame,orientation,Degrees | frame,reset | frame,frame\n",
             out);
  // Named only where used, so that recordings without held faces are
  // written as they always were.
  if (hasHeldRechecks) {
    std::fputs("# frame,held,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY,"
               "FilterConf\n",
               out);
  }
}

// With firstFrame 1 and the first content in frame 5, the file starts with "1,frame" and goes on
// with frame 5; frames 2 to 4 show just as a gap in the numbers. Within a frame the lines go out
// by kind, and the reader collects them by kind again.
void CsvRecordingStream::frame(const RecordedFrame &frame) {
  // Frames without content need a line only where they bound the recording.
  if (isEmpty(frame)) {
    return;
  }
  if (!firstWritten_ && frame.number != firstFrame_) {
    std::fprintf(out_, "%d,frame\n", firstFrame_);
  }
  firstWritten_ = true;
  lastWritten_ = frame.number;
  if (frame.hasOrientation) {
    std::fprintf(out_, "%d,orientation,%d\n", frame.number, frame.orientation);
  }
  if (frame.resetRequested) {
    std::fprintf(out_, "%d,reset\n", frame.number);
  }
  for (const RecordedFace &face : frame.hardware) {
    writeFace(out_, frame.number, "hw", face);
  }
  for (const RecordedFace &face : frame.supplementary) {
    writeFace(out_, frame.number, "sw", face);
  }
  for (const RecordedFace &face : frame.heldRechecks) {
    writeFace(out_, frame.number, "held", face);
  }
}

// A recording from 3 to 9 without content gets "3,frame" and "9,frame"; one of frame 3 alone gets
// a single line, because lastWritten_ then equals lastFrame.
void CsvRecordingStream::finish(int32_t lastFrame) {
  if (!firstWritten_) {
    std::fprintf(out_, "%d,frame\n", firstFrame_);
    lastWritten_ = firstFrame_;
  }
  if (lastWritten_ != lastFrame) {
    std::fprintf(out_, "%d,frame\n", lastFrame);
  }
}

void writeCsvRecording(const Recording &recording, std::FILE *out) {
  // The header goes out on construction, so the whole recording is searched for held lines
  // beforehand.
  bool held = false;
  for (const RecordedFrame &frame : recording.frames) {
    held = held || !frame.heldRechecks.empty();
  }
  CsvRecordingStream stream(out, recording.trackerSettings, held,
                            recording.firstFrame);
  // Without a frame there is nothing to mark; finish would write firstFrame and so add a frame.
  if (recording.frameCount() == 0) {
    return;
  }
  for (const RecordedFrame &frame : recording.frames) {
    stream.frame(frame);
  }
  stream.finish(recording.lastFrame);
}

} // namespace recording
