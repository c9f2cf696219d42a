// Drives the whole exported interface from the fuzzer's bytes: each input is
// a program of calls (handles, detections, frames with hostile callbacks,
// results, tuning, trace switches and property texts). Besides what the
// sanitizers catch, a few properties that every frame must keep are checked
// here; a violation aborts, which the fuzzer reports as a finding.
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"
#include "host_platform.h"
#include "hwtracker.h"

namespace {

using hwtfuzz::anyFace;
using hwtfuzz::anyFloat;
using hwtfuzz::anyInt;
using hwtfuzz::ByteStream;
using hwtfuzz::require;

constexpr int kTrackerSlots = 2;
constexpr int kResultSlots = 2;

// Faces that drift a little from frame to frame, so that tracks live long
// enough to be held, confirmed, lost and suppressed.
struct SceneFace {
  int32_t centerX, centerY, size, angle;
};

struct Session {
  ByteStream *in;
  HWTRHandle *trackers[kTrackerSlots];
  int32_t capacity[kTrackerSlots];
  HWTRResultHandle *results[kResultSlots];
  SceneFace scene[HWT_MAX_FACES];
  HWTCallbacks callbacks;
};

Session *g_session;  // the session whose callbacks are running
int g_callbackDepth; // callbacks running inside callbacks

// Trackers whose frame is running, outermost first: a frame call on one of
// them must be refused.
constexpr int kMaxRunning = 8;
HWTRHandle *g_running[kMaxRunning];
HWTRResultHandle *g_runningResults[kMaxRunning]; // what each frame writes
int g_runningCount;

// The operation being run at each callback depth.
uint8_t g_operation[4];

// Set once a callback changed a tracker whose frame was running (stored
// faces, parameters or tracks under its feet): from then on results keep
// to their bounds, but the tracks need no longer make sense, in this frame
// or any later one. Refused frames and frames of other trackers leave
// every check on.
bool g_spoiled;

void runOperation(Session &s, uint8_t code);
bool allowedInsideCallback(uint8_t code);
bool changesTheTracker(uint8_t code);

// Whether a running frame is to write into results: deleting them must be
// refused.
bool isBeingWritten(const HWTRResultHandle *results) {
  for (int i = 0; i < g_runningCount; ++i) {
    if (results != nullptr && g_runningResults[i] == results) {
      return true;
    }
  }
  return false;
}

bool isRunning(const HWTRHandle *tracker) {
  for (int i = 0; i < g_runningCount; ++i) {
    if (tracker != nullptr && g_running[i] == tracker) {
      return true;
    }
  }
  return false;
}

// Now and then a callback calls the tracker back (see
// allowedInsideCallback).
void maybeReenter(ByteStream &in) {
  if (in.byte() < 0xf0 || g_callbackDepth >= 2) {
    return;
  }
  const uint8_t code = in.byte() % 32;
  if (!allowedInsideCallback(code)) {
    return;
  }
  ++g_callbackDepth;
  runOperation(*g_session, code);
  --g_callbackDepth;
}

int32_t fuzzFilter(int32_t faceId, int32_t conf, int32_t pose, int32_t angle,
                   int32_t size, int32_t centerX, int32_t centerY,
                   HWTDtResult *out, void *userData, int32_t bRecheckHeld) {
  require(userData == g_session, "filter got someone else's userData");
  require(out != nullptr, "filter got no output record");
  require(bRecheckHeld == 0 || bRecheckHeld == 1, "bRecheckHeld not 0 or 1");
  ByteStream &in = *g_session->in;
  maybeReenter(in);
  const uint8_t mode = in.byte();
  int32_t fields[12];
  if ((mode & 1) != 0) {
    // A filter that keeps the face and re-scores it.
    const int32_t echoed[12] = {faceId,  conf, pose, angle, size, centerX,
                                centerY, 1,    -1,   -1,    -1,   -1};
    memcpy(fields, echoed, sizeof fields);
    fields[1] = static_cast<int32_t>(in.byte()) * 8;
  } else {
    for (int32_t &field : fields) {
      field = anyInt(in);
    }
  }
  // Some filters leave fields as they were; the record is not preset.
  const uint8_t keepMask = (mode & 2) != 0 ? in.byte() : 0;
  int32_t *target = &out->FaceID;
  for (int i = 0; i < 12; ++i) {
    if (i >= 8 || (keepMask & (1u << i)) == 0) {
      target[i] = fields[i];
    }
  }
  return anyInt(in);
}

void fuzzDetect(int32_t *count, HWTInputFace *faces, int32_t freeSlots,
                void *userData) {
  require(userData == g_session, "detector got someone else's userData");
  require(count != nullptr && faces != nullptr, "detector got null buffers");
  require(freeSlots >= 0 && freeSlots <= HWT_MAX_FACES,
          "freeSlots outside 0..35");
  ByteStream &in = *g_session->in;
  maybeReenter(in);
  const int written = in.byte() % (HWT_MAX_FACES + 1); // the buffer holds 35
  for (int i = 0; i < written; ++i) {
    faces[i] = anyFace(in);
  }
  switch (in.byte() & 3) {
  case 0:
    *count = written;
    break;
  case 1:
    *count = anyInt(in);
    break;
  case 2:
    *count = freeSlots + static_cast<int8_t>(in.byte());
    break;
  default:
    break; // a detector that forgets to store the count
  }
}

void discardLine(void *, int32_t module, int32_t level, const char *tag,
                 int32_t line, const char *text) {
  char formatted[1200];
  snprintf(formatted, sizeof formatted, "%d %d %s:%d %s", module, level, tag,
           line, text);
  volatile char first = formatted[0];
  (void)first;
}

HWTRHandle *pickTracker(Session &s, int *slot = nullptr) {
  const int which = s.in->byte() % (kTrackerSlots + 1);
  if (slot != nullptr) {
    *slot = which;
  }
  HWTRHandle *tracker = which < kTrackerSlots ? s.trackers[which] : nullptr;
  if (g_callbackDepth > 0 && isRunning(tracker) &&
      changesTheTracker(g_operation[g_callbackDepth])) {
    g_spoiled = true;
  }
  return tracker;
}

HWTRResultHandle *pickResults(Session &s) {
  const int which = s.in->byte() % (kResultSlots + 1);
  return which < kResultSlots ? s.results[which] : nullptr;
}

const HWTCallbacks *pickCallbacks(Session &s, HWTCallbacks &record) {
  const uint8_t mode = s.in->byte();
  if ((mode & 7) == 0) {
    return nullptr;
  }
  record.userData = s.callbacks.userData;
  record.pfnFPFilter = (mode & 1) != 0 ? fuzzFilter : nullptr;
  record.pfnSwDetect = (mode & 2) != 0 ? fuzzDetect : nullptr;
  return &record;
}

int32_t capacityOf(const Session &s, const HWTRHandle *tracker) {
  for (int i = 0; i < kTrackerSlots; ++i) {
    if (tracker != nullptr && s.trackers[i] == tracker) {
      return s.capacity[i];
    }
  }
  return 0;
}

// Everything a completed frame must leave in the result handle.
void checkResults(const HWTRResultHandle *results, int32_t capacity,
                  bool spoiled) {
  int32_t count = -1;
  require(HWTracker_GetConsistentCount(results, &count) == HWT_OK,
          "count of a live result handle not readable");
  require(count >= 0 && count <= capacity, "result count beyond capacity");
  int32_t ids[HWT_MAX_FACES];
  for (int32_t i = 0; i < count; ++i) {
    HWTTrackResult r;
    require(HWTracker_GetConsistentResult(results, i, &r) == HWT_OK,
            "result below the count not readable");
    if (spoiled) {
      continue;
    }
    require(r.Status >= HWT_STATUS_DELAY && r.Status <= HWT_STATUS_INVALID,
            "result with an unknown status");
    require(r.TrackID != -1 || r.Status == HWT_STATUS_INVALID,
            "track without identifier that is not INVALID");
    const int32_t detType = (r.nDstID_HW >= 0 ? 2 : 0) + (r.nDstID_IM >= 0);
    require(r.DetType == detType, "DetType disagrees with the sources");
    ids[i] = r.TrackID;
    for (int32_t j = 0; j < i; ++j) {
      require(ids[j] == -1 || ids[j] != r.TrackID, "two tracks share an ID");
    }
  }
  HWTTrackResult untouched;
  memset(&untouched, 0x5a, sizeof untouched);
  require(HWTracker_GetConsistentResult(results, count, &untouched) ==
              HWT_ERR_PARAM,
          "result at the count readable");
  const unsigned char *bytes = reinterpret_cast<unsigned char *>(&untouched);
  for (size_t b = 0; b < sizeof untouched; ++b) {
    require(bytes[b] == 0x5a, "rejected read wrote the output");
  }
}

// What a result handle holds, to show that a refused frame wrote nothing.
struct ResultSnapshot {
  int32_t count;
  HWTTrackResult records[HWT_MAX_FACES];
};

ResultSnapshot snapshotOf(const HWTRResultHandle *results) {
  ResultSnapshot snapshot;
  memset(&snapshot, 0, sizeof snapshot);
  if (results != nullptr) {
    HWTracker_GetConsistentCount(results, &snapshot.count);
    for (int32_t i = 0; i < snapshot.count && i < HWT_MAX_FACES; ++i) {
      HWTracker_GetConsistentResult(results, i, &snapshot.records[i]);
    }
  }
  return snapshot;
}

// Runs one frame call on tracker. A missing handle gives -3; so does a
// tracker whose frame is already running, and then the result handle keeps
// what it held. Otherwise 0, since the candidate buffer is always obtained
// here.
template <typename Call>
void checkedFrame(Session &s, HWTRHandle *tracker, HWTRResultHandle *results,
                  Call call) {
  const bool missing = tracker == nullptr || results == nullptr;
  if (!missing && isRunning(tracker)) {
    const ResultSnapshot before = snapshotOf(results);
    require(call() == HWT_ERR_PARAM,
            "a frame inside a running frame of its tracker was not refused");
    const ResultSnapshot after = snapshotOf(results);
    require(memcmp(&before, &after, sizeof before) == 0,
            "a refused frame changed the results");
    return;
  }
  const bool tracked = tracker != nullptr && g_runningCount < kMaxRunning;
  if (tracked) {
    g_runningResults[g_runningCount] = results;
    g_running[g_runningCount++] = tracker;
  }
  const int32_t status = call();
  if (tracked) {
    --g_runningCount;
  }
  require(status == (missing ? HWT_ERR_PARAM : HWT_OK),
          "frame returned an unexpected status");
  if (status == HWT_OK) {
    checkResults(results, capacityOf(s, tracker), g_spoiled);
  }
}

void createTracker(Session &s) {
  int slot = 0;
  pickTracker(s, &slot);
  slot %= kTrackerSlots;
  const uint8_t mode = s.in->byte();
  const int32_t capacity =
      (mode & 1) != 0 ? static_cast<int32_t>(mode >> 1) % 40 : anyInt(*s.in);
  HWTRHandle *created = HWTracker_CreateHandle(capacity);
  require((created != nullptr) == (capacity >= 1 && capacity <= HWT_MAX_FACES),
          "creation outcome disagrees with the capacity");
  if (created == nullptr) {
    return;
  }
  HWTracker_DeleteHandle(s.trackers[slot]);
  s.trackers[slot] = created;
  s.capacity[slot] = capacity;
}

// Inside a callback, the tracker whose frame is running refuses deletion.
void deleteTracker(Session &s) {
  int slot = 0;
  HWTRHandle *tracker = pickTracker(s, &slot);
  const bool refused = tracker == nullptr || isRunning(tracker);
  require(HWTracker_DeleteHandle(tracker) == (refused ? HWT_ERR_PARAM : HWT_OK),
          "deletion status");
  if (!refused) {
    s.trackers[slot] = nullptr;
  }
}

void createResults(Session &s) {
  const int slot = s.in->byte() % kResultSlots;
  HWTRResultHandle *created = HWTracker_CreateResultHandle();
  require(created != nullptr, "result handle not created");
  int32_t count = -1;
  HWTracker_GetConsistentCount(created, &count);
  require(count == 0, "fresh result handle not empty");
  if (isBeingWritten(s.results[slot])) {
    require(HWTracker_DeleteResultHandle(s.results[slot]) == HWT_ERR_PARAM,
            "deleted the result handle a frame is writing");
    HWTracker_DeleteResultHandle(created);
    return;
  }
  HWTracker_DeleteResultHandle(s.results[slot]);
  s.results[slot] = created;
}

void deleteResults(Session &s) {
  const int slot = s.in->byte() % (kResultSlots + 1);
  if (slot == kResultSlots) {
    require(HWTracker_DeleteResultHandle(nullptr) == HWT_ERR_PARAM,
            "deleting null results");
    return;
  }
  if (isBeingWritten(s.results[slot])) {
    require(HWTracker_DeleteResultHandle(s.results[slot]) == HWT_ERR_PARAM,
            "deleted the result handle a frame is writing");
    return;
  }
  HWTracker_DeleteResultHandle(s.results[slot]);
  s.results[slot] = nullptr;
}

void storeAll(Session &s, HWTRHandle *tracker) {
  HWTInputFace faces[HWT_MAX_FACES];
  const uint8_t mode = s.in->byte();
  const int32_t count = (mode & 1) != 0 ? (mode >> 1) % 37 : anyInt(*s.in);
  const int filled = count >= 0 && count <= HWT_MAX_FACES ? count : 0;
  for (int i = 0; i < filled; ++i) {
    faces[i] = anyFace(*s.in);
  }
  // A caller's array holds its count; a null one is a caller's slip.
  const bool nullArray = (mode & 0x80) != 0;
  HWTracker_SetAllDetectResult(tracker, count, nullArray ? nullptr : faces);
}

void storeOne(Session &s, HWTRHandle *tracker) {
  const uint8_t mode = s.in->byte();
  const int32_t index = (mode & 1) != 0 ? (mode >> 1) % 37 : anyInt(*s.in);
  const HWTInputFace face = anyFace(*s.in);
  HWTracker_SetDetectResult(tracker, index,
                            (mode & 0x80) != 0 ? nullptr : &face);
}

void readResult(Session &s) {
  HWTRResultHandle *results = pickResults(s);
  const uint8_t mode = s.in->byte();
  const int32_t index = (mode & 1) != 0 ? (mode >> 1) % 37 : anyInt(*s.in);
  HWTTrackResult record;
  int32_t count = 0;
  const int32_t status = HWTracker_GetConsistentResult(
      results, index, (mode & 0x80) != 0 ? nullptr : &record);
  if (results != nullptr && (mode & 0x80) == 0) {
    HWTracker_GetConsistentCount(results, &count);
    require((status == HWT_OK) == (index >= 0 && index < count),
            "result read outcome disagrees with the count");
  }
  if ((mode & 0x40) != 0) {
    HWTracker_GetConsistentCount(results, nullptr);
  }
}

void runFrame(Session &s, int entry) {
  HWTRHandle *tracker = pickTracker(s);
  HWTRResultHandle *results = pickResults(s);
  HWTCallbacks record;
  const HWTCallbacks *callbacks = pickCallbacks(s, record);
  switch (entry) {
  case 0: {
    const int32_t w3 = anyInt(*s.in), w4 = anyInt(*s.in);
    const int32_t w5 = anyInt(*s.in), w6 = anyInt(*s.in);
    checkedFrame(s, tracker, results, [&] {
      return HWTracker_Execute(tracker, results, w3, w4, w5, w6, callbacks);
    });
    break;
  }
  case 1: {
    const int32_t reserved = anyInt(*s.in);
    checkedFrame(s, tracker, results, [&] {
      return HWTHandle_Execute(tracker, results, callbacks, reserved);
    });
    break;
  }
  default: {
    const int32_t reserved = anyInt(*s.in);
    checkedFrame(s, tracker, results, [&] {
      return HWT_ExecuteMain(tracker, results, callbacks, reserved);
    });
    break;
  }
  }
}

// The camera's loop: the scene's faces drift, are stored, and a frame runs.
void sceneFrame(Session &s) {
  HWTRHandle *tracker = pickTracker(s);
  HWTRResultHandle *results = pickResults(s);
  const uint8_t mode = s.in->byte();
  const int32_t count = mode % (HWT_MAX_FACES + 1);
  HWTInputFace faces[HWT_MAX_FACES];
  for (int32_t i = 0; i < count; ++i) {
    SceneFace &f = s.scene[i];
    const uint8_t step = s.in->byte();
    f.centerX += static_cast<int8_t>(step) / 8;
    f.centerY += static_cast<int8_t>(step << 4) / 16;
    faces[i] = {i, 9 - (step % 4), 0, f.angle, f.size, f.centerX, f.centerY};
  }
  HWTracker_SetAllDetectResult(tracker, count, faces);
  HWTCallbacks record;
  const HWTCallbacks *callbacks = pickCallbacks(s, record);
  checkedFrame(s, tracker, results, [&] {
    return HWTracker_Execute(tracker, results, 0, 0, 0, 0, callbacks);
  });
}

// A crowd that keeps the filter's verdict out of the way: every face is
// accepted, so that many tracks live at once.
int32_t crowdFilter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
                    int32_t size, int32_t centerX, int32_t centerY,
                    HWTDtResult *out, void *userData, int32_t bRecheckHeld) {
  require(userData == g_session, "filter got someone else's userData");
  require(bRecheckHeld == 0 || bRecheckHeld == 1, "bRecheckHeld not 0 or 1");
  *out = {faceId, 1000, pose, angle, size, centerX, centerY, 1, -1, -1, -1, -1};
  return 1;
}

// Up to 35 faces on a grid of nearly touching squares that jitter from
// frame to frame, under a tolerance loose enough for neighbours to link:
// many candidate pairs with many distinct keys for the association.
void crowdFrames(Session &s) {
  HWTRHandle *tracker = pickTracker(s);
  HWTRResultHandle *results = pickResults(s);
  const int32_t count = 1 + s.in->byte() % HWT_MAX_FACES;
  const int32_t spacing = 16 + s.in->byte();
  const float moveDist = static_cast<float>(s.in->byte()) / 16.0f;
  HWTracker_SetFaceLinkTolerance(tracker, moveDist, 0.5f, 2.0f, 360.0f);
  const HWTCallbacks callbacks = {&s, crowdFilter, nullptr};
  const int32_t frames = 1 + s.in->byte() % 8;
  const int32_t jitter = spacing / 8 + 1;
  for (int32_t frame = 0; frame < frames; ++frame) {
    HWTInputFace faces[HWT_MAX_FACES];
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x =
          1000 + (i % 7) * spacing + static_cast<int8_t>(s.in->byte()) % jitter;
      const int32_t y =
          1000 + (i / 7) * spacing + static_cast<int8_t>(s.in->byte()) % jitter;
      faces[i] = {i, 9, 0, 0, spacing, x, y};
    }
    HWTracker_SetAllDetectResult(tracker, count, faces);
    checkedFrame(s, tracker, results, [&] {
      return HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks);
    });
  }
}

void reseedScene(Session &s) {
  for (SceneFace &f : s.scene) {
    f.centerX = s.in->byte() * 16;
    f.centerY = s.in->byte() * 16;
    f.size = 30 + s.in->byte();
    f.angle = static_cast<int8_t>(s.in->byte());
    if ((s.in->byte() & 7) == 0) {
      break;
    }
  }
}

void tune(Session &s, HWTRHandle *tracker) {
  const uint8_t which = s.in->byte() % 8;
  switch (which) {
  case 0:
    HWTracker_SetHoldCount(tracker, anyInt(*s.in));
    break;
  case 1:
    HWTracker_SetDelayCount(tracker, anyInt(*s.in));
    break;
  case 2:
    HWTracker_SetDeviceOrientation(tracker, anyInt(*s.in));
    break;
  case 3:
    HWTracker_SetAngleDiffForStrictThresholds(tracker, anyInt(*s.in));
    break;
  case 4: {
    const int32_t a = anyInt(*s.in), b = anyInt(*s.in), c = anyInt(*s.in);
    HWTracker_SetSwThresholds(tracker, a, b, c);
    break;
  }
  case 5: {
    const int32_t a = anyInt(*s.in), b = anyInt(*s.in), c = anyInt(*s.in);
    HWTracker_SetStrictSwThresholds(tracker, a, b, c);
    break;
  }
  case 6: {
    const float a = anyFloat(*s.in), b = anyFloat(*s.in);
    const float c = anyFloat(*s.in), d = anyFloat(*s.in);
    HWTracker_SetFaceLinkTolerance(tracker, a, b, c, d);
    break;
  }
  default: {
    const float a = anyFloat(*s.in), b = anyFloat(*s.in);
    const float c = anyFloat(*s.in), d = anyFloat(*s.in);
    HWTracker_SetFilterExemptFaceLinkTolerance(tracker, a, b, c, d);
    break;
  }
  }
}

// Getters with any output pointer missing: a rejected call writes nothing.
void query(Session &s, HWTRHandle *tracker) {
  const uint8_t which = s.in->byte() % 8;
  const uint8_t nullMask = s.in->byte();
  int32_t ints[3] = {0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a};
  float floats[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  auto intAt = [&](int i) { return (nullMask >> i) & 1 ? nullptr : &ints[i]; };
  auto floatAt = [&](int i) {
    return (nullMask >> i) & 1 ? nullptr : &floats[i];
  };
  int32_t status;
  switch (which) {
  case 0:
    status = HWTracker_GetHoldCount(tracker, intAt(0));
    break;
  case 1:
    status = HWTracker_GetDelayCount(tracker, intAt(0));
    break;
  case 2:
    status = HWTracker_GetDeviceOrientation(tracker, intAt(0));
    break;
  case 3:
    status = HWTracker_GetAngleDiffForStrictThresholds(tracker, intAt(0));
    break;
  case 4:
    status = HWTracker_GetSwThresholds(tracker, intAt(0), intAt(1), intAt(2));
    break;
  case 5:
    status =
        HWTracker_GetStrictSwThresholds(tracker, intAt(0), intAt(1), intAt(2));
    break;
  case 6:
    status = HWTracker_GetFaceLinkTolerance(tracker, floatAt(0), floatAt(1),
                                            floatAt(2), floatAt(3));
    break;
  default:
    status = HWTracker_GetFilterExemptFaceLinkTolerance(
        tracker, floatAt(0), floatAt(1), floatAt(2), floatAt(3));
    break;
  }
  if (status != HWT_OK) {
    for (int32_t value : ints) {
      require(value == 0x5a5a5a5a, "rejected getter wrote an output");
    }
    for (float value : floats) {
      require(value == -7.0f, "rejected getter wrote an output");
    }
  }
}

void invalidateRecord(Session &s) {
  if ((s.in->byte() & 1) != 0) {
    invalidateHWTDtResult(nullptr);
    return;
  }
  HWTDtResult record;
  int32_t *fields = &record.FaceID;
  for (int i = 0; i < 12; ++i) {
    fields[i] = anyInt(*s.in);
  }
  const HWTDtResult before = record;
  invalidateHWTDtResult(&record);
  const int32_t *after = &record.FaceID;
  const int32_t *original = &before.FaceID;
  for (int i = 0; i < 12; ++i) {
    require(after[i] == (i < 7 ? HWT_INVALID_VALUE : original[i]),
            "invalidation touched the wrong fields");
  }
}

void setProperty(Session &s) {
  static const char *const kKeys[] = {"persist.camera.imglib.logs",
                                      "persist.camera.imglib.logsMod"};
  const uint8_t mode = s.in->byte();
  const char *key = kKeys[mode & 1];
  if ((mode & 2) != 0) {
    property_set(key, nullptr);
    return;
  }
  char text[128];
  const size_t length = s.in->byte() % sizeof text;
  for (size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>(s.in->byte());
  }
  text[length] = '\0';
  if (length == sizeof text - 1) {
    text[length - 1] = '\0';
  }
  property_set(key, text);
}

enum Operation : uint8_t {
  kCreateTracker,
  kDeleteTracker,
  kInitializeParameter,
  kSetDetectCount,
  kSetDetectResult,
  kSetAllDetectResult,
  kCreateResults,
  kDeleteResults,
  kGetCount,
  kGetResult,
  kExecute,
  kHandleExecute,
  kExecuteMain,
  kResetTracking,
  kResetTracker,
  kDeleteHoldInfo,
  kInvalidate,
  kTune,
  kQuery,
  kTraceSwitch,
  kSetProperty,
  kLogGlobals,
  kReseedScene,
  kSceneFrame, // the most frequent: every value up to the last
  kCrowdFrames = 31,
};

// Any operation but one that replaces a tracker, which the frame in
// progress may be using. Deleting or replacing a result handle is allowed:
// the one a running frame writes must be refused.
bool allowedInsideCallback(uint8_t code) { return code != kCreateTracker; }

// Whether the operation, picking a tracker whose frame is running, changes
// what that frame works on. Frames are refused, queries only read, and a
// reset request waits for the next frame.
bool changesTheTracker(uint8_t code) {
  switch (code) {
  case kInitializeParameter:
  case kSetDetectCount:
  case kSetDetectResult:
  case kSetAllDetectResult:
  case kResetTracker:
  case kDeleteHoldInfo:
  case kTune:
  case kCrowdFrames: // sets the tolerance and stores faces
    return true;
  default:
    // Every code from kSceneFrame up runs a scene frame, which stores its
    // faces before the frame call.
    return code >= kSceneFrame;
  }
}

void runOperation(Session &s, uint8_t code) {
  g_operation[g_callbackDepth] = code;
  const Operation op = code <= kSceneFrame || code == kCrowdFrames
                           ? static_cast<Operation>(code)
                           : kSceneFrame;
  switch (op) {
  case kCreateTracker:
    createTracker(s);
    break;
  case kDeleteTracker:
    deleteTracker(s);
    break;
  case kInitializeParameter: {
    HWTRHandle *tracker = pickTracker(s);
    HWTRHandle_InitializeParameter(tracker, anyInt(*s.in));
    break;
  }
  case kSetDetectCount: {
    HWTRHandle *tracker = pickTracker(s);
    HWTracker_SetDetectCount(tracker, anyInt(*s.in));
    break;
  }
  case kSetDetectResult:
    storeOne(s, pickTracker(s));
    break;
  case kSetAllDetectResult:
    storeAll(s, pickTracker(s));
    break;
  case kCreateResults:
    createResults(s);
    break;
  case kDeleteResults:
    deleteResults(s);
    break;
  case kGetCount: {
    HWTRResultHandle *results = pickResults(s);
    int32_t count;
    HWTracker_GetConsistentCount(results,
                                 (s.in->byte() & 1) ? nullptr : &count);
    break;
  }
  case kGetResult:
    readResult(s);
    break;
  case kExecute:
    runFrame(s, 0);
    break;
  case kHandleExecute:
    runFrame(s, 1);
    break;
  case kExecuteMain:
    runFrame(s, 2);
    break;
  case kResetTracking:
    HWTracker_ResetTracking(pickTracker(s));
    break;
  case kResetTracker: {
    HWTRHandle *tracker = pickTracker(s);
    require(resetTracker(tracker) ==
                (tracker != nullptr ? HWT_OK : HWT_ERR_PARAM),
            "resetTracker status");
    break;
  }
  case kDeleteHoldInfo: {
    HWTRHandle *tracker = pickTracker(s);
    require(deleteHoldInfo(tracker) ==
                (tracker != nullptr ? HWT_OK : HWT_ERR_PARAM),
            "deleteHoldInfo status");
    break;
  }
  case kInvalidate:
    invalidateRecord(s);
    break;
  case kTune:
    tune(s, pickTracker(s));
    break;
  case kQuery:
    query(s, pickTracker(s));
    break;
  case kTraceSwitch:
    corvix_dbg_set_enabled((s.in->byte() & 1) != 0 ? 1 : anyInt(*s.in));
    break;
  case kSetProperty:
    setProperty(s);
    break;
  case kLogGlobals:
    g_imgLogModuleMask = anyInt(*s.in);
    g_imgloglevel = anyInt(*s.in);
    break;
  case kReseedScene:
    reseedScene(s);
    break;
  case kSceneFrame:
    sceneFrame(s);
    break;
  case kCrowdFrames:
    crowdFrames(s);
    break;
  }
}

// Every input starts from the same process state.
void resetProcessState() {
  property_set("persist.camera.imglib.logs", nullptr);
  property_set("persist.camera.imglib.logsMod", nullptr);
  corvix_dbg_set_enabled(0);
  corvix_dbg_set_sink(discardLine, nullptr);
  g_imgloglevel = 0;
  g_imgLogModuleMask = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  resetProcessState();
  ByteStream in(data, size);
  Session session = {};
  session.in = &in;
  session.callbacks.userData = &session;
  for (int i = 0; i < HWT_MAX_FACES; ++i) {
    session.scene[i] = {100 + 60 * (i % 7), 100 + 60 * (i / 7), 50, 0};
  }
  g_session = &session;
  g_spoiled = false;
  g_runningCount = 0;
  while (!in.empty()) {
    runOperation(session, in.byte() % 32);
  }
  for (HWTRHandle *tracker : session.trackers) {
    HWTracker_DeleteHandle(tracker);
  }
  for (HWTRResultHandle *results : session.results) {
    HWTracker_DeleteResultHandle(results);
  }
  g_session = nullptr;
  return 0;
}
