// One tracking step: the frame's working arrays and its phases, in the
// order the frame runs them.
#ifndef HWTRACKER_ENGINE_FRAME_H
#define HWTRACKER_ENGINE_FRAME_H

#include <stdint.h>

#include "candidate_order.h"
#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

// Everything a frame carries from one phase to the next. Lives on the
// frame call's stack; nothing of it survives the frame.
struct FrameState {
  HWTDtResult curFaces[HWT_MAX_FACES]; // hardware faces, then appended ones
  int32_t nCurFaces;
  HWTInputFace swFaces[HWT_MAX_FACES]; // written by the supplementary detector
  int32_t nSwFaces;
  // Each track's last reported face, where its ring holds it: the link
  // tests read them before any track is updated.
  const HWTDtResult *prevFaces[HWT_MAX_FACES];
  int32_t trackLink[HWT_MAX_FACES];     // face continuing each track, or -1
  int32_t unlinkedFaces[HWT_MAX_FACES]; // faces no track took, ascending
  int32_t nUnlinked;
};

// Runs the whole frame with the given candidate order. Returns HWT_OK,
// HWT_ERR_PARAM for a null handle, or HWT_ERR_NOMEM.
int32_t executeFrame(HWTRHandle *handle, HWTRResultHandle *results,
                     const HWTCallbacks *callbacks, CandidateOrderFn order);

// Phase 1: the stored hardware detections become the face list.
void buildFaceList(HWTRHandle &handle, FrameState &frame);

// Phase 2: the supplementary detector's faces confirm hardware faces or
// join the list.
void mergeSupplementaryFaces(HWTRHandle &handle, const HWTCallbacks &callbacks,
                             FrameState &frame);

// Phase 3: the face list is traced and each track's last face is taken.
void traceFacesAndTakeSnapshot(const HWTRHandle &handle, FrameState &frame);

// The room past the last candidate that buildLinkCandidates may write to
// (a group of four faces is written whole before its count is known).
constexpr int32_t kCandidateSpare = 3;

// Every face-track pair that passes the link test, tracks outermost and
// faces ascending within a track, appended to list (which has room for
// kCandidateSpare keys and pairs more than the frame's faces times
// trackCount). The faces are the newer faces of the test.
void buildLinkCandidates(const HWTRHandle &handle, const FrameState &frame,
                         int32_t trackCount, CandidateList &list);

// Phase 4: faces are paired with tracks, nearest first. Returns false when
// the candidate buffer could not be obtained.
bool linkHoldInfo(const HWTRHandle &handle, FrameState &frame,
                  CandidateOrderFn order);

// Phase 5: every existing track is carried one frame forward.
void updateHoldInfo(HWTRHandle &handle, const HWTCallbacks *callbacks,
                    const FrameState &frame);

// Phase 6: unlinked faces that pass verification start tracks.
void addNewHoldInfo(HWTRHandle &handle, const HWTCallbacks *callbacks,
                    const FrameState &frame);

// Phase 7: of two live tracks reporting overlapping faces, the younger one
// becomes INVALID.
void suppressDuplicateTracks(HWTRHandle &handle);

// The same, every pair in turn, as the rule is written: what the lanes'
// search for pairs is held to.
void suppressDuplicateTracksLiteral(HWTRHandle &handle);

// Phase 8: one result record per live track.
void writeTrackResults(const HWTRHandle &handle, HWTRResultHandle &results);

// The RESULT trace line of a track's latest entry.
void log_printf_HoldInfo(const HoldInfo *track);

} // namespace hwt

#endif
