// Frames for the allocation tests. Nothing here allocates, so that every
// request the probe sees while a frame runs comes from the tracker.
#ifndef HWTRACKER_TESTS_ALLOC_SCENES_H
#define HWTRACKER_TESTS_ALLOC_SCENES_H

#include <stdint.h>
#include <string.h>

#include <ostream>

#include "host_platform.h"
#include "hwtracker.h"
#include "records.h"

namespace scenes {

// A filter that keeps every face and scores it well above the thresholds.
inline int32_t acceptingFilter(int32_t faceId, int32_t conf, int32_t pose,
                               int32_t angle, int32_t size, int32_t centerX,
                               int32_t centerY, HWTDtResult *out, void *,
                               int32_t) {
  (void)conf;
  *out = {faceId, 800, pose, angle, size, centerX, centerY, 1, -1, -1, -1, -1};
  return 1;
}

// A detector that confirms the first hardware face, if there is one, and
// reports two faces of its own far away from every other face.
inline void appendingDetector(int32_t *count, HWTInputFace *faces,
                              int32_t freeSlots, void *userData) {
  const auto *hardware = static_cast<const HWTInputFace *>(userData);
  int32_t n = 0;
  if (freeSlots > 0 && freeSlots < HWT_MAX_FACES && hardware != nullptr) {
    faces[n++] = {90,
                  700,
                  0,
                  hardware[0].Angle,
                  hardware[0].Size,
                  hardware[0].CenterX,
                  hardware[0].CenterY};
  }
  for (int32_t i = 0; i < 2 && n < freeSlots; ++i) {
    faces[n++] = {91 + i, 700, 0, 0, 80, 20000 + 400 * i, 20000};
  }
  *count = n;
}

enum class Kind {
  kIdle,    // no face, ever
  kTypical, // three faces drifting slowly
  kChurn,   // faces come and go, at their own rhythms
  kCrowded, // 35 faces on a grid, every frame
};

// The hardware faces of frame number frame; returns their count.
inline int32_t facesOf(Kind kind, int32_t frame, HWTInputFace *out) {
  int32_t n = 0;
  switch (kind) {
  case Kind::kIdle:
    break;
  case Kind::kTypical:
    for (int32_t i = 0; i < 3; ++i) {
      out[n++] = {i, 9, 0, 0, 100, 300 + 400 * i + (frame % 20), 500};
    }
    break;
  case Kind::kChurn:
    for (int32_t i = 0; i < 6; ++i) {
      if ((frame / (i + 2)) % 2 == 0) {
        out[n++] = {i, 9, 0, 0, 90, 200 + 300 * i + (frame % 7), 800};
      }
    }
    break;
  case Kind::kCrowded:
    for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
      out[n++] = {i,
                  9,
                  0,
                  0,
                  60,
                  100 + 200 * (i % 7) + (frame % 3),
                  100 + 200 * (i / 7)};
    }
    break;
  }
  return n;
}

inline const char *nameOf(Kind kind) {
  switch (kind) {
  case Kind::kIdle:
    return "idle";
  case Kind::kTypical:
    return "typical";
  case Kind::kChurn:
    return "churn";
  case Kind::kCrowded:
    return "crowded";
  }
  return "?";
}

inline void PrintTo(Kind kind, std::ostream *out) { *out << nameOf(kind); }

// Everything of the tracker that a frame may change, copied out.
struct TrackerState {
  int32_t nTrackCount;
  int32_t nNextTrackID;
  HoldInfo slots[HWT_MAX_FACES];
  HoldHistoryEntry rings[HWT_MAX_FACES][HOLD_HISTORY_LEN];
};

inline void capture(const HWTRHandle &handle, TrackerState &state) {
  memset(&state, 0, sizeof state);
  state.nTrackCount = handle.nTrackCount;
  state.nNextTrackID = handle.nNextTrackID;
  for (int32_t i = 0; i < handle.nCapacity; ++i) {
    state.slots[i] = handle.pHoldTable[i];
    memcpy(state.rings[i], handle.pHoldTable[i].pHistory,
           sizeof state.rings[i]);
  }
}

inline bool sameSlot(const HoldInfo &a, const HoldInfo &b) {
  return a.pHistory == b.pHistory && a.TrackID == b.TrackID &&
         a.Status == b.Status && a.Hold == b.Hold && a.Continue == b.Continue &&
         a.History == b.History;
}

inline bool sameState(const TrackerState &a, const TrackerState &b) {
  if (a.nTrackCount != b.nTrackCount || a.nNextTrackID != b.nNextTrackID) {
    return false;
  }
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    if (!sameSlot(a.slots[i], b.slots[i])) {
      return false;
    }
  }
  return memcmp(a.rings, b.rings, sizeof a.rings) == 0;
}

// The result handle's contents as the caller reads them.
struct Results {
  int32_t count;
  HWTTrackResult records[HWT_MAX_FACES];
};

inline void read(const HWTRResultHandle *handle, Results &results) {
  memset(&results, 0, sizeof results);
  HWTracker_GetConsistentCount(handle, &results.count);
  for (int32_t i = 0; i < results.count && i < HWT_MAX_FACES; ++i) {
    HWTracker_GetConsistentResult(handle, i, &results.records[i]);
  }
}

inline bool sameResults(const Results &a, const Results &b) {
  return a.count == b.count &&
         memcmp(a.records, b.records,
                sizeof(HWTTrackResult) * static_cast<size_t>(a.count)) == 0;
}

// Counts trace lines and formats nothing: the host logger has already
// formatted each line into its own buffer.
struct LineCounter {
  int lines = 0;
  static void receive(void *context, int32_t, int32_t, const char *, int32_t,
                      const char *) {
    ++static_cast<LineCounter *>(context)->lines;
  }
  LineCounter() {
    property_set("persist.camera.imglib.logsMod", nullptr); // default: on
    corvix_dbg_set_sink(&LineCounter::receive, this);
    corvix_dbg_set_enabled(1);
  }
  ~LineCounter() {
    corvix_dbg_set_enabled(0);
    corvix_dbg_set_sink(nullptr, nullptr);
  }
  LineCounter(const LineCounter &) = delete;
  LineCounter &operator=(const LineCounter &) = delete;
};

} // namespace scenes

#endif
