// hwtracker-trace explain: a recording replayed with the trace on, and
// the tracker's decisions for one track or one frame told from it.
#ifndef HWTRACKER_TOOLS_TRACE_EXPLAIN_COMMAND_H
#define HWTRACKER_TOOLS_TRACE_EXPLAIN_COMMAND_H

#include "explain.h"
#include "replay_options.h"

namespace tracelog {

// argv[0] is the command's name. Returns the exit status; throws
// InputError for bad data.
int runExplainCommand(const char *program, int argc, char **argv);

} // namespace tracelog

#endif
