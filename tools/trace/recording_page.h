// The page of a recording made in this process (the video tool's live
// run): the recording replayed with the trace on, which repeats the run,
// and written as the replay tool's --html writes it.
#ifndef HWTRACKER_TOOLS_TRACE_RECORDING_PAGE_H
#define HWTRACKER_TOOLS_TRACE_RECORDING_PAGE_H

#include <string>

#include "recording.h"

namespace tracelog {

// Applies the recording's tracker settings as a replay would. Throws
// InputError for a file that cannot be written.
void writeRecordingPage(const replay::Recording &recording,
                        const std::string &htmlPath);

} // namespace tracelog

#endif
