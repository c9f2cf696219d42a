// The tracker's results of every frame, as CSV, JSON Lines or MOTChallenge
// tracking results.
#ifndef HWTRACKER_TOOLS_RECORDING_RESULT_WRITERS_H
#define HWTRACKER_TOOLS_RECORDING_RESULT_WRITERS_H

#include <stdint.h>

#include <cstdio>
#include <memory>

#include "hwtracker.h"
#include "replayed_frame.h"

namespace recording {

enum class ResultFormat { Csv, JsonLines, Mot, None };

// Bit (1 << Status) set for each track status written to MOT results.
constexpr uint32_t statusBit(int32_t status) { return 1u << status; }
constexpr uint32_t kDefaultMotStatuses = statusBit(HWT_STATUS_CONSIST) |
                                         statusBit(HWT_STATUS_LOST_HW) |
                                         statusBit(HWT_STATUS_LOST_SW);

constexpr int kResultFieldCount = 19;

// The nineteen fields of a result, by name and value, in record order.
extern const char *const kResultFieldNames[kResultFieldCount];
void resultFields(const HWTTrackResult &result,
                  int32_t values[kResultFieldCount]);

// Header "frame,index,nDtFaceID,...,DetType", then one line per result.
class CsvResultWriter : public FrameObserver {
public:
  explicit CsvResultWriter(std::FILE *out);
  void onFrame(const ReplayedFrame &frame) override;

private:
  std::FILE *out_;
};

// One object per frame, frames without results included:
// {"frame":7,"results":[{"nDtFaceID":0,...,"DetType":2}]}
class JsonLinesResultWriter : public FrameObserver {
public:
  explicit JsonLinesResultWriter(std::FILE *out) : out_(out) {}
  void onFrame(const ReplayedFrame &frame) override;

private:
  std::FILE *out_;
};

// "frame,TrackID,left,top,width,height,Conf,-1,-1,-1" for the results with
// a track identifier and one of the chosen statuses; the box is the square
// of side Size around the centre.
class MotResultWriter : public FrameObserver {
public:
  MotResultWriter(std::FILE *out, uint32_t statuses)
      : out_(out), statuses_(statuses) {}
  void onFrame(const ReplayedFrame &frame) override;

private:
  std::FILE *out_;
  uint32_t statuses_;
};

// The square a result is written as in MOT results; false for a result
// without a track identifier, of a status not chosen, or without a place.
struct ResultSquare {
  double left = 0.0;
  double top = 0.0;
  int32_t side = 0;
};
bool motResultSquare(const HWTTrackResult &result, uint32_t statuses,
                     ResultSquare *out);

// Null for ResultFormat::None.
std::unique_ptr<FrameObserver>
makeResultWriter(ResultFormat format, std::FILE *out, uint32_t motStatuses);

} // namespace recording

#endif
