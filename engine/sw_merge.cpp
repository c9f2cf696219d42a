#include <string.h>

#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

namespace {

// The first hardware face that the supplementary face coincides with, or
// -1. Faces appended earlier in this merge are never partners.
int32_t findHardwarePartner(const HWTInputFace &sw, const FrameState &frame,
                            int32_t hardwareCount, const LinkTolerance &tol) {
  for (int32_t h = 0; h < hardwareCount; ++h) {
    const HWTDtResult &hw = frame.curFaces[h];
    if (checkFaceOverlap(sw.CenterX, sw.CenterY, sw.Size, hw.CenterX,
                         hw.CenterY, hw.Size) != 0 &&
        checkFaceLink(sw, faceFields(hw), tol) == 1) {
      return h;
    }
  }
  return -1;
}

} // namespace

void mergeSupplementaryFaces(HWTRHandle &handle, const HWTCallbacks &callbacks,
                             FrameState &frame) {
  const int32_t hardwareCount = handle.nDetectCount;
  // Preset so that a detector that stores no count, or claims faces it did
  // not write, reports nothing that was not defined.
  frame.nSwFaces = 0;
  memset(frame.swFaces, 0, sizeof frame.swFaces);
  callbacks.pfnSwDetect(&frame.nSwFaces, frame.swFaces,
                        HWT_MAX_FACES - hardwareCount, callbacks.userData);

  // A detector reporting more than its free slots is read no further than
  // the buffer; its surplus faces can still mark hardware faces.
  int32_t reported = frame.nSwFaces;
  if (reported > HWT_MAX_FACES) {
    reported = HWT_MAX_FACES;
  }
  for (int32_t s = 0; s < reported; ++s) {
    const HWTInputFace &sw = frame.swFaces[s];
    const int32_t partner =
        findHardwarePartner(sw, frame, hardwareCount, handle.faceLinkTol);
    if (partner >= 0) {
      // Confirmation only; a later face finding the same partner wins.
      frame.curFaces[partner].nDstID_IM = sw.FaceID;
      frame.curFaces[partner].nConf_SW_IM = sw.Conf;
      continue;
    }
    // Appended behind the faces listed so far, which the list counts
    // itself: a detector that set the detection count meanwhile must not
    // move the end of the list.
    if (frame.nCurFaces >= HWT_MAX_FACES) {
      continue;
    }
    HWTDtResult &face = frame.curFaces[frame.nCurFaces];
    setFaceFields(face, sw);
    face.IsHWResult = 0;
    face.nDstID_HW = -1;
    face.nConf_SW_FP = -1;
    face.nDstID_IM = sw.FaceID;
    face.nConf_SW_IM = sw.Conf;
    ++frame.nCurFaces;
    handle.nDetectCount = frame.nCurFaces;
  }
}

} // namespace hwt
