// The page of a recording made in this process (the video tool's live
// run): the recording replayed with the trace on, which repeats the run,
// and written as the replay tool's --html writes it.
#ifndef HWTRACKER_TOOLS_TRACE_RECORDING_PAGE_H
#define HWTRACKER_TOOLS_TRACE_RECORDING_PAGE_H

#include <cstdio>

#include "recording.h"

namespace tracelog {

// Applies the recording's tracker settings as a replay would, and writes
// the page to out (the caller's output file, committed with its others).
void writeRecordingPage(const recording::Recording &recording, std::FILE *out);

} // namespace tracelog

#endif
