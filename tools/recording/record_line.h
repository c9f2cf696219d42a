// One line of a recording file, parsed: what the format readers hand the
// frame reader, which puts lines together into frames.
#ifndef HWTRACKER_TOOLS_RECORDING_RECORD_LINE_H
#define HWTRACKER_TOOLS_RECORDING_RECORD_LINE_H

#include <stdint.h>

#include "recording.h"

namespace recording {

struct RecordLine {
  enum Kind { Hardware, Supplementary, Held, Orientation, Reset, Mark };
  Kind kind = Mark;
  int32_t frame = 0;
  RecordedFace face;       // Hardware, Supplementary and Held
  int32_t orientation = 0; // Orientation
  // A hardware box's score on the file's own scale (the detector's 0..9,
  // or a MOT box's conf), and whether it lay outside the range mapped
  // onto 0..9.
  double score = 0.0;
  bool clamped = false;
  // A MOT box without an id of its own: it takes its position among the
  // frame's boxes.
  bool numberedInFrame = false;
};

// A header line: its first field starts with "frame" (any case), as in
// "frame,source,..." or "frames,id,...".
bool isHeaderField(std::string_view first);

} // namespace recording

#endif
