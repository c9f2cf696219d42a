// The three cascades of the pipeline and where their files are found.
#ifndef HWTRACKER_TOOLS_VIDEO_CASCADES_H
#define HWTRACKER_TOOLS_VIDEO_CASCADES_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace video {

// The file name relative to the cascade folders, e.g.
// "haarcascades/haarcascade_frontalface_default.xml", looked up in
// $HWTRACKER_CASCADE_DIR, then /usr/share/opencv4 and
// /usr/local/share/opencv4. Returns the first that exists, or "".
std::string findCascade(const std::string &relative);

// Loads a cascade; throws InputError naming the file when it cannot.
cv::CascadeClassifier loadCascade(const std::string &path);

// A face window found by a cascade, in the pixels of the image searched,
// with the cascade's level weight.
struct ScoredBox {
  cv::Rect box;
  double weight = 0.0;
};

struct CascadeSearch {
  double scaleFactor = 1.1;
  int minNeighbors = 3;
  cv::Size minSize;
  cv::Size maxSize;
};

// Every face window the cascade finds, best weight first (ties: left to
// right, top to bottom), so the order never depends on the search's
// internal order.
std::vector<ScoredBox> searchFaces(cv::CascadeClassifier &cascade,
                                   const cv::Mat &gray,
                                   const CascadeSearch &search);

// Intersection over union of two boxes, 0 when either is empty.
double overlap(const cv::Rect2d &a, const cv::Rect2d &b);

} // namespace video

#endif
