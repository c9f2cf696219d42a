// The command line of hwtracker-video.
#ifndef HWTRACKER_TOOLS_VIDEO_VIDEO_OPTIONS_H
#define HWTRACKER_TOOLS_VIDEO_VIDEO_OPTIONS_H

#include <stdint.h>

#include <string>

#include "input_error.h"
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

class UsageError : public replay::InputError {
public:
  using replay::InputError::InputError;
};

// Throws UsageError naming the option at fault; fills in the default
// cascade files.
VideoOptions parseVideoOptions(int argc, char **argv);

std::string videoUsage();

} // namespace video

#endif
