// hwtracker-replay: runs a recording of face detections through the tracker
// frame by frame, as a camera stack would, and writes what it tracked.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "csv_recording.h"
#include "hwtracker.h"
#include "input_error.h"
#include "mot_detections.h"
#include "output_file.h"
#include "recording_file.h"
#include "replay_options.h"
#include "replay_session.h"
#include "replay_summary.h"
#include "result_writers.h"
#include "scene_generator.h"
#include "svg_writer.h"

namespace {

constexpr const char *kProgram = "hwtracker-replay";

void generate(const replay::ReplayOptions &options) {
  replay::SceneSettings settings;
  settings.seed = options.seed;
  settings.frames = options.generateFrames;
  const replay::Scene scene = replay::generateScene(settings);

  replay::OutputFile recording(options.generatePath);
  if (replay::formatForPath(options.generatePath) == replay::InputFormat::Mot) {
    replay::writeMotDetections(scene.recording, replay::MotConfRange{},
                               recording.stream());
  } else {
    replay::writeCsvRecording(scene.recording, recording.stream());
  }
  std::unique_ptr<replay::OutputFile> truth;
  if (!options.groundTruthPath.empty()) {
    truth = std::make_unique<replay::OutputFile>(options.groundTruthPath);
    replay::writeMotGroundTruth(scene.truth, truth->stream());
  }
  recording.commit();
  if (truth) {
    truth->commit();
  }
}

void replayRecording(const replay::ReplayOptions &options) {
  const replay::Recording recording = replay::readRecordingFile(
      options.recordingPath, options.inputFormat, options.motConfRange);
  replay::ReplaySession session(replay::settingsFrom(options));
  session.check(recording);

  // Output files are created only once the input is known to be good.
  std::unique_ptr<replay::OutputFile> resultsFile;
  std::FILE *resultsStream = stdout;
  if (!options.outputPath.empty() &&
      options.resultFormat != replay::ResultFormat::None) {
    resultsFile = std::make_unique<replay::OutputFile>(options.outputPath);
    resultsStream = resultsFile->stream();
  }
  std::unique_ptr<replay::OutputFile> svgFile;
  if (!options.svgPath.empty()) {
    svgFile = std::make_unique<replay::OutputFile>(options.svgPath);
  }

  std::vector<replay::FrameObserver *> observers;
  const std::unique_ptr<replay::FrameObserver> writer =
      replay::makeResultWriter(options.resultFormat, resultsStream,
                               options.motStatuses);
  if (writer) {
    observers.push_back(writer.get());
  }
  replay::SvgTrackPlot plot(options.svgFirstFrame, options.svgLastFrame);
  if (svgFile) {
    observers.push_back(&plot);
  }
  replay::ReplaySummary summary;
  observers.push_back(&summary);

  session.run(recording, observers);

  if (svgFile) {
    plot.write(svgFile->stream(), recording.name);
    svgFile->commit();
  }
  if (resultsFile) {
    resultsFile->commit();
  } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw replay::InputError("cannot write the results to standard output");
  }
  if (options.summary) {
    std::fprintf(stderr, "%s\n",
                 summary.line(session.trackerSeconds()).c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  replay::ReplayOptions options;
  try {
    options = replay::parseReplayOptions(argc, argv);
  } catch (const replay::UsageError &error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 kProgram, error.what(), kProgram);
    return 2;
  }
  if (options.help) {
    std::fputs(replay::replayUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s, hwtracker %s\n", kProgram, HWT_VERSION);
    return 0;
  }
  try {
    if (!options.generatePath.empty()) {
      generate(options);
    } else {
      replayRecording(options);
    }
  } catch (const replay::InputError &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
