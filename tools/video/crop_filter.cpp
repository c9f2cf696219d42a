/*
 * Re-checks one face by cutting its box, plus a margin, out of the grey working image, scaling the
 * cut so the box is 48 pixels wide, and running the second cascade on that patch. A box that is
 * too small, far off or mostly outside the image is rejected before the search. The windows come
 * back best first, so the first one accepted gives the answer, its weight mapped by filterConf.
 */
#include "crop_filter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "cascades.h"

namespace video {

CropFilter::CropFilter(const FilterSettings &settings)
    : settings_(settings), cascade_(loadCascade(settings.cascadePath)) {}

int32_t CropFilter::answer(const WorkingImage &image,
                           const HWTInputFace &face) {
  const cv::Rect2d box = workingSquare(face, image.scale);
  const double extent = std::max(image.gray.cols, image.gray.rows);
  // The negated comparison also rejects a NaN width, before it reaches the casts and the division
  // below.
  if (!(box.width >= 8.0)) {
    return kFilterReject; // too small to say anything about
  }
  if (box.width > 4.0 * extent || std::abs(box.x) > 4.0 * extent ||
      std::abs(box.y) > 4.0 * extent) {
    return kFilterReject; // nowhere near the image (and no int overflows)
  }
  const double reach = box.width * settings_.margin;
  const cv::Rect2d wanted(box.x - reach, box.y - reach, box.width + 2 * reach,
                          box.height + 2 * reach);
  const cv::Rect image_area(0, 0, image.gray.cols, image.gray.rows);
  const cv::Rect crop =
      cv::Rect(cv::Point(static_cast<int>(std::floor(wanted.x)),
                         static_cast<int>(std::floor(wanted.y))),
               cv::Point(static_cast<int>(std::ceil(wanted.br().x)),
                         static_cast<int>(std::ceil(wanted.br().y)))) &
      image_area;
  // At least the box itself must lie in the image.
  if (crop.width < box.width * 0.9 || crop.height < box.height * 0.9) {
    // An empty intersection has width 0 and ends here too, so resize gets pixels to work on.
    return kFilterReject;
  }
  // A 96-pixel box gives 0.5 and is shrunk by area averaging; a 24-pixel box gives 2 and is
  // enlarged linearly.
  const double factor = kCheckSide / box.width;
  cv::Mat patch;
  cv::resize(image.gray(crop), patch, cv::Size(), factor, factor,
             factor > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);

  // The box in the patch's pixels.
  const double centreX = (box.x + box.width / 2.0 - crop.x) * factor;
  // Measured from the crop's corner, because trimming at the image edge can move the box away from
  // the patch's middle.
  const double centreY = (box.y + box.height / 2.0 - crop.y) * factor;

  CascadeSearch search;
  search.minNeighbors = 2;
  const double tolerance = settings_.sizeTolerance;
  if (settings_.judgement == BoxJudgement::WholeBox) {
    // With the default tolerance of 1.4 the search spans 34 pixels (34.3 rounded down) to 68 (67.2
    // rounded up); the loop below then applies the unrounded limits.
    const int smallest = static_cast<int>(std::floor(kCheckSide / tolerance));
    const int largest = static_cast<int>(std::ceil(kCheckSide * tolerance));
    search.minSize = cv::Size(smallest, smallest);
    search.maxSize = cv::Size(largest, largest);
  } else {
    search.minSize = cv::Size(20, 20);
  }
  const std::vector<ScoredBox> found = searchFaces(cascade_, patch, search);
  for (const ScoredBox &candidate : found) { // best first
    if (settings_.judgement == BoxJudgement::WholeBox) {
      const double side = candidate.box.width;
      const double dx = candidate.box.x + side / 2.0 - centreX;
      const double dy = candidate.box.y + side / 2.0 - centreY;
      // By default 0.3 * 48 = 14.4 patch pixels, measured between the two centres.
      const double limit = settings_.centreTolerance * kCheckSide;
      if (side * tolerance < kCheckSide || side > kCheckSide * tolerance ||
          std::hypot(dx, dy) > limit) {
        continue; // a face, but not the one the box claims
      }
    }
    return filterConf(candidate.weight, settings_.weights);
  }
  return kFilterReject;
}

} // namespace video
