/*
 * Turns each replayed frame into text on a stream that the caller supplies and the writers here
 * never close. The CSV and JSON writers take names from kResultFieldNames and values from
 * resultFields, matched by index; the MOT writer instead asks motResultSquare which results have a
 * box to write. makeResultWriter chooses among them.
 */
#include "result_writers.h"

namespace recording {

// Index i here names values[i] of resultFields, so both lists must change together. A list shorter
// than kResultFieldCount still compiles and leaves null names at the end.
const char *const kResultFieldNames[kResultFieldCount] = {
    "nDtFaceID",     "nDstID_HW",   "nDstID_IM",   "TrackID", "nDtConf",
    "nVerifiedConf", "nConf_SW_FP", "nConf_SW_IM", "Conf",    "Status",
    "Hold",          "Continue",    "History",     "Pose",    "Angle",
    "Size",          "CenterX",     "CenterY",     "DetType"};

void resultFields(const HWTTrackResult &r, int32_t values[kResultFieldCount]) {
  const int32_t ordered[kResultFieldCount] = {
      r.nDtFaceID,     r.nDstID_HW,   r.nDstID_IM,   r.TrackID, r.nDtConf,
      r.nVerifiedConf, r.nConf_SW_FP, r.nConf_SW_IM, r.Conf,    r.Status,
      r.Hold,          r.Continue,    r.History,     r.Pose,    r.Angle,
      r.Size,          r.CenterX,     r.CenterY,     r.DetType};
  for (int i = 0; i < kResultFieldCount; ++i) {
    values[i] = ordered[i];
  }
}

// The header goes out on construction, so a run without results still has it.
CsvResultWriter::CsvResultWriter(std::FILE *out) : out_(out) {
  std::fputs("frame,index", out_);
  for (const char *name : kResultFieldNames) {
    std::fprintf(out_, ",%s", name);
  }
  std::fputc('\n', out_);
}

void CsvResultWriter::onFrame(const ReplayedFrame &frame) {
  int32_t values[kResultFieldCount];
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    resultFields(frame.results[i], values);
    std::fprintf(out_, "%d,%d", frame.number, i);
    for (int32_t value : values) {
      std::fprintf(out_, ",%d", value);
    }
    std::fputc('\n', out_);
  }
}

void JsonLinesResultWriter::onFrame(const ReplayedFrame &frame) {
  int32_t values[kResultFieldCount];
  std::fprintf(out_, "{\"frame\":%d,\"results\":[", frame.number);
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    resultFields(frame.results[i], values);
    std::fputs(i == 0 ? "{" : ",{", out_);
    for (int f = 0; f < kResultFieldCount; ++f) {
      std::fprintf(out_, "%s\"%s\":%d", f == 0 ? "" : ",", kResultFieldNames[f],
                   values[f]);
    }
    std::fputc('}', out_);
  }
  std::fputs("]}\n", out_);
}

bool motResultSquare(const HWTTrackResult &r, uint32_t statuses,
                     ResultSquare *out) {
  // The range test must come before statusBit: shifting a 32-bit value by a negative amount or by
  // 32 or more is undefined.
  const bool chosen =
      r.Status >= 0 && r.Status < 32 && (statuses & statusBit(r.Status)) != 0;
  const bool placed = r.Size != HWT_INVALID_VALUE &&
                      r.CenterX != HWT_INVALID_VALUE &&
                      r.CenterY != HWT_INVALID_VALUE;
  if (r.TrackID <= 0 || !chosen || !placed) {
    return false;
  }
  // Halving as a double keeps odd sizes centred: Size 101 around CenterX 640 gives left 589.5,
  // which the one decimal in the output holds exactly.
  const double half = r.Size / 2.0;
  out->left = r.CenterX - half;
  out->top = r.CenterY - half;
  out->side = r.Size;
  return true;
}

void MotResultWriter::onFrame(const ReplayedFrame &frame) {
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    ResultSquare square;
    if (!motResultSquare(r, statuses_, &square)) {
      continue;
    }
    // An invalid Conf is written as -1; unlike an invalid place, it does not drop the result.
    const int32_t conf = r.Conf == HWT_INVALID_VALUE ? -1 : r.Conf;
    std::fprintf(out_, "%d,%d,%.1f,%.1f,%d,%d,%d,-1,-1,-1\n", frame.number,
                 r.TrackID, square.left, square.top, square.side, square.side,
                 conf);
  }
}

std::unique_ptr<FrameObserver>
makeResultWriter(ResultFormat format, std::FILE *out, uint32_t motStatuses) {
  switch (format) {
  case ResultFormat::Csv:
    return std::make_unique<CsvResultWriter>(out);
  case ResultFormat::JsonLines:
    return std::make_unique<JsonLinesResultWriter>(out);
  case ResultFormat::Mot:
    return std::make_unique<MotResultWriter>(out, motStatuses);
  case ResultFormat::None:
    break;
  }
  // Reached for None; callers must test for null before calling onFrame.
  return nullptr;
}

} // namespace recording
