#include <string.h>

#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"

namespace hwt {

namespace {

const char *statusWord(int32_t status) {
  switch (status) {
  case kStatusDelay:
    return "DELAY";
  case kStatusConsist:
    return "CONSIST";
  case kStatusLostHw:
    return "LOST_HW";
  case kStatusLostSw:
    return "LOST_SW";
  case kStatusInvalid:
    return "INVALID";
  default:
    return "NONE";
  }
}

const char *detTypeWord(int32_t detType) {
  switch (detType) {
  case DET_TYPE_HWNG_SWOK:
    return "DET_TYPE_HWNG_SWOK";
  case DET_TYPE_HWOK_SWNG:
    return "DET_TYPE_HWOK_SWNG";
  case DET_TYPE_HWOK_SWOK:
    return "DET_TYPE_HWOK_SWOK";
  default:
    return "DET_TYPE_NONE";
  }
}

// Which detectors contributed to a face.
int32_t detTypeOf(const HWTDtResult &face) {
  const bool hardware = face.nDstID_HW >= 0;
  const bool supplementary = face.nDstID_IM >= 0;
  if (hardware && supplementary) {
    return DET_TYPE_HWOK_SWOK;
  }
  if (hardware) {
    return DET_TYPE_HWOK_SWNG;
  }
  return supplementary ? DET_TYPE_HWNG_SWOK : DET_TYPE_NONE;
}

} // namespace

void suppressDuplicateTracks(HWTRHandle &handle) {
  HoldInfo *table = handle.pHoldTable;
  const int32_t count = handle.nTrackCount;
  // Each track's reported square as its intervals along x and y, and its
  // status and history, taken once into compact arrays rather than once per
  // pair from the large track records.
  TrackSquare squares[HWT_MAX_FACES];
  bool invalid[HWT_MAX_FACES];
  int32_t history[HWT_MAX_FACES];
  for (int32_t i = 0; i < count; ++i) {
    const HWTDtResult &face = latestEntry(table[i]).outputResult;
    squares[i] = TrackSquare(face.CenterX, face.CenterY, face.Size);
    invalid[i] = table[i].Status == kStatusInvalid;
    history[i] = table[i].History;
  }
  // Pairs in the order i, then j: a track suppressed by one pair takes part
  // in no later pair.
  for (int32_t i = 0; i + 1 < count; ++i) {
    const TrackSquare &first = squares[i];
    for (int32_t j = i + 1; j < count && !invalid[i]; ++j) {
      if (invalid[j] || !first.overlaps(squares[j])) {
        continue;
      }
      // The track with more history survives; on a tie, the earlier slot.
      if (history[i] >= history[j]) {
        invalid[j] = true;
        table[j].Status = kStatusInvalid;
      } else {
        invalid[i] = true;
        table[i].Status = kStatusInvalid;
      }
    }
  }
}

void writeTrackResults(const HWTRHandle &handle, HWTRResultHandle &results) {
  // Every field of the records below the new count is written below; the
  // records from the old count on are zero already, since nothing else
  // writes them. So only the records between are cleared.
  const int32_t written = handle.nTrackCount;
  const int32_t stale = results.nResultCount < HWT_MAX_FACES
                            ? results.nResultCount
                            : HWT_MAX_FACES;
  if (stale > written) {
    memset(results.pResults + written, 0,
           sizeof(HWTTrackResult) * static_cast<size_t>(stale - written));
  }
  results.nResultCount = written;
  for (int32_t i = 0; i < handle.nTrackCount; ++i) {
    const HoldInfo &track = handle.pHoldTable[i];
    const HoldHistoryEntry &entry = latestEntry(track);
    const HWTDtResult &reported = entry.outputResult;
    HWTTrackResult &record = results.pResults[i];
    record.nDtFaceID = entry.dtResult.FaceID;
    record.nDstID_HW = reported.nDstID_HW;
    record.nDstID_IM = reported.nDstID_IM;
    record.TrackID = track.TrackID;
    record.nDtConf = entry.dtResult.Conf;
    record.nVerifiedConf = entry.verifiedResult.Conf;
    record.nConf_SW_FP = reported.nConf_SW_FP;
    record.nConf_SW_IM = reported.nConf_SW_IM;
    record.Conf = reported.Conf;
    record.Status = track.Status;
    record.Hold = track.Hold;
    record.Continue = track.Continue;
    record.History = track.History;
    record.Pose = reported.Pose;
    record.Angle = reported.Angle;
    record.Size = reported.Size;
    record.CenterX = reported.CenterX;
    record.CenterY = reported.CenterY;
    record.DetType = detTypeOf(reported);
    HWT_TRACE("writeTrackResults",
              "ID%4d,(%4d,%4d),Sz%4d,Cfd%4d,Dly%4d,Hst%4d,Hld%4d,%s,%d,%d,%d,"
              "%d,%s\n",
              record.TrackID, record.CenterX, record.CenterY, record.Size,
              record.Conf, record.Continue, record.History, record.Hold,
              statusWord(record.Status), record.nDstID_HW, record.nDstID_IM,
              record.nConf_SW_FP, record.nConf_SW_IM,
              detTypeWord(record.DetType));
  }
  HWT_TRACE("writeTrackResults", "******************************\n");
}

void log_printf_HoldInfo(const HoldInfo *track) {
  if (!traceGateOpen()) {
    return;
  }
  // Face fields from the reported face, source fields from verification.
  const HoldHistoryEntry &entry = latestEntry(*track);
  const HWTDtResult &reported = entry.outputResult;
  const HWTDtResult &verified = entry.verifiedResult;
  HWT_TRACE("log_printf_HoldInfo",
            "<RESULT TrackID=\"%d\" Continue=\"%d\" Hold=\"%d\" History=\"%d\" "
            "CenterX=\"%d\" CenterY=\"%d\" Size=\"%d\" Angle=\"%d\" "
            "Pose=\"%d\" Conf=\"%d\" Status=\"%s\" nDstID_HW=\"%d\" "
            "nDstID_IM=\"%d\" nConf_SW_FP=\"%d\" nConf_SW_IM=\"%d\" "
            "DetType=\"%s\" />\n",
            track->TrackID, track->Continue, track->Hold, track->History,
            reported.CenterX, reported.CenterY, reported.Size, reported.Angle,
            reported.Pose, reported.Conf, statusWord(track->Status),
            verified.nDstID_HW, verified.nDstID_IM, verified.nConf_SW_FP,
            verified.nConf_SW_IM, detTypeWord(detTypeOf(verified)));
}

} // namespace hwt
