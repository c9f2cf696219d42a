// A replay observer that reads the library's trace of each frame as the
// frame runs, and hands on the frame, its trace and the decisions told
// from it. The session must run with the trace on.
#ifndef HWTRACKER_TOOLS_TRACE_TRACED_REPLAY_H
#define HWTRACKER_TOOLS_TRACE_TRACED_REPLAY_H

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "explain.h"
#include "library_trace.h"
#include "replayed_frame.h"
#include "trace_frames.h"
#include "tracker_settings.h"

namespace tracelog {

// The explanation's figures for the tracker a replay sets up: the
// library's defaults with the replay's tuning over them.
ExplainSettings explainSettingsFrom(const session::ReplaySettings &settings);

class TracedReplay : public recording::FrameObserver {
public:
  using Consumer =
      std::function<void(const recording::ReplayedFrame &, const TracedFrame &,
                         const std::vector<Decision> &)>;
  // echo, when given, also receives every trace line (--trace).
  TracedReplay(const ExplainSettings &settings, Consumer consumer,
               std::FILE *echo = nullptr);
  void onFrame(const recording::ReplayedFrame &frame) override;

private:
  Consumer consumer_;
  std::optional<TracedFrame> latest_;
  bool firstSeen_ = false;
  ExplainSettings settings_;
  std::unique_ptr<Explainer> explainer_;
  TraceParser parser_;
  LibraryTraceCapture capture_;
};

} // namespace tracelog

#endif
