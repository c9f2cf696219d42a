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
#if HWTRACKER_REPLAY_HTML
#include "html_page.h"
#include "traced_replay.h"
#endif

namespace {

constexpr const char *kProgram = "hwtracker-replay";

// Writes the scene as it is generated, frame by frame: however many
// frames, it is never held whole.
void generate(const replay::ReplayOptions &options) {
  // Only the seed and the frame count come from the command line; the other scene settings keep
  // their defaults.
  recording::SceneSettings settings;
  settings.seed = options.seed;
  settings.frames = options.generateFrames;

  // Receives each generated frame through onFrame and writes it at once, so memory use does not
  // grow with the scene. The output files are committed only by commit(), which the caller runs
  // after generation has returned; an exception on the way skips it.
  class SceneWriter : public recording::SceneSink {
  public:
    // The path alone picks the format here, since there is no content to look at yet. Members are
    // initialised in the order they are declared, so recording_ is open before csv_ is handed its
    // stream, and csv_ is destroyed before the file it writes to.
    explicit SceneWriter(const replay::ReplayOptions &options)
        : mot_(recording::formatForPath(options.generatePath) ==
               recording::InputFormat::Mot),
          recording_(options.generatePath) {
      if (!mot_) {
        csv_ = std::make_unique<recording::CsvRecordingStream>(
            recording_.stream(), std::string(), false, 1);
      }
      if (!options.groundTruthPath.empty()) {
        truth_ = std::make_unique<cli::OutputFile>(options.groundTruthPath);
      }
    }
    void onFrame(const recording::RecordedFrame &frame,
                 const std::vector<recording::TruthBox> &truth) override {
      // Exactly one of the two writers is in use: csv_ is set only when mot_ is false, so the
      // other branch can use it without a null check.
      if (mot_) {
        recording::writeMotDetectionsFrame(frame, recording::MotConfRange{},
                                           recording_.stream());
      } else {
        csv_->frame(frame);
      }
      if (truth_) {
        recording::writeMotGroundTruth(truth, truth_->stream());
      }
      // Kept because finish() wants the number of the last frame; it stays 0 if no frame arrived.
      lastFrame_ = frame.number;
    }
    // The CSV is finished before the commit because finish() belongs to the stream that is about
    // to be committed. The truth file is passed as null when --write-truth was not given.
    void commit() {
      if (csv_) {
        csv_->finish(lastFrame_);
      }
      cli::commitTogether({&recording_, truth_.get()});
    }

  private:
    bool mot_;
    cli::OutputFile recording_;
    std::unique_ptr<recording::CsvRecordingStream> csv_;
    std::unique_ptr<cli::OutputFile> truth_;
    int32_t lastFrame_ = 0;
  } writer(options);
  recording::generateScene(settings, writer);
  writer.commit();
}

// Since stat follows symbolic links, a link to a regular file counts as one. A path that cannot be
// examined gives false, which sends callers down the read-once route meant for pipes.
bool isRegularFile(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Scores outside the range were clamped onto 0..9: a user whose detector
// scores on another scale must hear of it, with the range seen.
void warnOfClampedScores(const replay::ReplayOptions &options,
                         const recording::FrameReader &reader) {
  // The counts cover only what the reader has read so far, so both callers pass a reader that has
  // already run to its end.
  const recording::ReadCounts &counts = reader.counts();
  if (reader.format() != recording::InputFormat::Mot || counts.clamped == 0) {
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "%lld of %lld box scores lie outside --score-range=%g,%g "
                "(scores seen %g to %g) and were clamped onto the "
                "detector's 0..9",
                static_cast<long long>(counts.clamped),
                static_cast<long long>(counts.boxes), options.motConfRange.low,
                options.motConfRange.high, counts.lowestScore,
                counts.highestScore);
  std::string warning =
      std::string(kProgram) + ": warning: " + reader.name() + ": " + text;
  // A range needs two different ends, so no range is suggested when all scores seen were equal.
  // With scores from 0.2 to 1.7 the warning ends in "; --score-range=0.2,1.7 spans them". Reusing
  // text is fine because warning already holds a copy of the first message.
  if (counts.lowestScore < counts.highestScore) {
    std::snprintf(text, sizeof text, "; --score-range=%g,%g spans them",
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
  // Auto is settled from the path alone, without opening the recording; an explicit --input-format
  // takes precedence over what the path suggests.
  const recording::InputFormat format =
      options->inputFormat == recording::InputFormat::Auto
          ? recording::formatForPath(options->recordingPath)
          : options->inputFormat;
  if (!options->recordedSettings || format != recording::InputFormat::Csv ||
      !isRegularFile(options->recordingPath)) {
    return;
  }
  const std::optional<recording::SettingsLine> line =
      recording::readSettingsLine(options->recordingPath);
  // A recording without a settings line leaves the options as the command line set them.
  if (line) {
    replay::applySettingsLine(*line, argc, argv, options);
  }
}

// The order of the steps carries the guarantees: the truth and, for a file, the whole recording
// are read before an output is opened; the observers collect everything during a single run;
// scoring and drawing follow, as they need the complete result; the output files are committed
// together near the end. An exception before that point leaves them uncommitted.
void replayRecording(const replay::ReplayOptions &options) {
  // This note belongs to the summary, so turning the summary off silences it too. It is also
  // skipped when the recording supplied no settings.
  if (options.summary && !replay::settingsNote(options).empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram,
                 replay::settingsNote(options).c_str());
  }
  const recording::ReadLimits limits = replay::readLimitsFrom(options);
  // The truth is read first: a bad one stops the run before any output.
  metrics::BoxFile truth;
  if (!options.truthPath.empty()) {
    truth = metrics::readTruthNamingSwaps(options.truthPath,
                                          "detections, not truth");
  }
  session::ReplaySettings settings = replay::settingsFrom(options);
#if HWTRACKER_REPLAY_HTML
  // The page is told from the library's own trace of this replay; the
  // lines reach standard error only with --trace.
  std::unique_ptr<tracelog::TracePage> page;
  // Declared after page so that it is destroyed first, because its callback holds a reference to
  // page.
  std::unique_ptr<tracelog::TracedReplay> traced;
  if (!options.htmlPath.empty()) {
    // Must be set before settings is passed to explainSettingsFrom and to the session below. It
    // turns tracing on for --html even without --trace, which here only decides whether the lines
    // are echoed to stderr.
    settings.trace = true;
    page = std::make_unique<tracelog::TracePage>();
    traced = std::make_unique<tracelog::TracedReplay>(
        tracelog::explainSettingsFrom(settings),
        [&page](const recording::ReplayedFrame &frame,
                const tracelog::TracedFrame &trace,
                const std::vector<tracelog::Decision> &decisions) {
          page->add(frame, trace, decisions);
        },
        options.trace ? stderr : nullptr);
  }
#else
  if (!options.htmlPath.empty()) {
    throw cli::InputError("--html needs the host logger, which this build "
                          "lacks");
  }
#endif
  session::ReplaySession session(settings);

  // A file is read twice, first to check all of it, so that bad input
  // leaves no output, not even on standard output; a pipe is read once
  // and checked as it goes.
  const bool checkFirst = isRegularFile(options.recordingPath);
  if (checkFirst) {
    recording::FrameReader check(options.recordingPath, options.inputFormat,
                                 options.motConfRange, limits);
    // The frames are discarded; the loop runs for the checks alone. Bad input throws out of next()
    // here, while no output has been opened yet.
    while (check.next() != nullptr) {
    }
    warnOfClampedScores(options, check);
  }
  // For a file this is a second reader starting again from the top; for a pipe it is the only one.
  recording::FrameReader reader(options.recordingPath, options.inputFormat,
                                options.motConfRange, limits);

  std::unique_ptr<cli::OutputFile> resultsFile;
  // Standard output is the fallback. With --format=none no results file is created even if
  // --output names one, which is why checkPaths leaves that path out.
  std::FILE *resultsStream = stdout;
  if (!options.outputPath.empty() &&
      options.resultFormat != recording::ResultFormat::None) {
    resultsFile = std::make_unique<cli::OutputFile>(options.outputPath);
    resultsStream = resultsFile->stream();
  }
  std::unique_ptr<cli::OutputFile> svgFile;
  if (!options.svgPath.empty()) {
    svgFile = std::make_unique<cli::OutputFile>(options.svgPath);
  }
  std::unique_ptr<cli::OutputFile> htmlFile;
  if (!options.htmlPath.empty()) {
    htmlFile = std::make_unique<cli::OutputFile>(options.htmlPath);
  }
  std::unique_ptr<cli::OutputFile> jsonFile;
  if (!options.metricsJsonPath.empty()) {
    jsonFile = std::make_unique<cli::OutputFile>(options.metricsJsonPath);
  }

  // The list holds plain pointers and owns nothing. Everything added to it is a local of this
  // function and so outlives the run.
  std::vector<recording::FrameObserver *> observers;
  const std::unique_ptr<recording::FrameObserver> writer =
      recording::makeResultWriter(options.resultFormat, resultsStream,
                                  options.motStatuses);
  // There may be no writer, in which case the frames still reach the other observers.
  if (writer) {
    observers.push_back(writer.get());
  }
  replay::SvgTrackPlot plot(options.svgFirstFrame, options.svgLastFrame);
  if (svgFile) {
    observers.push_back(&plot);
  }
  // Observes every run, whether or not the summary line is printed at the end.
  session::ReplaySummary summary;
  observers.push_back(&summary);
#if HWTRACKER_REPLAY_HTML
  if (traced) {
    observers.push_back(traced.get());
  }
#endif
  // Given the same status selection as the result writer and the stability boxes, so a change to
  // --mot-statuses handling has to reach all three.
  session::ResultBoxes boxes(options.motStatuses);
  if (!options.truthPath.empty()) {
    observers.push_back(&boxes);
  }
  session::StabilityBoxes stabilityBoxes(options.motStatuses);
  if (options.stability) {
    observers.push_back(&stabilityBoxes);
  }

  session.run(reader, observers);
  // A pipe had no checking pass, so its counts are complete only now. A file was already warned
  // about above and must not be warned about twice.
  if (!checkFirst) {
    warnOfClampedScores(options, reader);
  }

  // Both stay empty unless --truth or --stability is given, and later steps use that emptiness to
  // tell whether there is anything to print or to extend.
  std::string table;
  std::string json;
  if (!options.truthPath.empty()) {
    // The geometry is resolved against the truth and the tracked boxes, so this has to wait until
    // the run has filled boxes.
    const metrics::ScoreOptions scoreOptions = metrics::chooseGeometry(
        options.geometry.choice, options.geometry.centreFraction, {&truth},
        {&boxes.file()});
    const metrics::Sequence sequence = metrics::prepareSequence(
        reader.name(), truth, boxes.file(), 0, scoreOptions);
    for (const std::string &warning :
         metrics::truthWarnings(truth, boxes.file())) {
      std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
    }
    std::vector<metrics::Event> events;
    // Single events are collected only when a page will show them; the figures alone do not need
    // them.
    const std::vector<metrics::SequenceScore> scores = {
        metrics::scoreSequence(sequence, htmlFile ? &events : nullptr)};
#if HWTRACKER_REPLAY_HTML
    if (page) {
      std::vector<tracelog::PageEvent> marks;
      for (const metrics::Event &e : events) {
        const char kind = e.kind == metrics::EventKind::Switch          ? 's'
                          : e.kind == metrics::EventKind::Miss          ? 'm'
                          : e.kind == metrics::EventKind::FalsePositive ? 'f'
                                                                        : '\0';
        // Event kinds other than the three mapped above get '\0' and are left off the page.
        if (kind != '\0') {
          marks.push_back({e.frame, kind, e.truthId, e.resultId});
        }
      }
      page->setEvents(std::move(marks));
    }
#endif
    table = metrics::geometryLine(scoreOptions) +
            metrics::formatTable(scores, nullptr);
    json = metrics::formatJson(scores, nullptr, scoreOptions);
  }
  if (options.stability) {
    const metrics::StabilityFigures figures = stabilityBoxes.figures();
    std::optional<metrics::TruthFigures> againstTruth;
    if (!options.truthPath.empty()) {
      againstTruth =
          metrics::againstTruth(stabilityBoxes.raw(), stabilityBoxes.tracked(),
                                metrics::truthBoxes(truth));
    }
    // A blank line separates the stability figures from the scoring table, if there is one.
    table += table.empty() ? "" : "\n";
    table += metrics::formatStability(figures,
                                      againstTruth ? &*againstTruth : nullptr);
    // One more key in the object of the figures, or an object of its own.
    const std::string entry =
        "  \"stability\": " +
        metrics::formatStabilityJson(figures,
                                     againstTruth ? &*againstTruth : nullptr) +
        "\n}\n";
    // Dropping the last 3 characters relies on formatJson ending in "\n}\n": the closing brace
    // goes, a comma follows the last key, and entry brings its own closing brace. If that ending
    // changes, this cut must change with it.
    json = json.empty() ? "{\n" + entry
                        : json.substr(0, json.size() - 3) + ",\n" + entry;
  }
  // The text cannot be empty here, because parseReplayOptions rejects --metrics-json without
  // --truth or --stability.
  if (jsonFile) {
    std::fputs(json.c_str(), jsonFile->stream());
  }

  if (svgFile) {
    plot.write(svgFile->stream(), reader.name());
  }
#if HWTRACKER_REPLAY_HTML
  // page was created under the same condition as htmlFile, a non-empty htmlPath, so it is set
  // whenever htmlFile is. The events must already have been handed to it.
  if (htmlFile) {
    page->write(htmlFile->stream(), reader.name());
  }
#endif
  // Called only after every file has its full content. Outputs that were not asked for are passed
  // as null.
  cli::commitTogether(
      {svgFile.get(), jsonFile.get(), htmlFile.get(), resultsFile.get()});
  // Standard output is not an OutputFile, so its errors are looked for here. The flush comes first
  // because a buffered write may fail only when it is flushed.
  if (!resultsFile && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    throw cli::InputError("cannot write the results to standard output");
  }
  if (options.summary) {
    std::fprintf(
        stderr, "%s\n",
        summary.line(session.trackerSeconds(), &reader.counts()).c_str());
  }
  // The figures go to standard output unless the results do.
  if (!table.empty()) {
    // With CSV results on standard output the figures go to stderr, so the two do not mix; with
    // --output=FILE or --format=none standard output is free and takes them.
    const bool resultsOnStdout =
        !resultsFile && options.resultFormat != recording::ResultFormat::None;
    std::FILE *out = resultsOnStdout ? stderr : stdout;
    std::fputs(table.c_str(), out);
    if (std::fflush(out) != 0 || std::ferror(out)) {
      throw cli::InputError("cannot write the figures");
    }
  }
}

// After a recording failed to read: the option that reads it, if the
// other format does.
void hintOtherFormat(const replay::ReplayOptions &options) {
  // Called for any InputError of a replay, including ones that have nothing to do with the format;
  // it stays silent unless the other format reads the recording.
  if (options.recordingPath.empty()) {
    return;
  }
  const std::optional<recording::InputFormat> other =
      recording::otherFormatReading(options.recordingPath, options.inputFormat,
                                    options.motConfRange,
                                    replay::readLimitsFrom(options));
  if (other) {
    std::fprintf(stderr,
                 "%s: %s reads as %s; --input-format=%s reads it that way\n",
                 kProgram, options.recordingPath.c_str(),
                 *other == recording::InputFormat::Mot
                     ? "MOTChallenge detections"
                     : "a recording in the tool's own CSV",
                 recording::formatOption(*other));
  }
}

// Before anything is read or written: no output may be an input or
// another output.
void checkPaths(const replay::ReplayOptions &options) {
  // Generating reads no input, so only the two outputs are compared with each other.
  if (!options.generatePath.empty()) {
    cli::checkOutputPaths({}, {{"--generate", options.generatePath},
                               {"--write-truth", options.groundTruthPath}});
    return;
  }
  // With --format=none the --output path is never opened, so an empty path stands in for it and
  // cannot clash with anything.
  const bool resultsToFile =
      options.resultFormat != recording::ResultFormat::None;
  cli::checkOutputPaths(
      {{"the recording", options.recordingPath},
       {"--truth", options.truthPath}},
      {{"--output", resultsToFile ? options.outputPath : std::string()},
       {"--svg", options.svgPath},
       {"--html", options.htmlPath},
       {"--metrics-json", options.metricsJsonPath}});
}

} // namespace

int main(int argc, char **argv) {
  replay::ReplayOptions options;
  try {
    // checkPaths shares this try block so that clashing paths are reported as a bad command line,
    // not as bad input.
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
    std::fputs(cli::versionLine(kProgram, HWT_VERSION).c_str(), stdout);
    return 0;
  }
  try {
    if (!options.generatePath.empty()) {
      generate(options);
    } else {
      // Must come before replayRecording, which derives the tracker settings and the read limits
      // from these options.
      applyRecordedSettings(argc, argv, &options);
      replayRecording(options);
    }
  } catch (const cli::InputError &error) {
    // InputError has its own handler because only it leads to the format hint, and only for a
    // replay, since --generate reads no recording.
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
