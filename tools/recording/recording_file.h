// Reading a recording file in either of the formats the tools accept.
#ifndef HWTRACKER_TOOLS_RECORDING_RECORDING_FILE_H
#define HWTRACKER_TOOLS_RECORDING_RECORDING_FILE_H

#include <string>

#include "mot_detections.h"
#include "recording.h"

namespace replay {

enum class InputFormat { Auto, Csv, Mot };

// The input format a path gets when none is given: MOT for ".txt".
InputFormat formatForPath(const std::string &path);

// Reads path as format (Auto: by its name). Throws InputError naming the
// file and line of the first fault.
Recording readRecordingFile(const std::string &path, InputFormat format,
                            const MotConfRange &motConfRange);

} // namespace replay

#endif
