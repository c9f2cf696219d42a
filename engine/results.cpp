#include <stdint.h>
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

// Which detectors contributed to a face: the types are two bits, the
// hardware detector's and the supplementary one's.
static_assert(DET_TYPE_HWOK_SWNG == 2 && DET_TYPE_HWNG_SWOK == 1 &&
                  DET_TYPE_HWOK_SWOK == 3 && DET_TYPE_NONE == 0,
              "one bit per detector");
int32_t detTypeOf(const HWTDtResult &face) {
  return (face.nDstID_HW >= 0 ? DET_TYPE_HWOK_SWNG : DET_TYPE_NONE) |
         (face.nDstID_IM >= 0 ? DET_TYPE_HWNG_SWOK : DET_TYPE_NONE);
}

static_assert(HWT_MAX_FACES <= 64, "one bit per track in a 64-bit word");

// Up to this many tracks every pair is tested straight from the table;
// above it the squares are prepared and swept.
constexpr int32_t kSweepFrom = 8;

// The lowest set bit's position in a word that has one.
int32_t lowestBit(uint64_t word) { return __builtin_ctzll(word); }

// The slots in ascending order of left edge, ties by slot: each sorted as
// one word, the key above the slot in the low byte.
template <typename Word>
void sortByLeft(const TrackSquare *squares, int32_t count, int32_t offset,
                int32_t *slots) {
  constexpr int32_t kShift = sizeof(Word) == 8 ? 32 : 8;
  Word byLeft[HWT_MAX_FACES];
  for (int32_t i = 0; i < count; ++i) {
    const Word key = Word{static_cast<uint32_t>(squares[i].left()) -
                          static_cast<uint32_t>(offset)}
                         << kShift |
                     static_cast<uint32_t>(i);
    int32_t at = i;
    for (; at > 0 && byLeft[at - 1] > key; --at) {
      byLeft[at] = byLeft[at - 1];
    }
    byLeft[at] = key;
  }
  for (int32_t a = 0; a < count; ++a) {
    slots[a] = static_cast<int32_t>(byLeft[a] & 0xffu);
  }
}

// Every overlapping pair of the squares, as bits: bit j of overlapsLater[i]
// for i < j. The squares in ascending order of left edge: those that can
// meet one along x follow it, up to the first that starts at or beyond its
// right edge.
void findOverlappingPairs(const TrackSquare *squares, int32_t count,
                          uint64_t *overlapsLater) {
  // Edges within 2^24 of the least fit a 32-bit key above the slot; any
  // others take 64 bits, the edge turned to order as unsigned.
  int32_t least = INT32_MAX;
  int32_t most = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    overlapsLater[i] = 0;
    least = squares[i].left() < least ? squares[i].left() : least;
    most = squares[i].left() > most ? squares[i].left() : most;
  }
  int32_t byLeft[HWT_MAX_FACES];
  if (static_cast<uint32_t>(most) - static_cast<uint32_t>(least) < (1u << 24)) {
    sortByLeft<uint32_t>(squares, count, least, byLeft);
  } else {
    sortByLeft<uint64_t>(squares, count, INT32_MIN, byLeft);
  }
  for (int32_t a = 0; a < count; ++a) {
    const int32_t first = byLeft[a];
    const int32_t right = squares[first].right();
    for (int32_t b = a + 1; b < count; ++b) {
      const int32_t second = byLeft[b];
      if (squares[second].left() >= right) {
        break;
      }
      if (squares[first].overlaps(squares[second])) {
        const int32_t low = first < second ? first : second;
        const int32_t high = first < second ? second : first;
        overlapsLater[low] |= uint64_t{1} << high;
      }
    }
  }
}

// Few tracks: every pair in turn, straight from the track table.
void suppressAmongFew(HWTRHandle &handle) {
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

// Many tracks: their squares prepared once, the overlapping pairs found by
// a sweep, the statuses kept in a compact array.
void suppressAmongMany(HWTRHandle &handle) {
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

  // Which pairs overlap does not depend on the statuses: the pairs are
  // found first, by a sweep along x that meets only squares whose x
  // intervals overlap, then judged in the order i, then j.
  uint64_t overlapsLater[HWT_MAX_FACES]; // bit j: i overlaps j, i < j
  findOverlappingPairs(squares, count, overlapsLater);
  for (int32_t i = 0; i + 1 < count; ++i) {
    // A track suppressed by one pair takes part in no later pair.
    for (uint64_t later = overlapsLater[i]; later != 0 && !invalid[i];
         later &= later - 1) {
      const int32_t j = lowestBit(later);
      if (invalid[j]) {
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

} // namespace

void suppressDuplicateTracks(HWTRHandle &handle) {
  if (handle.nTrackCount < 2) {
    return; // no pair
  }
  if (handle.nTrackCount <= kSweepFrom) {
    suppressAmongFew(handle);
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
