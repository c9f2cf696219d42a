// hwtracker-replay: runs a recording of face detections through the tracker
// frame by frame, as a camera stack would, and writes what it tracked.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_recording.h"
#include "frame_reader.h"
#include "hwtracker.h"
#include "input_error.h"
#include "metrics.h"
#include "mot_detections.h"
#include "output_check.h"
#include "output_file.h"
#include "replay_options.h"
#include "replay_session.h"
#include "replay_summary.h"
#include "result_boxes.h"
#include "result_writers.h"
#include "scene_generator.h"
#include "settings_line.h"
#include "stability_boxes.h"
#include "stability_figures.h"
#include "svg_writer.h"

namespace {

constexpr const char *kProgram = "hwtracker-replay";

// Writes the scene as it is generated, frame by frame: however many
// frames, it is never held whole.
void generate(const replay::ReplayOptions &options) {
  replay::SceneSettings settings;
  settings.seed = options.seed;
  settings.frames = options.generateFrames;

  class SceneWriter : public replay::SceneSink {
  public:
    explicit SceneWriter(const replay::ReplayOptions &options)
        : mot_(replay::formatForPath(options.generatePath) ==
               replay::InputFormat::Mot),
          recording_(options.generatePath) {
      if (!mot_) {
        csv_ = std::make_unique<replay::CsvRecordingStream>(
            recording_.stream(), std::string(), false, 1);
      }
      if (!options.groundTruthPath.empty()) {
        truth_ = std::make_unique<replay::OutputFile>(options.groundTruthPath);
      }
    }
    void onFrame(const replay::RecordedFrame &frame,
                 const std::vector<replay::TruthBox> &truth) override {
      if (mot_) {
        replay::writeMotDetectionsFrame(frame, replay::MotConfRange{},
                                        recording_.stream());
      } else {
        csv_->frame(frame);
      }
      if (truth_) {
        replay::writeMotGroundTruth(truth, truth_->stream());
      }
      lastFrame_ = frame.number;
    }
    void commit() {
      if (csv_) {
        csv_->finish(lastFrame_);
      }
      replay::commitTogether({&recording_, truth_.get()});
    }

  private:
    bool mot_;
    replay::OutputFile recording_;
    std::unique_ptr<replay::CsvRecordingStream> csv_;
    std::unique_ptr<replay::OutputFile> truth_;
    int32_t lastFrame_ = 0;
  } writer(options);
  replay::generateScene(settings, writer);
  writer.commit();
}

bool isRegularFile(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Scores outside the range were clamped onto 0..9: a user whose detector
// scores on another scale must hear of it, with the range seen.
void warnOfClampedScores(const replay::ReplayOptions &options,
                         const replay::FrameReader &reader) {
  const replay::ReadCounts &counts = reader.counts();
  if (reader.format() != replay::InputFormat::Mot || counts.clamped == 0) {
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "%lld of %lld box scores lie outside --mot-conf-range=%g,%g "
                "(scores seen %g to %g) and were clamped onto the "
                "detector's 0..9",
                static_cast<long long>(counts.clamped),
                static_cast<long long>(counts.boxes), options.motConfRange.low,
                options.motConfRange.high, counts.lowestScore,
                counts.highestScore);
  std::string warning =
      std::string(kProgram) + ": warning: " + reader.name() + ": " + text;
  if (counts.lowestScore < counts.highestScore) {
    std::snprintf(text, sizeof text, "; --mot-conf-range=%g,%g spans them",
                  counts.lowestScore, counts.highestScore);
    warning += text;
  }
  std::fprintf(stderr, "%s\n", warning.c_str());
}

// The run that made a recording of the tool's own CSV may have left its
// tracker settings in it. A pipe is read only once, by the replay itself,
// so only a file can give them.
void applyRecordedSettings(int argc, char **argv,
                           replay::ReplayOptions *options) {
  const replay::InputFormat format =
      options->inputFormat == replay::InputFormat::Auto
          ? replay::formatForPath(options->recordingPath)
          : options->inputFormat;
  if (!options->recordedSettings || format != replay::InputFormat::Csv ||
      !isRegularFile(options->recordingPath)) {
    return;
  }
  const std::optional<replay::SettingsLine> line =
      replay::readSettingsLine(options->recordingPath);
  if (line) {
    replay::applySettingsLine(*line, argc, argv, options);
  }
}

void replayRecording(const replay::ReplayOptions &options) {
  if (options.summary && !replay::settingsNote(options).empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram,
                 replay::settingsNote(options).c_str());
  }
  const replay::ReadLimits limits = replay::readLimitsFrom(options);
  // The truth is read first: a bad one stops the run before any output.
  metrics::BoxFile truth;
  if (!options.truthPath.empty()) {
    truth = metrics::readTruthFile(options.truthPath);
  }
  replay::ReplaySession session(replay::settingsFrom(options));

  // A file is read twice, first to check all of it, so that bad input
  // leaves no output, not even on standard output; a pipe is read once
  // and checked as it goes.
  const bool checkFirst = isRegularFile(options.recordingPath);
  if (checkFirst) {
    replay::FrameReader check(options.recordingPath, options.inputFormat,
                              options.motConfRange, limits);
    while (check.next() != nullptr) {
    }
    warnOfClampedScores(options, check);
  }
  replay::FrameReader reader(options.recordingPath, options.inputFormat,
                             options.motConfRange, limits);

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
  std::unique_ptr<replay::OutputFile> jsonFile;
  if (!options.metricsJsonPath.empty()) {
    jsonFile = std::make_unique<replay::OutputFile>(options.metricsJsonPath);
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
  replay::ResultBoxes boxes(options.motStatuses);
  if (!options.truthPath.empty()) {
    observers.push_back(&boxes);
  }
  replay::StabilityBoxes stabilityBoxes(options.motStatuses);
  if (options.stability) {
    observers.push_back(&stabilityBoxes);
  }

  session.run(reader, observers);
  if (!checkFirst) {
    warnOfClampedScores(options, reader);
  }

  std::string table;
  std::string json;
  if (!options.truthPath.empty()) {
    const metrics::Sequence sequence = metrics::prepareSequence(
        reader.name(), truth, boxes.file(), 0, options.scoreOptions);
    for (const std::string &warning :
         metrics::truthWarnings(truth, boxes.file())) {
      std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
    }
    const std::vector<metrics::SequenceScore> scores = {
        metrics::scoreSequence(sequence)};
    table = metrics::formatTable(scores, nullptr);
    json = metrics::formatJson(scores, nullptr, options.scoreOptions);
  }
  if (options.stability) {
    const metrics::StabilityFigures figures = stabilityBoxes.figures();
    std::optional<metrics::TruthFigures> againstTruth;
    if (!options.truthPath.empty()) {
      againstTruth =
          metrics::againstTruth(stabilityBoxes.raw(), stabilityBoxes.tracked(),
                                metrics::truthBoxes(truth));
    }
    table += table.empty() ? "" : "\n";
    table += metrics::formatStability(figures,
                                      againstTruth ? &*againstTruth : nullptr);
    // One more key in the object of the figures, or an object of its own.
    const std::string entry =
        "  \"stability\": " +
        metrics::formatStabilityJson(figures,
                                     againstTruth ? &*againstTruth : nullptr) +
        "\n}\n";
    json = json.empty() ? "{\n" + entry
                        : json.substr(0, json.size() - 3) + ",\n" + entry;
  }
  if (jsonFile) {
    std::fputs(json.c_str(), jsonFile->stream());
  }

  if (svgFile) {
    plot.write(svgFile->stream(), reader.name());
  }
  replay::commitTogether({svgFile.get(), jsonFile.get(), resultsFile.get()});
  if (!resultsFile && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    throw replay::InputError("cannot write the results to standard output");
  }
  if (options.summary) {
    std::fprintf(
        stderr, "%s\n",
        summary.line(session.trackerSeconds(), &reader.counts()).c_str());
  }
  // The figures go to standard output unless the results do.
  if (!table.empty()) {
    const bool resultsOnStdout =
        !resultsFile && options.resultFormat != replay::ResultFormat::None;
    std::FILE *out = resultsOnStdout ? stderr : stdout;
    std::fputs(table.c_str(), out);
    if (std::fflush(out) != 0 || std::ferror(out)) {
      throw replay::InputError("cannot write the figures");
    }
  }
}

// After a recording failed to read: the option that reads it, if the
// other format does.
void hintOtherFormat(const replay::ReplayOptions &options) {
  if (options.recordingPath.empty()) {
    return;
  }
  const std::optional<replay::InputFormat> other = replay::otherFormatReading(
      options.recordingPath, options.inputFormat, options.motConfRange,
      replay::readLimitsFrom(options));
  if (other) {
    std::fprintf(stderr,
                 "%s: %s reads as %s; --input-format=%s reads it that way\n",
                 kProgram, options.recordingPath.c_str(),
                 *other == replay::InputFormat::Mot
                     ? "MOTChallenge detections"
                     : "a recording in the tool's own CSV",
                 replay::formatOption(*other));
  }
}

// Before anything is read or written: no output may be an input or
// another output.
void checkPaths(const replay::ReplayOptions &options) {
  if (!options.generatePath.empty()) {
    cli::checkOutputPaths({}, {{"--generate", options.generatePath},
                               {"--write-truth", options.groundTruthPath}});
    return;
  }
  const bool resultsToFile = options.resultFormat != replay::ResultFormat::None;
  cli::checkOutputPaths(
      {{"the recording", options.recordingPath},
       {"--truth", options.truthPath}},
      {{"--output", resultsToFile ? options.outputPath : std::string()},
       {"--svg", options.svgPath},
       {"--metrics-json", options.metricsJsonPath}});
}

} // namespace

int main(int argc, char **argv) {
  replay::ReplayOptions options;
  try {
    options = replay::parseReplayOptions(argc, argv);
    checkPaths(options);
  } catch (const replay::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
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
      applyRecordedSettings(argc, argv, &options);
      replayRecording(options);
    }
  } catch (const replay::InputError &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    if (options.generatePath.empty()) {
      hintOtherFormat(options);
    }
    return 1;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
