// hwtracker-video: faces from a video, a folder of images or a camera,
// tracked with hwtracker: an annotated video, a contact sheet, a recording
// for hwtracker-replay, and how steady the tracks were.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "command_line.h"
#include "csv_recording.h"
#include "frame_source.h"
#include "input_error.h"
#include "output_check.h"
#include "output_file.h"
#include "pipeline.h"
#if HWTRACKER_VIDEO_HTML
#include "recording_page.h"
#endif
#include "stability.h"
#include "video_options.h"
#include "video_outputs.h"

namespace {

constexpr const char *kProgram = "hwtracker-video";

// Written by the signal handler and polled by the pipeline after each tracked frame. An interrupt
// thus ends the run between two frames, and run() still finishes and names the outputs for the
// frames tracked so far.
volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// Redraws a single stderr line: the carriage return goes back to its start and no newline is sent,
// so run() has to end the line afterwards. A total of zero or less means the length is unknown,
// and a plain count is shown without a bar.
void showProgress(int64_t done, int64_t total, double elapsed) {
  const double fps = elapsed > 0 ? done / elapsed : 0.0;
  if (total > 0) {
    const int width = 30;
    // The minimum keeps the bar within its width when more frames arrive than were announced. For
    // 45 of 60 frames this gives 30 * 45 / 60 = 22 marks and 8 blanks; the precision in the format
    // cuts the marks out of a string that must be at least width long.
    const int filled =
        static_cast<int>(width * std::min<int64_t>(done, total) / total);
    std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld frames, %.1f frames/s ", filled,
                 "##############################", width - filled, "",
                 static_cast<long long>(done), static_cast<long long>(total),
                 fps);
  } else {
    std::fprintf(stderr, "\r%lld frames, %.1f frames/s ",
                 static_cast<long long>(done), fps);
  }
  std::fflush(stderr);
}

// The stage times are sums over several threads, so the percentages are shares of the work done,
// not of the elapsed time, and the stages together can exceed the wall time.
void printStages(const video::PipelineReport &report, int32_t workers) {
  // Dividing by one instead of zero keeps the per-frame figures finite when no frame was tracked.
  const double frames =
      report.frames > 0 ? static_cast<double>(report.frames) : 1.0;
  const video::StageSeconds &s = report.stages;
  const double total =
      s.decode + s.detect + s.supplementary + s.filter + s.tracker + s.output;
  auto line = [&](const char *name, double seconds) {
    std::printf("  %-22s %9.3f ms/frame %6.2f%%\n", name,
                1000.0 * seconds / frames,
                total > 0 ? 100.0 * seconds / total : 0.0);
  };
  std::printf("time per stage (summed over threads; %d detection threads)\n",
              workers);
  line("decode", s.decode);
  line("hardware detector", s.detect);
  line("supplementary", s.supplementary);
  line("filter", s.filter);
  line("tracker", s.tracker);
  line("drawing and output", s.output);
  // The wall time begins after loading, hence the two rates: 300 frames in 10 s after a start-up
  // of 2 s print as 30.0 and 25.0 frames/s.
  const double withStartup = report.wallSeconds + report.startupSeconds;
  std::printf("frames %lld in %.2f s: %.1f frames/s after start-up (loading "
              "the detectors took %.2f s; %.1f frames/s with it); scene cuts "
              "%lld, held faces re-checked %lld\n",
              static_cast<long long>(report.frames), report.wallSeconds,
              report.wallSeconds > 0 ? report.frames / report.wallSeconds : 0.0,
              report.startupSeconds,
              withStartup > 0 ? report.frames / withStartup : 0.0,
              static_cast<long long>(report.cuts),
              static_cast<long long>(report.heldRechecks));
}

// Every output is checked before the first frame is read: its kind by its
// name, that it is no input and no other output, and that a temporary
// file can be made beside it. Outputs are written to temporary files and
// given their names together once the run has succeeded.
int run(const video::VideoOptions &options) {
  video::checkOutputKinds(options.videoPath, options.sheetPath);
  cli::checkOutputPaths(
      {{"the input", options.input}, {"--truth", options.truthPath}},
      {{"--video", options.videoPath},
       {"--contact-sheet", options.sheetPath},
       {"--recording", options.recordingPath},
       {"--html", options.htmlPath},
       {"--results", options.resultsPath}});
  // Read before any output file is created or frame decoded, so trouble with the truth file shows
  // before time is spent on the video.
  std::vector<video::Box> truth;
  if (!options.truthPath.empty()) {
    truth = video::readTruth(options.truthPath);
  }
  // A null pointer stands for an output that was not asked for; the later steps test the pointer
  // instead of the option.
  std::unique_ptr<cli::OutputFile> recordingFile;
  if (!options.recordingPath.empty()) {
    recordingFile = std::make_unique<cli::OutputFile>(options.recordingPath);
  }
  std::unique_ptr<cli::OutputFile> resultsFile;
  if (!options.resultsPath.empty()) {
    resultsFile = std::make_unique<cli::OutputFile>(options.resultsPath);
  }
  std::unique_ptr<cli::OutputFile> htmlFile;
  if (!options.htmlPath.empty()) {
#if !HWTRACKER_VIDEO_HTML
    // A build without the page writer stops here, before the first frame, so the later branch for
    // htmlFile, where the writing call is compiled out, is not reached.
    throw cli::InputError("--html needs the host logger, which this build "
                          "lacks");
#endif
    htmlFile = std::make_unique<cli::OutputFile>(options.htmlPath);
  }
  std::unique_ptr<video::ContactSheet> sheet;
  if (!options.sheetPath.empty()) {
    sheet = std::make_unique<video::ContactSheet>(
        options.sheetPath, options.sheetEvery, options.sheetColumns,
        options.sheetTileWidth);
  }
  // Opened before the annotated video is created, because that takes its frame rate from the
  // source.
  video::FrameSource source(options.input);
  std::unique_ptr<video::AnnotatedVideo> annotated;
  if (!options.videoPath.empty()) {
    annotated = std::make_unique<video::AnnotatedVideo>(
        options.videoPath, source.framesPerSecond());
  }

  // The sinks are borrowed pointers, called in this order for each frame. Their owners are locals
  // of run() and so outlive the pipeline call.
  std::vector<video::TrackedFrameSink *> sinks;
  if (annotated) {
    sinks.push_back(annotated.get());
  }
  if (sheet) {
    sinks.push_back(sheet.get());
  }
  video::RecordingCollector recording(options.input);
  // One collector serves both the recording and the page, so it joins the sinks when either is
  // wanted.
  if (recordingFile || htmlFile) {
    sinks.push_back(&recording);
  }
  std::unique_ptr<video::ResultCsv> results;
  if (resultsFile) {
    // Works on the stream of resultsFile, which is declared earlier and therefore destroyed later
    // than this object.
    results = std::make_unique<video::ResultCsv>(resultsFile->stream());
    sinks.push_back(results.get());
  }
  video::StabilityCounter stability;
  sinks.push_back(&stability);

  // 1 forces the progress line, -1 shows it only when stderr is a terminal, and other values turn
  // it off.
  const bool progress = options.progress == 1 ||
                        (options.progress == -1 && isatty(STDERR_FILENO));
  // The smaller of the frame limit and the announced count: a limit of 100 on a 250-frame file
  // gives 100. If the source announces nothing, the value stays at zero or below, which also
  // switches off the check for a truncated file further down.
  const int64_t total =
      options.pipeline.maxFrames > 0 && source.frameCount() > 0
          ? std::min<int64_t>(options.pipeline.maxFrames, source.frameCount())
          : source.frameCount();
  signal(SIGINT, onInterrupt);
  const video::PipelineReport report = video::runPipeline(
      source, options.pipeline, sinks,
      [&](int64_t done, double elapsed) {
        if (progress) {
          showProgress(done, total, elapsed);
        }
      },
      [] { return interrupted != 0; });
  if (progress) {
    std::fputc('\n', stderr);
  }
  // This fails even with --allow-short-input, and before any output has been given its name.
  if (report.frames == 0) {
    throw cli::InputError(options.input + ": no frame could be read");
  }
  // A file that ends before the frames its container announces is
  // truncated or damaged; a count estimated from the duration may be a
  // frame or two off.
  // A camera ends only when the user stops it (or --max-frames): one that
  // stops delivering frames has gone away.
  const int64_t announced = total;
  const bool cameraLost = interrupted == 0 && source.isCamera() &&
                          (options.pipeline.maxFrames <= 0 ||
                           report.frames < options.pipeline.maxFrames);
  // Up to 1 percent of the frames, but at least 2, may be missing. With 300 announced the
  // tolerance is 3, so 297 frames pass and 296 count as short; with 100 announced, 98 still pass.
  // A run the user interrupted is not short.
  const bool shortInput =
      cameraLost ||
      (interrupted == 0 && announced > 0 &&
       report.frames < announced - std::max<int64_t>(2, announced / 100));
  std::string shortNote;
  if (cameraLost) {
    shortNote = options.input +
                ": the camera stopped delivering frames "
                "after " +
                std::to_string(report.frames);
  } else if (shortInput) {
    shortNote = options.input + ": " + std::to_string(report.frames) +
                " of the " + std::to_string(announced) +
                " frames the file announces could be read (truncated or "
                "damaged)";
  }

  // For a short input that is not allowed, this block is skipped and the output objects go out of
  // scope uncommitted.
  if (!shortInput || options.allowShortInput) {
    // Writing is finished for each output before the first commit below, so an error while
    // finishing one leaves none of them under its final name.
    if (annotated) {
      annotated->finishWriting();
    }
    if (sheet) {
      sheet->finishWriting();
    }
    if (recordingFile || htmlFile) {
      recording::Recording made = recording.finish();
      // The tracker settings come from the options, not from the collected frames, so they are
      // added before the recording is written or turned into a page.
      made.trackerSettings = video::recordedTrackerSettings(options.pipeline);
      if (recordingFile) {
        recording::writeCsvRecording(made, recordingFile->stream());
        recordingFile->finishWriting();
      }
      if (htmlFile) {
        // Its recording replays the run exactly, so the page is told from
        // the replay's trace.
#if HWTRACKER_VIDEO_HTML
        tracelog::writeRecordingPage(made, htmlFile->stream());
#endif
        htmlFile->finishWriting();
      }
    }
    if (resultsFile) {
      resultsFile->finishWriting();
    }
    // Each entry refers to a finished output held by run(). Nothing gets its name until commitAll
    // receives the complete list.
    std::vector<std::function<void()>> commits;
    if (annotated) {
      commits.push_back([&] { annotated->commit(); });
    }
    if (sheet) {
      commits.push_back([&] { sheet->commit(); });
    }
    if (recordingFile) {
      commits.push_back([&] { recordingFile->commit(); });
    }
    if (htmlFile) {
      commits.push_back([&] { htmlFile->commit(); });
    }
    if (resultsFile) {
      commits.push_back([&] { resultsFile->commit(); });
    }
    video::commitAll(commits);
  }
  // The summary is printed for a short input too, even when its outputs were dropped.
  if (options.summary) {
    printStages(report, options.pipeline.workers);
    std::fputs(
        stability.report(options.truthPath.empty() ? nullptr : &truth).c_str(),
        stdout);
    if (!options.truthPath.empty()) {
      std::printf(
          "scored against %s (frames with truth only)\n%s",
          options.truthPath.c_str(),
          stability.scoreTable(options.truthPath, options.input).c_str());
    }
  }
  // Flushed so the summary comes before the notes on stderr when both streams go to the same
  // place.
  std::fflush(stdout);
  // A partial result the user allowed counts as success, status 0; without that option the status
  // is 1, so scripts notice that nothing was written.
  if (shortInput) {
    if (options.allowShortInput) {
      std::fprintf(stderr,
                   "%s: %s; the outputs hold what was read "
                   "(--allow-short-input)\n",
                   kProgram, shortNote.c_str());
      return 0;
    }
    std::fprintf(stderr,
                 "%s: %s; no output was written (--allow-short-input "
                 "keeps a partial result)\n",
                 kProgram, shortNote.c_str());
    return 1;
  }
  return 0;
}

} // namespace

// Turns option errors and exceptions into a message and an exit status. Help and version return
// before the input is touched, and usage errors are caught around run() as well, since
// combinations of options may be refused there.
int main(int argc, char **argv) {
  video::VideoOptions options;
  try {
    options = video::parseVideoOptions(argc, argv);
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  }
  if (options.help) {
    std::fputs(video::videoUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(cli::versionLine(kProgram, HWTRACKER_VERSION).c_str(), stdout);
    return 0;
  }
  if (!options.verbose) {
    // OpenCV's own messages (a file it cannot decode, a backend it tried)
    // would come before and instead of the tool's error.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // The video decoder's messages ("error at MB ..."), unless the user
    // asked OpenCV for them; a damaged input is reported by the tool.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
  }
  try {
    return run(options);
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  } catch (const std::exception &error) {
    // The leading newline leaves a half-drawn progress line, because an exception from the
    // pipeline skips the newline run() would have sent.
    std::fprintf(stderr, "\n%s: %s\n", kProgram, error.what());
    return 1;
  }
}
