// The command line of hwtracker-video.
#ifndef HWTRACKER_TOOLS_VIDEO_VIDEO_OPTIONS_H
#define HWTRACKER_TOOLS_VIDEO_VIDEO_OPTIONS_H

#include <stdint.h>

#include <string>

#include "command_line.h"
#include "option_table.h"
#include "pipeline.h"

namespace video {

struct VideoOptions {
  std::string input;
  PipelineSettings pipeline;
  std::string videoPath;
  std::string sheetPath;
  int32_t sheetEvery = 15;
  int32_t sheetColumns = 6;
  int32_t sheetTileWidth = 240;
  std::string recordingPath;
  std::string htmlPath; // the page of the run, told from its replay
  std::string resultsPath;
  std::string truthPath;
  int progress = -1; // -1: on a terminal only
  bool summary = true;
  bool help = false;
  bool version = false;
  bool verbose = false;         // OpenCV's own log too
  bool allowShortInput = false; // a truncated input is a partial result
};

// A bad command line: the one every tool reports, exit status 2.
using UsageError = cli::UsageError;

// Throws UsageError naming the option at fault; fills in the default
// cascade files.
VideoOptions parseVideoOptions(int argc, char **argv);

// The --help text, written by the option table.
std::string videoUsage();
// The table itself, for tests that compare the tools' spellings.
cli::OptionTable videoOptionTable();

} // namespace video

#endif
