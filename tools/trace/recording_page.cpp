/*
 * Replays a recording in this process and writes it as a page. The recording's settings text is
 * split into words and applied as options; the replay then hands each frame, with its trace and
 * decisions, to the page, which is written once the replay is over.
 */
#include "recording_page.h"

#include <sstream>

#include "html_page.h"
#include "replay_options.h"
#include "replay_session.h"
#include "settings_line.h"
#include "traced_replay.h"

namespace tracelog {

void writeRecordingPage(const recording::Recording &recording, std::FILE *out) {
  replay::ReplayOptions options;
  if (!recording.trackerSettings.empty()) {
    recording::SettingsLine line;
    line.path = recording.name;
    line.lineNumber = 2;
    std::istringstream words(recording.trackerSettings);
    for (std::string word; words >> word;) {
      line.options.push_back(word);
    }
    // The argument list holds a program name and no options, so the recording's settings are the
    // only ones given.
    char program[] = "page";
    char *argv[] = {program, nullptr};
    replay::applySettingsLine(line, 1, argv, &options);
  }
  session::ReplaySettings settings = replay::settingsFrom(options);
  settings.trace = true;
  TracePage page;
  {
    TracedReplay traced(explainSettingsFrom(settings),
                        [&page](const recording::ReplayedFrame &frame,
                                const TracedFrame &trace,
                                const std::vector<Decision> &decisions) {
                          page.add(frame, trace, decisions);
                        });
    session::ReplaySession session(settings);
    session.run(recording, {&traced});
  }
  // Both the session and the traced replay are gone by here, so the trace goes off after its last
  // user.
  session::setLibraryTrace(false);
  page.write(out, recording.name);
}

} // namespace tracelog
