// MOTChallenge detection files (det.txt): one box per line,
//   frame,id,left,top,width,height,conf[,x,y,z]
// replayed as hardware faces on centred squares.
#ifndef HWTRACKER_TOOLS_RECORDING_MOT_DETECTIONS_H
#define HWTRACKER_TOOLS_RECORDING_MOT_DETECTIONS_H

#include <stdint.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "record_line.h"
#include "recording.h"
#include "text_fields.h"

namespace recording {

// The box confidence range that maps linearly onto the detector's 0..9.
struct MotConfRange {
  double low = 0.0;
  double high = 1.0;
};

// round((conf - low) / (high - low) x 9), clamped to 0..9.
int32_t motConfToDetector(double conf, const MotConfRange &range);

// Each box becomes a face centred on the box centre (rounded), with side
// round(sqrt(width x height)), Pose and Angle 0. FaceID is the box id when
// it is 0 or more, else the box's position among its frame's boxes (set by
// the frame reader). False for a line that carries nothing; throws
// InputError naming the reader's file and line for a bad one.
bool parseMotLine(const LineReader &reader, const FrameOrder &order,
                  std::string_view line, const MotConfRange &range,
                  RecordLine *out);

// The whole file in memory. Throws InputError naming the file and line of
// the first fault.
Recording readMotDetections(const std::string &path, const MotConfRange &range);

// Writes the hardware faces as boxes (square, centred as recorded, the
// confidence at the point of the range that reads back to the same 0..9).
void writeMotDetections(const Recording &recording, const MotConfRange &range,
                        std::FILE *out);
// The same for one frame, for a recording written as it comes.
void writeMotDetectionsFrame(const RecordedFrame &frame,
                             const MotConfRange &range, std::FILE *out);

} // namespace recording

#endif
