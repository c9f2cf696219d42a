#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"
#include "square_lanes.h"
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

// Which detectors contributed to a face: the types are two bits, the
// hardware detector's and the supplementary one's.
static_assert(DET_TYPE_HWOK_SWNG == 2 && DET_TYPE_HWNG_SWOK == 1 &&
                  DET_TYPE_HWOK_SWOK == 3 && DET_TYPE_NONE == 0,
              "one bit per detector");
int32_t detTypeOf(const HWTDtResult &face) {
  return (face.nDstID_HW >= 0 ? DET_TYPE_HWOK_SWNG : DET_TYPE_NONE) |
         (face.nDstID_IM >= 0 ? DET_TYPE_HWNG_SWOK : DET_TYPE_NONE);
}

// Up to this many tracks every pair is tested straight from the table;
// above it the squares are prepared and tested eight at a time.
constexpr int32_t kLanesFrom = 8;

// The tracks prepared for suppression: each track's reported square, and
// its status and history, taken once into compact arrays rather than once
// per pair from the large track records, and the squares as lanes.
struct SuppressionTable {
  int32_t count;
  SquareSources sources;
  bool invalid[HWT_MAX_FACES];
  int32_t history[HWT_MAX_FACES];
  SquareLanes lanes;

  explicit SuppressionTable(const HWTRHandle &handle)
      : count(handle.nTrackCount) {
    for (int32_t i = 0; i < count; ++i) {
      const HoldInfo &track = handle.pHoldTable[i];
      const HWTDtResult &face = latestEntry(track).outputResult;
      sources.x[i] = face.CenterX;
      sources.y[i] = face.CenterY;
      sources.size[i] = face.Size;
      invalid[i] = track.Status == kStatusInvalid;
      sources.taking[i] = invalid[i] ? 0 : -1;
      history[i] = track.History;
    }
    sources.endAt(count);
    lanes.prepare(sources, count);
  }

  TrackSquare square(int32_t i) const {
    return TrackSquare(sources.x[i], sources.y[i], sources.size[i]);
  }

  // Judges the pair of i and the later track j, which overlap: the track
  // with more history survives; on a tie, the earlier slot. Returns whether
  // i was suppressed.
  bool judge(HoldInfo *table, int32_t i, int32_t j) {
    if (history[i] >= history[j]) {
      invalid[j] = true;
      table[j].Status = kStatusInvalid;
      return false;
    }
    invalid[i] = true;
    table[i].Status = kStatusInvalid;
    return true;
  }
};

// The pairs of track i with the tracks of the lanes from j on that
// meeting holds, in order, each overlapping pair judged; returns whether i
// was suppressed. Out of line, since few groups have a lane that meets:
// the loop over the groups keeps its registers for the lanes.
__attribute__((noinline)) bool judgeMeeting(SuppressionTable &tracks,
                                            HoldInfo *table, int32_t i,
                                            int32_t j, SquareWord meeting) {
  const TrackSquare first = tracks.square(i);
  while (meeting != 0) {
    const int32_t second = j + nextLane(meeting);
    if (!tracks.invalid[second] && first.overlaps(tracks.square(second)) &&
        tracks.judge(table, i, second)) {
      return true;
    }
  }
  return false;
}

// Track i against every later track, eight at a time; stops once i is
// suppressed.
void judgeLater(SuppressionTable &tracks, HoldInfo *table, int32_t i) {
  const SquareTest test(tracks.lanes, i);
  for (int32_t j = i + 1; j < tracks.count; j += kSquareLanes) {
    const SquareWord meeting = test.meeting(tracks.lanes, j);
    if (meeting != 0 && judgeMeeting(tracks, table, i, j, meeting)) {
      return;
    }
  }
}

// Many tracks: the pairs in the order i, then j, as the rule is written,
// a suppressed track taking part in no later pair. Eight pairs at a time
// are tested for intervals that meet along both axes, which every
// overlapping pair does; only those that do are tested in full.
void suppressAmongMany(HWTRHandle &handle) {
  SuppressionTable tracks(handle);
  for (int32_t i = 0; i + 1 < tracks.count; ++i) {
    if (!tracks.invalid[i]) {
      judgeLater(tracks, handle.pHoldTable, i);
    }
  }
}

} // namespace

void suppressDuplicateTracksLiteral(HWTRHandle &handle) {
  HoldInfo *table = handle.pHoldTable;
  const int32_t count = handle.nTrackCount;
  struct Square {
    int32_t x, y, size;
  } squares[HWT_MAX_FACES];
  for (int32_t i = 0; i < count; ++i) {
    const HWTDtResult &face = latestEntry(table[i]).outputResult;
    squares[i] = {face.CenterX, face.CenterY, face.Size};
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    const Square &first = squares[i];
    for (int32_t j = i + 1; j < count; ++j) {
      if (table[i].Status == kStatusInvalid ||
          table[j].Status == kStatusInvalid) {
        continue;
      }
      const Square &second = squares[j];
      if (checkFaceOverlap(first.x, first.y, first.size, second.x, second.y,
                           second.size) == 0) {
        continue;
      }
      if (table[i].History >= table[j].History) {
        table[j].Status = kStatusInvalid;
      } else {
        table[i].Status = kStatusInvalid;
      }
    }
  }
}

void suppressDuplicateTracks(HWTRHandle &handle) {
  if (handle.nTrackCount < 2) {
    return; // no pair
  }
  // A few tracks cost less in turn, straight from the track table.
  if (handle.nTrackCount <= kLanesFrom) {
    suppressDuplicateTracksLiteral(handle);
  } else {
    suppressAmongMany(handle);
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
  const bool tracing = traceGateOpen(); // no callback runs below
  const HoldInfo *table = handle.pHoldTable;
  HWTTrackResult *records = results.pResults;
  for (int32_t i = 0; i < written; ++i) {
    const HoldInfo &track = table[i];
    const HoldHistoryEntry &entry = latestEntry(track);
    const HWTDtResult &reported = entry.outputResult;
    HWTTrackResult &record = records[i];
    record.nDtFaceID = entry.dtResult.FaceID;
    memcpy(&record.nDstID_HW, &reported.nDstID_HW, 2 * sizeof(int32_t));
    record.TrackID = track.TrackID;
    record.nDtConf = entry.dtResult.Conf;
    record.nVerifiedConf = entry.verifiedResult.Conf;
    memcpy(&record.nConf_SW_FP, &reported.nConf_SW_FP, 2 * sizeof(int32_t));
    record.Conf = reported.Conf;
    // Runs of fields that lie in the same order in both records.
    static_assert(offsetof(HWTTrackResult, nDstID_IM) -
                              offsetof(HWTTrackResult, nDstID_HW) ==
                          offsetof(HWTDtResult, nDstID_IM) -
                              offsetof(HWTDtResult, nDstID_HW) &&
                      offsetof(HWTTrackResult, nConf_SW_IM) -
                              offsetof(HWTTrackResult, nConf_SW_FP) ==
                          offsetof(HWTDtResult, nConf_SW_IM) -
                              offsetof(HWTDtResult, nConf_SW_FP),
                  "the source fields side by side");
    static_assert(
        offsetof(HWTTrackResult, History) - offsetof(HWTTrackResult, Status) ==
                offsetof(HoldInfo, History) - offsetof(HoldInfo, Status) &&
            offsetof(HWTTrackResult, CenterY) -
                    offsetof(HWTTrackResult, Pose) ==
                offsetof(HWTDtResult, CenterY) - offsetof(HWTDtResult, Pose),
        "Status .. History and Pose .. CenterY side by side");
    memcpy(&record.Status, &track.Status, 4 * sizeof(int32_t));
    memcpy(&record.Pose, &reported.Pose, 5 * sizeof(int32_t));
    record.DetType = detTypeOf(reported);
    HWT_TRACE_IF(tracing, "writeTrackResults",
                 "ID%4d,(%4d,%4d),Sz%4d,Cfd%4d,Dly%4d,Hst%4d,Hld%4d,%s,%d,%d,"
                 "%d,%d,%s\n",
                 record.TrackID, record.CenterX, record.CenterY, record.Size,
                 record.Conf, record.Continue, record.History, record.Hold,
                 statusWord(record.Status), record.nDstID_HW, record.nDstID_IM,
                 record.nConf_SW_FP, record.nConf_SW_IM,
                 detTypeWord(record.DetType));
  }
  HWT_TRACE_IF(tracing, "writeTrackResults",
               "******************************\n");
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
