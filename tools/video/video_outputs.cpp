/*
 * Turns tracked frames into the run's outputs: an annotated video, a contact sheet, a recording, a
 * CSV of results and the settings text for a replay. The sinks receive one TrackedFrame at a time
 * through onFrame and borrow its pointers. The video and the sheet go to the write path of an
 * OutputPath, and their finishWriting, called after the last frame, reports a failed or empty
 * output as an InputError. commitAll is a separate last step, so that outputs can all be finished
 * before the first one is committed.
 */
#include "video_outputs.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_drawing.h"
#include "input_error.h"
#include "output_file.h"
#include "video_options.h"

namespace video {

namespace {

// The dot is kept and so is the case: "a/clip.AVI" gives ".AVI". A dot ahead of the last slash
// belongs to a folder, so "out.d/clip" gives an empty string.
std::string extensionOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "";
  }
  return path.substr(dot);
}

} // namespace

// An empty path means that the output was not asked for and passes. Letter case does not matter
// here, and a name without an extension is refused like a wrong one.
void checkOutputKinds(const std::string &videoPath,
                      const std::string &sheetPath) {
  auto lower = [](std::string text) {
    for (char &c : text) {
      // tolower is defined only for unsigned char values and EOF, and a plain char of a non-ASCII
      // name can be negative, hence the inner cast.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  static const char *const videos[] = {".avi", ".mp4", ".mkv", ".mov", ".m4v"};
  static const char *const images[] = {".png", ".jpg",  ".jpeg", ".bmp",
                                       ".tif", ".tiff", ".webp"};
  auto among = [&](const std::string &path, const auto &list) {
    const std::string extension = lower(extensionOf(path));
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *e) { return extension == e; });
  };
  if (!videoPath.empty() && !among(videoPath, videos)) {
    throw UsageError("--video=" + videoPath +
                     ": expected a video file name (.avi, .mp4, .mkv, .mov "
                     "or .m4v)" +
                     (among(videoPath, images)
                          ? "; an image holds one frame (--contact-sheet)"
                          : ""));
  }
  if (!sheetPath.empty() && !among(sheetPath, images)) {
    throw UsageError("--contact-sheet=" + sheetPath +
                     ": expected an image file name (.png, .jpg, .bmp, "
                     ".tif or .webp)");
  }
}

// Runs the commits in order with the usual ending signals blocked, so that one reaching this
// thread cannot end it between two commits and leave half of the outputs in place. A blocked
// signal stays pending and is delivered when the old mask returns. If a commit throws, the ones
// before it stand and the ones after it are not run.
void commitAll(const std::vector<std::function<void()>> &commits) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    sigaddset(&held, signalNumber);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  try {
    for (const std::function<void()> &commit : commits) {
      commit();
    }
  } catch (...) {
    // The saved mask is put back, not just unblocked, so a signal the caller had blocked stays
    // blocked. This is needed on the throwing path as well, or the thread would go on ignoring
    // Ctrl-C.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The temporary name keeps the extension, which tells the encoder the
// container.
AnnotatedVideo::AnnotatedVideo(std::string path, double fps)
    : path_(std::move(path)),
      output_(path_, cli::OutputPath::Naming::KeepExtension), fps_(fps) {}

AnnotatedVideo::~AnnotatedVideo() {
  // Not finished: the temporary file goes with output_.
  writer_.release();
}

void AnnotatedVideo::onFrame(const TrackedFrame &frame) {
  const cv::Mat image = annotatedFrame(frame);
  // Opening waits for the first frame because the writer needs the picture size. That size then
  // holds for the whole video, so later frames must have it too.
  if (!writer_.isOpened()) {
    const int fourcc = extensionOf(path_) == ".avi"
                           ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                           : cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    if (!writer_.open(output_.writePath(), cv::CAP_ANY, fourcc, fps_,
                      image.size())) {
      // open() returns false when no backend can encode this pair of codec and container. The hint
      // names .avi because OpenCV carries a Motion JPEG writer of its own.
      throw cli::InputError("cannot write the video " + path_ +
                            " (try a name ending in .avi)");
    }
  }
  writer_.write(image);
}

// A writer that was never opened means that onFrame was never called.
void AnnotatedVideo::finishWriting() {
  if (!writer_.isOpened()) {
    throw cli::InputError(path_ + ": no frame to write");
  }
  // Closing comes before the size check, since a container may be completed only on release.
  writer_.release();
  struct stat info {};
  // VideoWriter::write returns nothing, so a failed encoding is noticed only by a file that is
  // missing or empty.
  if (stat(output_.writePath().c_str(), &info) != 0 || info.st_size == 0) {
    throw cli::InputError("cannot write the video " + path_);
  }
}

// The lower limits hold for any caller, not just for values from the option table: an every of 0
// would divide by zero in onFrame, and a columns of 0 in sheet().
ContactSheet::ContactSheet(const std::string &path, int32_t every,
                           int32_t columns, int32_t tileWidth)
    : path_(path), output_(path, cli::OutputPath::Naming::KeepExtension),
      every_(std::max(1, every)), columns_(std::max(1, columns)),
      tileWidth_(std::max(32, tileWidth)) {}

void ContactSheet::onFrame(const TrackedFrame &frame) {
  // Frame numbers start at 1, so the first frame is a tile whatever every_ is.
  if ((frame.number - 1) % every_ != 0) {
    return;
  }
  // A 1280x720 frame on a 240 pixel tile has the scale 0.1875 and the height 135. The height is
  // kept at 1 or more for extremely wide frames.
  const double scale = static_cast<double>(tileWidth_) / frame.image->cols;
  const int height =
      std::max(1, static_cast<int>(std::lround(frame.image->rows * scale)));
  cv::Mat small;
  cv::resize(*frame.image, small, cv::Size(tileWidth_, height), 0, 0,
             cv::INTER_AREA);
  // Boxes are drawn on the small tile, in its own pixels.
  TrackedFrame scaled = frame;
  recording::RecordedFrame input = *frame.input;
  for (auto *list : {&input.hardware, &input.supplementary}) {
    for (recording::RecordedFace &d : *list) {
      d.face.Size = static_cast<int32_t>(std::lround(d.face.Size * scale));
      d.face.CenterX =
          static_cast<int32_t>(std::lround(d.face.CenterX * scale));
      d.face.CenterY =
          static_cast<int32_t>(std::lround(d.face.CenterY * scale));
    }
  }
  std::vector<HWTTrackResult> results(frame.results,
                                      frame.results + frame.resultCount);
  for (HWTTrackResult &r : results) {
    r.Size = static_cast<int32_t>(std::lround(r.Size * scale));
    r.CenterX = static_cast<int32_t>(std::lround(r.CenterX * scale));
    r.CenterY = static_cast<int32_t>(std::lround(r.CenterY * scale));
  }
  scaled.input = &input;
  scaled.results = results.data();

  // Copying a cv::Mat shares its pixels; without clone() the raw boxes would show up in the
  // tracked tile as well.
  cv::Mat raw = small.clone();
  drawDetections(raw, scaled);
  drawFrameLabel(raw, scaled, "raw");
  cv::Mat tracked = small.clone();
  drawTracks(tracked, scaled, 2.0);
  drawFrameLabel(tracked, scaled, "tracked");
  cv::Mat pair;
  cv::vconcat(raw, tracked, pair);
  pairs_.push_back(pair);
}

// Lays the pairs out row by row with a white gap around each. The cell size is that of the first
// pair, so all pairs must be equally large, which holds while the frames keep one size.
cv::Mat ContactSheet::sheet() const {
  if (pairs_.empty()) {
    return cv::Mat();
  }
  const int gap = 4;
  const int cellW = pairs_[0].cols;
  const int cellH = pairs_[0].rows;
  // Fewer pairs than columns give a narrower sheet instead of blank cells.
  const int columns = std::min<int>(columns_, static_cast<int>(pairs_.size()));
  // Rounds up: 14 pairs in 6 columns give (14 + 5) / 6 = 3 rows.
  const int rows = (static_cast<int>(pairs_.size()) + columns - 1) / columns;
  // One gap per cell and one more to close the edge: 6 columns of 240 pixels make 6 * 244 + 4 =
  // 1468.
  cv::Mat sheet(rows * (cellH + gap) + gap, columns * (cellW + gap) + gap,
                CV_8UC3, cv::Scalar(255, 255, 255));
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const int col = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    // The index runs along the row first: with 6 columns of 240 pixels, index 7 falls in column 1
    // of row 1 and starts at x = 4 + 244 = 248.
    pairs_[i].copyTo(sheet(cv::Rect(gap + col * (cellW + gap),
                                    gap + row * (cellH + gap), cellW, cellH)));
  }
  return sheet;
}

void ContactSheet::finishWriting() {
  const cv::Mat image = sheet();
  if (image.empty()) {
    throw cli::InputError(path_ + ": no frame for the contact sheet");
  }
  bool written = false;
  // imwrite reports some failures by returning false and others, such as an extension without an
  // encoder, by throwing; both end in the same error.
  try {
    written = cv::imwrite(output_.writePath(), image);
  } catch (const cv::Exception &) {
    written = false;
  }
  if (!written) {
    throw cli::InputError("cannot write the contact sheet " + path_);
  }
}

void RecordingCollector::onFrame(const TrackedFrame &frame) {
  if (recording::isEmpty(*frame.input)) {
    // A frame without detections is still made known by its number, though it has nothing to
    // store.
    builder_.markFrame(frame.number);
  } else {
    builder_.frame(frame.number) = *frame.input;
  }
}

// Recasts the live frame as a ReplayedFrame, so one CSV writer serves both kinds. Only pointers
// are handed over, and they belong to the caller's frame.
void ResultCsv::onFrame(const TrackedFrame &frame) {
  recording::ReplayedFrame replayed;
  replayed.number = frame.number;
  replayed.input = frame.input;
  replayed.results = frame.results;
  replayed.resultCount = frame.resultCount;
  writer_.onFrame(replayed);
}

// Writes the settings as command line options, leaving out those that are unset so that a replay
// uses the tracker's defaults for them. A value of 0 that was set is still written: capacity 8 and
// delay 0 with a filter give "--capacity=8 --delay-count=0 --filter=auto".
std::string recordedTrackerSettings(const PipelineSettings &settings) {
  std::string text = "--capacity=" + std::to_string(settings.tuning.capacity);
  if (settings.tuning.holdCount) {
    text += " --hold-count=" + std::to_string(*settings.tuning.holdCount);
  }
  if (settings.tuning.delayCount) {
    text += " --delay-count=" + std::to_string(*settings.tuning.delayCount);
  }
  const session::TrackerTuning &t = settings.tuning;
  if (t.deviceOrientation) {
    text += " --device-orientation=" + std::to_string(*t.deviceOrientation);
  }
  if (t.angleDiff) {
    text += " --angle-diff=" + std::to_string(*t.angleDiff);
  }
  auto triple = [&](const char *name, const session::ThresholdTriple &v) {
    text += std::string(" ") + name + "=" + std::to_string(v.good) + "," +
            std::to_string(v.sw) + "," + std::to_string(v.tracking);
  };
  if (t.swThresholds) {
    triple("--sw-thresholds", *t.swThresholds);
  }
  if (t.strictThresholds) {
    triple("--strict-thresholds", *t.strictThresholds);
  }
  auto tolerance = [&](const char *name, const session::LinkTolerance &v) {
    char buffer[128];
    // Nine significant digits are enough to read a float back exactly; 0.1f is written as
    // 0.100000001.
    std::snprintf(
        buffer, sizeof buffer, " %s=%.9g,%.9g,%.9g,%.9g", name,
        static_cast<double>(v.moveDist), static_cast<double>(v.sizeRatioMin),
        static_cast<double>(v.sizeRatioMax), static_cast<double>(v.angle));
    text += buffer;
  };
  if (t.linkTolerance) {
    tolerance("--link-tolerance", *t.linkTolerance);
  }
  if (t.filterExemptTolerance) {
    tolerance("--filter-exempt-tolerance", *t.filterExemptTolerance);
  }
  // The recording holds the live filter's answers; without a filter no
  // hardware face could start a track, and the replay must know it.
  text += settings.filter ? " --filter=auto" : " --filter=none";
  return text;
}

} // namespace video
