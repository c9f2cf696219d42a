/*
 * Joins a replay to its trace: the parser's sink parks each finished frame in latest_, and onFrame
 * has it explained and passes it to the consumer. A frame's trace must therefore have ended before
 * onFrame is called for it. explainSettingsFrom builds the figures the explainer works with.
 */
#include "traced_replay.h"

#include "hwtracker.h"

namespace tracelog {

ExplainSettings explainSettingsFrom(const session::ReplaySettings &settings) {
  ExplainSettings s;
  // This handle exists only to read the library's defaults. If it is null, the defaults of
  // ExplainSettings stand, and the tuning below still goes over them.
  HWTRHandle *handle = HWTracker_CreateHandle(1);
  if (handle != nullptr) {
    float move = 0, low = 0, high = 0, angle = 0;
    if (HWTracker_GetFaceLinkTolerance(handle, &move, &low, &high, &angle) ==
        HWT_OK) {
      s.moveDist = move;
      s.sizeRatioMin = low;
      s.sizeRatioMax = high;
      s.angle = angle;
    }
    HWTracker_GetAngleDiffForStrictThresholds(handle, &s.angleDiff);
    int32_t good = 0;
    HWTracker_GetSwThresholds(handle, &good, &s.swThreshold,
                              &s.trackingThreshold);
    HWTracker_DeleteHandle(handle);
  }
  const session::TrackerTuning &t = settings.tuning;
  if (t.linkTolerance) {
    s.moveDist = t.linkTolerance->moveDist;
    s.sizeRatioMin = t.linkTolerance->sizeRatioMin;
    s.sizeRatioMax = t.linkTolerance->sizeRatioMax;
    s.angle = t.linkTolerance->angle;
  }
  if (t.swThresholds) {
    s.swThreshold = t.swThresholds->sw;
    s.trackingThreshold = t.swThresholds->tracking;
  }
  if (t.angleDiff) {
    s.angleDiff = *t.angleDiff;
  }
  return s;
}

TracedReplay::TracedReplay(const ExplainSettings &settings, Consumer consumer,
                           std::FILE *echo)
    : consumer_(std::move(consumer)), settings_(settings),
      parser_([this](const TrackerStream &, TracedFrame &&frame) {
        // The lambda holds this, so the object must stay at one address.
        latest_ = std::move(frame);
      }),
      capture_(parser_, echo) {}

void TracedReplay::onFrame(const recording::ReplayedFrame &frame) {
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
  // Emptied so that a following frame without a trace is not given this one.
  latest_.reset();
}

} // namespace tracelog
