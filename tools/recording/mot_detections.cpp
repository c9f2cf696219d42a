/*
 * Converts between box lines (left, top, width, height, score) and faces with a centre, one size
 * and a confidence of 0..9. FrameReader calls parseMotLine line by line and groups the results;
 * the write functions go the other way and need the same MotConfRange to get the confidences back.
 * Since the extent of a box is reduced to one size, an oblong box is written back as a square of
 * about the same area.
 */
#include "mot_detections.h"

#include <cmath>
#include <vector>

#include "frame_reader.h"
#include "input_error.h"

namespace recording {

// For a range of 0 to 1, 0.5 gives 4.5 and rounds away from zero to 5, while 1.2 gives 11 and is
// cut to 9. The limits are compared as doubles, since casting one that does not fit an int32_t is
// undefined.
int32_t motConfToDetector(double conf, const MotConfRange &range) {
  const double span = range.high - range.low;
  const double scaled = std::round((conf - range.low) / span * 9.0);
  if (!(scaled > 0.0)) { // NaN included
    return 0;
  }
  return scaled >= 9.0 ? 9 : static_cast<int32_t>(scaled);
}

namespace {

// The fields parseMotLine reads; those after the seventh are ignored. The field readers below must
// not get a higher index.
constexpr const char *kBoxFieldNames[] = {"frame", "id",     "left", "top",
                                          "width", "height", "conf"};

double numberField(const LineReader &reader,
                   const std::vector<std::string_view> &fields, size_t index) {
  double value = 0.0;
  const std::string problem = parseFiniteDouble(fields[index], &value);
  if (!problem.empty()) {
    reader.fail("field " + std::to_string(index + 1) + " (" +
                kBoxFieldNames[index] + "): " + problem);
  }
  return value;
}

int32_t integerField(const LineReader &reader,
                     const std::vector<std::string_view> &fields,
                     size_t index) {
  int32_t value = 0;
  const std::string problem = parseInt32(fields[index], &value);
  if (!problem.empty()) {
    reader.fail("field " + std::to_string(index + 1) + " (" +
                kBoxFieldNames[index] + "): " + problem);
  }
  return value;
}

int32_t roundedToInt32(const LineReader &reader, double value,
                       const char *what) {
  const double rounded = std::round(value);
  // Put this way round so that NaN fails too. It also catches a product of width and height that
  // has become infinite, before the cast.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    reader.fail(std::string("the box's ") + what + " does not fit in 32 bits");
  }
  return static_cast<int32_t>(rounded);
}

} // namespace

bool parseMotLine(const LineReader &reader, const FrameOrder &order,
                  std::string_view line, const MotConfRange &range,
                  RecordLine *out) {
  if (isBlankOrComment(line)) {
    return false;
  }
  const std::vector<std::string_view> fields = splitFields(line);
  if (isHeaderField(fields[0])) {
    return false;
  }
  if (fields.size() < 7) {
    reader.fail("a detection line has at least 7 fields "
                "(frame,id,left,top,width,height,conf), this one has " +
                std::to_string(fields.size()));
  }
  const int32_t number = integerField(reader, fields, 0);
  const std::string frameProblem = order.problem(number);
  if (!frameProblem.empty()) {
    reader.fail(frameProblem);
  }
  const int32_t id = integerField(reader, fields, 1);
  const double left = numberField(reader, fields, 2);
  const double top = numberField(reader, fields, 3);
  const double width = numberField(reader, fields, 4);
  const double height = numberField(reader, fields, 5);
  const double conf = numberField(reader, fields, 6);
  if (!(width > 0.0 && height > 0.0)) {
    reader.fail("the box's width and height must be above 0");
  }
  RecordLine parsed;
  parsed.kind = RecordLine::Hardware;
  parsed.frame = number;
  parsed.score = conf;
  // Just noted for the count, as motConfToDetector does the cutting. The score kept above stays on
  // the file's own scale, on which the minimum score is given.
  parsed.clamped = conf < range.low || conf > range.high;
  parsed.numberedInFrame = id < 0;
  RecordedFace &recorded = parsed.face;
  recorded.line = reader.lineNumber();
  recorded.face.FaceID = id;
  recorded.face.Conf = motConfToDetector(conf, range);
  // Left 100, top 50, width 40 and height 90 give size 60 and centre 120, 95.
  recorded.face.Size =
      roundedToInt32(reader, std::sqrt(width * height), "size");
  recorded.face.CenterX = roundedToInt32(reader, left + width / 2.0, "centre");
  recorded.face.CenterY = roundedToInt32(reader, top + height / 2.0, "centre");
  *out = parsed;
  return true;
}

Recording readMotDetections(const std::string &path,
                            const MotConfRange &range) {
  return readRecordingFile(path, InputFormat::Mot, range);
}

// Size 41 around centre 100 gives left 79.5, so one decimal is enough, and reading adds the half
// back. With a range of 0 to 1, Conf 5 is written as 0.555556, which reads as 5 again. A frame
// without hardware faces leaves no line.
void writeMotDetectionsFrame(const RecordedFrame &frame,
                             const MotConfRange &range, std::FILE *out) {
  for (const RecordedFace &recorded : frame.hardware) {
    const HWTInputFace &f = recorded.face;
    const double half = f.Size / 2.0;
    const double conf = range.low + (range.high - range.low) * (f.Conf / 9.0);
    std::fprintf(out, "%d,%d,%.1f,%.1f,%d,%d,%.6f,-1,-1,-1\n", frame.number,
                 f.FaceID, f.CenterX - half, f.CenterY - half, f.Size, f.Size,
                 conf);
  }
}

void writeMotDetections(const Recording &recording, const MotConfRange &range,
                        std::FILE *out) {
  for (const RecordedFrame &frame : recording.frames) {
    writeMotDetectionsFrame(frame, range, out);
  }
}

} // namespace recording
