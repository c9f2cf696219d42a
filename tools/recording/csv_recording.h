// The replay tool's own recording format: comma-separated lines, one per
// detection or event, in frame order.
//
//   frame,hw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY[,FilterConf]
//   frame,sw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY
//   frame,held,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY,FilterConf
//   frame,orientation,Degrees
//   frame,reset
//   frame,frame
//
// A held line is the filter's answer for a held face (a track's last face
// re-checked because no detection continued it), Conf on the tracker's
// scale; recordings written before it existed simply have none.
//
// Lines starting with '#', blank lines and a header line whose first field
// starts with "frame" are skipped.
#ifndef HWTRACKER_TOOLS_RECORDING_CSV_RECORDING_H
#define HWTRACKER_TOOLS_RECORDING_CSV_RECORDING_H

#include <cstdio>
#include <string>
#include <string_view>

#include "record_line.h"
#include "recording.h"
#include "text_fields.h"

namespace recording {

// Parses one line; false for a line that carries nothing. Throws
// InputError naming the reader's file and line for a bad one.
bool parseCsvLine(const LineReader &reader, const FrameOrder &order,
                  std::string_view line, RecordLine *out);

// The whole file in memory. Throws InputError naming the file and line of
// the first fault.
Recording readCsvRecording(const std::string &path);

void writeCsvRecording(const Recording &recording, std::FILE *out);

// The same text written frame by frame, for a recording too long to hold
// in memory: the header on construction, then each frame in order, then
// finish with the recording's last frame (not called for a recording of no
// frame at all).
class CsvRecordingStream {
public:
  CsvRecordingStream(std::FILE *out, const std::string &trackerSettings,
                     bool hasHeldRechecks, int32_t firstFrame);
  void frame(const RecordedFrame &frame);
  void finish(int32_t lastFrame);

private:
  std::FILE *out_;
  int32_t firstFrame_;
  bool firstWritten_ = false;
  int32_t lastWritten_ = 0;
};

} // namespace recording

#endif
