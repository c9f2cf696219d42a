// How the cascades' scores become the tracker's numbers. A cascade scores a
// window by its level weight: the sum of the last stage's weak classifiers,
// higher for a clearer face. Each mapping is linear over a range of weights
// the user can set, clamped at both ends.
#ifndef HWTRACKER_TOOLS_VIDEO_SCORE_MAPPING_H
#define HWTRACKER_TOOLS_VIDEO_SCORE_MAPPING_H

#include <stdint.h>

namespace video {

struct WeightRange {
  double low = 0.0;  // this weight and below map to the bottom of the scale
  double high = 1.0; // this weight and above map to the top
};

// The hardware detector's 0..9: round((w - low) / (high - low) x 9). The
// library turns Conf into Conf x 71 (0..639) and keeps a consistent track
// on the frames it does not filter only above 500, that is from Conf 8:
// the default range puts a window at the frontal cascade's weight 0 at
// Conf 7 (497) and every window from weight 1/3 up at 8 or 9, so a face
// the cascade finds clearly is shown as detected.
constexpr WeightRange kHardwareScoreRange = {-3.0, 1.0};
int32_t detectorConf(double weight, const WeightRange &range);

// A supplementary face's confidence on the tracker's 0..999 scale:
// round((w - low) / (high - low) x 999).
int32_t supplementaryConf(double weight, const WeightRange &range);

// The filter's answer when its re-check found a face that agrees with the
// box: kFilterAgreeFloor + round((w - low) / (high - low) x (999 -
// kFilterAgreeFloor)), so an agreeing face at the bottom of the range keeps
// a track going (above the tracking threshold 500) and one in the upper
// part can start a track (above the new-track threshold 640). A box in
// which no agreeing face was found is answered kFilterReject.
constexpr int32_t kFilterAgreeFloor = 520;
constexpr int32_t kFilterReject = 0;
int32_t filterConf(double weight, const WeightRange &range);

// Where weight falls in the range, clamped to 0..1; NaN counts as low.
double rangeFraction(double weight, const WeightRange &range);

} // namespace video

#endif
