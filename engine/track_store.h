// The track store's operations as the engine calls them. The exported
// functions of the same jobs are thin wrappers in api/.
#ifndef HWTRACKER_ENGINE_TRACK_STORE_H
#define HWTRACKER_ENGINE_TRACK_STORE_H

#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

// Marks a face record empty: fields FaceID..CenterY become
// HWT_INVALID_VALUE; the rest stays.
inline void invalidateFace(HWTDtResult &record) {
  record.FaceID = HWT_INVALID_VALUE;
  record.Conf = HWT_INVALID_VALUE;
  record.Pose = HWT_INVALID_VALUE;
  record.Angle = HWT_INVALID_VALUE;
  record.Size = HWT_INVALID_VALUE;
  record.CenterX = HWT_INVALID_VALUE;
  record.CenterY = HWT_INVALID_VALUE;
}

// Removes finished tracks (INVALID, held too long, or DELAY with Continue
// 0), keeping the order of the others.
void removeFinishedTracks(HWTRHandle &handle);

// Drops every track at once and clears the reset request; identifiers keep
// counting.
void dropAllTracks(HWTRHandle &handle);

} // namespace hwt

#endif
