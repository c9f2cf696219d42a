/*
 * Replays a recording with the trace on and prints the decisions that belong to one track or one
 * frame. Its own options are taken out of the argument list first, and the rest goes to the
 * replay's parser. The recording is then read twice: once only to find bad input, once for the
 * replay itself, whose callback copies the wanted decisions into a list. The list is printed after
 * the replay is over, so an unknown track or frame gives an error and no partial output.
 */
#include "explain_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_reader.h"
#include "hwtracker.h"
#include "input_error.h"
#include "replay_session.h"
#include "settings_line.h"
#include "traced_replay.h"

namespace tracelog {

namespace {

// A path that stat cannot reach counts as not regular, so a missing file simply skips the settings
// step.
bool isRegularFile(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Accepts zero and negatives too, as long as the value fits 32 bits: --track=-1 picks the
// decisions that belong to no track.
int32_t parsePositive(const std::string &option, const std::string &value) {
  char *end = nullptr;
  errno = 0;
  const long long n = std::strtoll(value.c_str(), &end, 10);
  // The empty check is needed because strtoll leaves end at the terminating zero for "", which
  // would pass as 0. *end rejects trailing text as in "12x", errno catches overflow of long long,
  // and the limits catch values such as 3000000000.
  if (value.empty() || *end != '\0' || errno != 0 || n < INT32_MIN ||
      n > INT32_MAX) {
    throw cli::UsageError(option + ": expected a whole number, got \"" +
                          cli::shownText(value) + "\"");
  }
  return static_cast<int32_t>(n);
}

} // namespace

int runExplainCommand(const char *program, int argc, char **argv) {
  std::optional<int32_t> track;
  std::optional<int32_t> frame;
  bool json = false;
  std::vector<char *> rest = {argv[0]};
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--track=", 0) == 0) {
        track = parsePositive("--track", arg.substr(8));
      } else if (arg.rfind("--frame=", 0) == 0) {
        frame = parsePositive("--frame", arg.substr(8));
      } else if (arg == "--json") {
        json = true;
      } else if (arg == "--html" || arg.rfind("--html=", 0) == 0 ||
                 arg == "--trace" || arg == "--generate" ||
                 arg.rfind("--generate=", 0) == 0) {
        throw cli::UsageError(arg + ": not an option of explain");
      } else {
        rest.push_back(argv[i]);
      }
    }
    // Equal means both were given or neither was; exactly one must be set.
    if (track.has_value() == frame.has_value()) {
      throw cli::UsageError("give one of --track=N and --frame=N");
    }
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(program, error);
  }
  // Ends the list with a null as main's argv does, and restCount leaves it out: "explain --track=3
  // a.csv" becomes {explain, a.csv, null} with a count of 2.
  rest.push_back(nullptr);
  const int restCount = static_cast<int>(rest.size()) - 1;
  replay::ReplayOptions options;
  try {
    options = replay::parseReplayOptions(restCount, rest.data());
    if (options.recordingPath.empty()) {
      throw cli::UsageError("a recording to explain is missing");
    }
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(program, error);
  }
  // Has to come before settingsFrom, because the recording's own settings line may still change
  // the options.
  if (isRegularFile(options.recordingPath) &&
      recording::formatForPath(options.recordingPath) ==
          recording::InputFormat::Csv &&
      options.recordedSettings) {
    const std::optional<recording::SettingsLine> line =
        recording::readSettingsLine(options.recordingPath);
    if (line) {
      replay::applySettingsLine(*line, restCount, rest.data(), &options);
    }
  }
  session::ReplaySettings settings = replay::settingsFrom(options);
  settings.trace = true;
  const recording::ReadLimits limits = replay::readLimitsFrom(options);
  try {
    // Checked whole first: bad input gives no explanation at all.
    recording::FrameReader check(options.recordingPath, options.inputFormat,
                                 options.motConfRange, limits);
    // The frames are thrown away; the loop runs only so that a bad line throws. It uses this
    // reader up, which is why the replay opens a second one.
    while (check.next() != nullptr) {
    }
  } catch (const cli::InputError &error) {
    // A camera log given where a recording belongs: say what turns it into
    // one.
    std::string what = error.what();
    if (std::FILE *in = std::fopen(options.recordingPath.c_str(), "rb")) {
      std::string head(65536, '\0');
      // Cut to the bytes really read, so that a short file is not searched through its zero
      // padding. If the file cannot be opened, or the marker is not in the first 65536 bytes, the
      // reader's message is thrown on unchanged.
      head.resize(std::fread(&head[0], 1, head.size(), in));
      std::fclose(in);
      if (head.find("HWTracker_") != std::string::npos) {
        what += "\n" + std::string(program) + ": " + options.recordingPath +
                " looks like a log with the tracker's trace: 'hwtracker-trace "
                "recording -o FILE.csv LOG' turns it into a recording first";
      }
    }
    throw cli::InputError(what);
  }
  std::vector<Decision> chosen;
  bool trackSeen = false;
  bool frameSeen = false;
  int32_t lastFrame = 0;
  // Called during session.run below. It holds references to the locals above, so they must outlive
  // the replay, and it copies decisions so that they last beyond the call.
  TracedReplay traced(
      explainSettingsFrom(settings),
      [&](const recording::ReplayedFrame &f, const TracedFrame &,
          const std::vector<Decision> &decisions) {
        lastFrame = f.number;
        if (frame && f.number == *frame) {
          // Set even when the frame has no decisions: such a frame gives empty output, not an
          // error. A track, in contrast, counts as seen only through a decision.
          frameSeen = true;
          chosen.insert(chosen.end(), decisions.begin(), decisions.end());
        }
        if (track) {
          for (const Decision &d : decisions) {
            if (d.track == *track) {
              trackSeen = true;
              chosen.push_back(d);
            }
          }
        }
      });
  session::ReplaySession session(settings);
  recording::FrameReader reader(options.recordingPath, options.inputFormat,
                                options.motConfRange, limits);
  session.run(reader, {&traced});
  session::setLibraryTrace(false);
  if (frame && !frameSeen) {
    throw cli::InputError(
        options.recordingPath + ": no frame " + std::to_string(*frame) +
        " (the replay ran to frame " + std::to_string(lastFrame) + ")");
  }
  if (track && !trackSeen) {
    throw cli::InputError(options.recordingPath + ": no track " +
                          std::to_string(*track) + " in the replay");
  }
  if (json) {
    std::fputs("[\n", stdout);
    for (size_t i = 0; i < chosen.size(); ++i) {
      std::printf("%s%s\n", decisionJson(chosen[i]).c_str(),
                  i + 1 < chosen.size() ? "," : "");
    }
    std::fputs("]\n", stdout);
  } else {
    // A start value no frame number is expected to have, so the first decision prints its heading.
    // Decisions of frames 12, 12 and 15 give two headings, 12 and 15.
    int32_t current = INT32_MIN;
    for (const Decision &d : chosen) {
      if (d.frame != current) {
        std::printf("frame %d\n", d.frame);
        current = d.frame;
      }
      std::printf("  %s\n", d.text.c_str());
    }
  }
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw cli::InputError("cannot write the explanation");
  }
  return 0;
}

} // namespace tracelog
