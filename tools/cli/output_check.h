// Outputs that would overwrite what the run reads, or each other: every
// tool checks its paths before it writes a byte, so that a slip on the
// command line never costs the user an input file.
#ifndef HWTRACKER_TOOLS_CLI_OUTPUT_CHECK_H
#define HWTRACKER_TOOLS_CLI_OUTPUT_CHECK_H

#include <string>
#include <vector>

namespace cli {

// A file the run reads or writes, and how the user named it: "--svg", "the
// recording".
struct RunPath {
  std::string role;
  std::string path;
};

// Throws UsageError naming both paths when an output is the same file as
// an input, or as another output. Files are compared by device and inode
// after following symbolic links; an output that does not exist yet is
// compared by its resolved directory and name, so that "out.csv" and
// "./dir/../out.csv" are one. Empty paths (an output not asked for) and
// devices or pipes (/dev/null, /dev/stdout) are left alone.
void checkOutputPaths(const std::vector<RunPath> &inputs,
                      const std::vector<RunPath> &outputs);

} // namespace cli

#endif
