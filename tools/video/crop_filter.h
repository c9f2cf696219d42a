// The false-positive filter: re-checks a face's box in the current image
// with a second cascade. It judges the whole box: the face it finds must
// sit where the box is and be as large as the box, so a box left over part
// of another face (a held track after a scene cut, say) is rejected rather
// than confirmed by whatever face lies under it.
#ifndef HWTRACKER_TOOLS_VIDEO_CROP_FILTER_H
#define HWTRACKER_TOOLS_VIDEO_CROP_FILTER_H

#include <stdint.h>

#include <string>

#include <opencv2/objdetect.hpp>

#include "hwtracker.h"
#include "score_mapping.h"
#include "working_image.h"

namespace video {

// WholeBox: the face found must agree with the box in place and size.
// AnyFace: any face found around the box confirms it; kept to show what
// goes wrong without the agreement.
enum class BoxJudgement { WholeBox, AnyFace };

// The re-check of a box: a second cascade on its crop (CropFilter), or the
// landmark check (face_filter.h).
enum class FilterKind { Cascade, Landmarks };

struct FilterSettings {
  FilterKind kind = FilterKind::Cascade;
  std::string cascadePath;       // the cascade re-check's
  std::string landmarkModelPath; // the landmark check's 68-point model
  WeightRange weights;
  BoxJudgement judgement = BoxJudgement::WholeBox;
  double margin = 0.5; // the crop reaches this far beyond the box, in box sides
  double sizeTolerance =
      1.4; // the face found may be this much larger or smaller
  double centreTolerance =
      0.3; // its centre this far from the box's, in box sides
};

// The side, in pixels, that the box is scaled to for the re-check, so
// small and large faces are judged alike.
constexpr int kCheckSide = 48;

class CropFilter {
public:
  explicit CropFilter(const FilterSettings &settings);

  // The answer on the tracker's 0..999 scale (see filterConf): a box in
  // which no agreeing face is found, or one too small or outside the image,
  // gets kFilterReject.
  int32_t answer(const WorkingImage &image, const HWTInputFace &face);

private:
  FilterSettings settings_;
  cv::CascadeClassifier cascade_;
};

} // namespace video

#endif
