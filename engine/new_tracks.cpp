#include "frame.h"
#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"
#include "track_store.h"
#include "verification.h"
#include "wrap_math.h"

namespace hwt {

namespace {

// Fills the first free slot with a track founded by face. A hardware face
// that fails verification still takes the slot for this frame, INVALID and
// without an identifier, so that it is reported once.
void startTrack(HWTRHandle &handle, const HWTCallbacks *callbacks,
                const HWTDtResult &face, HWTDtResult &verified) {
  HWT_TRACE("addNewHoldInfo", "<FPFILTER>\n");
  verifyDtResult(face, &verified, callbacks, handle.nSwThreshold,
                 handle.nSwThresholdStrict, handle.nDeviceOrientation,
                 handle.nAngleDiffForStrict, 0);
  verified.IsHWResult = face.IsHWResult;
  HWT_TRACE("addNewHoldInfo", "</FPFILTER>\n");

  // A filter that ran a frame of this tracker may have taken the last free
  // slot meanwhile; the face then gets none.
  if (handle.nTrackCount >= handle.nCapacity) {
    return;
  }
  HoldInfo &track = handle.pHoldTable[handle.nTrackCount];
  HoldHistoryEntry &first = track.pHistory[0];
  first.dtResult = face;
  first.verifiedResult = verified;
  first.outputResult = face;

  // Compared with the plain threshold, also where verification used the
  // strict one. Supplementary faces are never rejected here.
  const bool rejected =
      face.IsHWResult != 0 && verified.Conf < handle.nSwThreshold;
  if (rejected) {
    invalidateFace(first.verifiedResult);
    first.outputResult.Conf = 0;
    track.Status = kStatusInvalid;
    track.TrackID = -1;
  } else {
    track.TrackID = handle.nNextTrackID;
    handle.nNextTrackID = wrapAdd(handle.nNextTrackID, 1);
    first.outputResult.Conf = verified.Conf;
    track.Status = handle.nDelayCount != 0 ? kStatusDelay : kStatusConsist;
  }
  track.Hold = 0;
  track.Continue = 1;
  track.History = 1;
  ++handle.nTrackCount;
  log_printf_HoldInfo(&track);
}

} // namespace

void addNewHoldInfo(HWTRHandle &handle, const HWTCallbacks *callbacks,
                    const FrameState &frame) {
  HWTDtResult verified = {}; // shared by all faces, like the filter's record
  for (int32_t p = 0; p < frame.nUnlinked; ++p) {
    // A full table passes over this face and, since nothing frees a slot
    // before the frame ends, every later one.
    if (handle.nTrackCount >= handle.nCapacity) {
      continue;
    }
    const int32_t f = frame.unlinkedFaces[p];
    HWT_TRACE("addNewHoldInfo", "<RESULTINFO NewNo=\"%d\">\n", p);
    startTrack(handle, callbacks, frame.curFaces[f], verified);
    HWT_TRACE("addNewHoldInfo", "NEW      ->No%3d \n", f);
    HWT_TRACE("addNewHoldInfo", "</RESULTINFO>\n");
  }
}

} // namespace hwt
