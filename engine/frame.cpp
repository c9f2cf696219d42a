/*
 * Runs one tracking frame as a fixed chain of phases over a handle and a stack-held working state.
 * Stored detections become the face list, an optional detector callback may extend it, and linking
 * then pairs faces with the tracks' last outputs. Only after linking succeeds are tracks updated,
 * added, suppressed, reported and removed, so an allocation failure there ends the frame early.
 */
#include "frame.h"

#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"
#include "track_store.h"

namespace hwt {

void buildFaceList(HWTRHandle &handle, FrameState &frame) {
  // A count left above the capacity by an earlier frame's supplementary
  // faces must not read past the detection table.
  if (handle.nDetectCount > handle.nCapacity) {
    // Written back to the handle, so the lower count outlasts this call: with capacity 10, a count
    // of 12 becomes 10.
    handle.nDetectCount = handle.nCapacity;
  }
  // Only the records of the list are ever read; the merge presets the
  // records it appends itself.
  const int32_t count = handle.nDetectCount;
  // The list has HWT_MAX_FACES slots, so the capacity must not exceed that.
  for (int32_t i = 0; i < count; ++i) {
    const HWTInputFace &detection = handle.pDetectTable[i];
    HWTDtResult &face = frame.curFaces[i];
    setFaceFields(face, detection);
    face.IsHWResult = 1;
    face.nDstID_HW = detection.FaceID;
    face.nDstID_IM = -1;
    face.nConf_SW_FP = -1;
    face.nConf_SW_IM = -1;
  }
  frame.nCurFaces = count;
}

void traceFacesAndTakeSnapshot(const HWTRHandle &handle, FrameState &frame) {
  const bool tracing = traceGateOpen(); // no callback runs below
  HWT_TRACE_IF(tracing, "linkHoldInfo", "-----cur-----\n");
  HWT_TRACE_IF(tracing, "linkHoldInfo", "<HWDtResult>\n");
  for (int32_t k = 0; k < frame.nCurFaces; ++k) {
    const HWTDtResult &face = frame.curFaces[k];
    HWT_TRACE_IF(tracing, "linkHoldInfo", "No%3d,(%4d,%4d),Sz%4d\n", k,
                 face.CenterX, face.CenterY, face.Size);
    HWT_TRACE_IF(
        tracing, "linkHoldInfo",
        "<HWFACE No=\"%d\" Conf=\"%d\" Pose=\"%d\" Angle=\"%d\" "
        "Size=\"%d\" CenterX=\"%d\" CenterY=\"%d\" IsHWResult=\"%d\"/>\n",
        k, face.Conf, face.Pose, face.Angle, face.Size, face.CenterX,
        face.CenterY, face.IsHWResult);
  }
  HWT_TRACE_IF(tracing, "linkHoldInfo", "</HWDtResult>\n");
  HWT_TRACE_IF(tracing, "linkHoldInfo", "-----prev-----\n");
  for (int32_t t = 0; t < handle.nTrackCount; ++t) {
    const HWTDtResult &previous =
        latestEntry(handle.pHoldTable[t]).outputResult;
    // Needed by linking, so it is stored whether or not tracing is on.
    frame.prevFaces[t] = &previous;
    HWT_TRACE_IF(tracing, "linkHoldInfo", "No%3d,(%4d,%4d),Sz%4d\n", t,
                 previous.CenterX, previous.CenterY, previous.Size);
  }
  HWT_TRACE_IF(tracing, "linkHoldInfo", "--------------\n");
}

int32_t executeFrame(HWTRHandle *handle, HWTRResultHandle *results,
                     const HWTCallbacks *callbacks, CandidateOrderFn order) {
  if (handle == nullptr || results == nullptr) {
    return HWT_ERR_PARAM;
  }
  // Starts uninitialized; entries of curFaces at or past nCurFaces hold no meaningful values.
  FrameState frame;
  buildFaceList(*handle, frame);
  if (callbacks != nullptr && callbacks->pfnSwDetect != nullptr) {
    mergeSupplementaryFaces(*handle, *callbacks, frame);
  }
  traceFacesAndTakeSnapshot(*handle, frame);
  if (!linkHoldInfo(*handle, frame, order)) {
    return HWT_ERR_NOMEM; // tracks and results stay as the last frame left them
  }
  updateHoldInfo(*handle, callbacks, frame);
  addNewHoldInfo(*handle, callbacks, frame);
  // Runs after new tracks are added so that they are compared too, and before the results are
  // written so that these reflect the outcome.
  suppressDuplicateTracks(*handle);
  writeTrackResults(*handle, *results);
  removeFinishedTracks(*handle);
  return HWT_OK;
}

} // namespace hwt
