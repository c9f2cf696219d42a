#include "traced_replay.h"

namespace tracelog {

TracedReplay::TracedReplay(const ExplainSettings &settings, Consumer consumer,
                           std::FILE *echo)
    : consumer_(std::move(consumer)), settings_(settings),
      parser_([this](const TrackerStream &, TracedFrame &&frame) {
        latest_ = std::move(frame);
      }),
      capture_(parser_, echo) {}

void TracedReplay::onFrame(const replay::ReplayedFrame &frame) {
  if (!firstSeen_) {
    // Frames are numbered as the recording numbers them.
    settings_.firstFrame = frame.number;
    explainer_ = std::make_unique<Explainer>(settings_);
    firstSeen_ = true;
  }
  if (!latest_) {
    TracedFrame none; // the trace is off: nothing to tell
    consumer_(frame, none, {});
    return;
  }
  std::vector<Decision> decisions = explainer_->onFrame(*latest_);
  consumer_(frame, *latest_, decisions);
  latest_.reset();
}

} // namespace tracelog
