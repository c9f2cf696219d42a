// Runs a scene through the tracker's entry points, reached with dlsym on
// the tracker's own handle, and writes or compares a transcript of every
// frame's results and the whole trace.
//
//   hijack_probe LIBRARY --write FILE    the transcript, into FILE
//   hijack_probe LIBRARY --compare FILE  the same transcript, or exit 1
//
// Compare mode expects a library ahead of the tracker in the process that
// defines the tracker's exported names (see impostor.c): whatever the
// tracker calls internally must not reach it.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_platform.h"
#include "hwtracker.h"

namespace {

// Loads the tracker library named on the command line, collects its exported functions into a
// table of pointers, and drives a fixed run of frames through that table. Results and trace lines
// go into one string stream in the order they happen, so the transcript shows both what was
// computed and when. Write mode stores that text. Compare mode first checks that the impostor
// holds the process-wide names, then runs the scene, checks the impostor's counter and compares
// the text. The counter must be read after the scene and before the probe's own deliberate call.
#define HWT_ENTRY(name) decltype(&::name) name
// One pointer per entry point, typed from the header's declaration. The leading :: names the
// global function rather than the member being declared, and decltype does not evaluate its
// operand, so the table makes no link-time reference to the tracker.
struct Api {
  HWT_ENTRY(HWTracker_CreateHandle);
  HWT_ENTRY(HWTracker_DeleteHandle);
  HWT_ENTRY(HWTRHandle_InitializeParameter);
  HWT_ENTRY(HWTracker_SetDetectCount);
  HWT_ENTRY(HWTracker_SetDetectResult);
  HWT_ENTRY(HWTracker_SetAllDetectResult);
  HWT_ENTRY(HWTracker_CreateResultHandle);
  HWT_ENTRY(HWTracker_DeleteResultHandle);
  HWT_ENTRY(HWTracker_GetConsistentCount);
  HWT_ENTRY(HWTracker_GetConsistentResult);
  HWT_ENTRY(HWTracker_Execute);
  HWT_ENTRY(HWTHandle_Execute);
  HWT_ENTRY(HWT_ExecuteMain);
  HWT_ENTRY(HWTracker_ResetTracking);
  HWT_ENTRY(resetTracker);
  HWT_ENTRY(deleteHoldInfo);
  HWT_ENTRY(HWTracker_SetHoldCount);
  HWT_ENTRY(HWTracker_SetDelayCount);
};
#undef HWT_ENTRY

// Looks the name up from the given handle, which keeps the probe's own calls away from the
// impostor; a plain call by name could bind to whichever library comes first.
template <typename Fn> bool resolve(void *library, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn == nullptr) {
    fprintf(stderr, "hijack_probe: %s not found in the tracker\n", name);
  }
  return fn != nullptr;
}

// Stops at the first missing name, since && short-circuits, and leaves the later members unset;
// the table may be used only when this returns true.
bool resolveAll(void *library, Api &api) {
// One token supplies both the string to look up and the member to fill, so the two cannot drift
// apart.
#define HWT_RESOLVE(name) resolve(library, #name, api.name)
  return HWT_RESOLVE(HWTracker_CreateHandle) &&
         HWT_RESOLVE(HWTracker_DeleteHandle) &&
         HWT_RESOLVE(HWTRHandle_InitializeParameter) &&
         HWT_RESOLVE(HWTracker_SetDetectCount) &&
         HWT_RESOLVE(HWTracker_SetDetectResult) &&
         HWT_RESOLVE(HWTracker_SetAllDetectResult) &&
         HWT_RESOLVE(HWTracker_CreateResultHandle) &&
         HWT_RESOLVE(HWTracker_DeleteResultHandle) &&
         HWT_RESOLVE(HWTracker_GetConsistentCount) &&
         HWT_RESOLVE(HWTracker_GetConsistentResult) &&
         HWT_RESOLVE(HWTracker_Execute) && HWT_RESOLVE(HWTHandle_Execute) &&
         HWT_RESOLVE(HWT_ExecuteMain) && HWT_RESOLVE(HWTracker_ResetTracking) &&
         HWT_RESOLVE(resetTracker) && HWT_RESOLVE(deleteHoldInfo) &&
         HWT_RESOLVE(HWTracker_SetHoldCount) &&
         HWT_RESOLVE(HWTracker_SetDelayCount);
#undef HWT_RESOLVE
}

// The context is the stream that runScene registered, which must outlive the registration. The
// unnamed fifth argument is left out of the transcript.
void traceLine(void *context, int32_t module, int32_t level, const char *tag,
               int32_t, const char *text) {
  *static_cast<std::ostringstream *>(context)
      << "trace " << module << ' ' << level << ' ' << tag << '|' << text
      << '\n';
}

// Rejects faces right of x = 2500 and keeps the others.
int32_t filter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
               int32_t size, int32_t centerX, int32_t centerY, HWTDtResult *out,
               void *, int32_t) {
  *out = {faceId,  centerX < 2500 ? 900 : 200,
          pose,    angle,
          size,    centerX,
          centerY, 1,
          -1,      -1,
          -1,      -1};
  // Returns 1 for rejected faces too; what marks them is the confidence of 200 written above,
  // against 900 for the others.
  return 1;
}

// Confirms the face near (1000, 1000) and reports one of its own.
void detect(int32_t *count, HWTInputFace *faces, int32_t freeSlots, void *) {
  int32_t n = 0;
  // With one free slot only face 70 is stored, and with none nothing is; the count then reports
  // just what was written.
  if (n < freeSlots) {
    faces[n++] = {70, 700, 0, 0, 100, 1003, 1002};
  }
  if (n < freeSlots) {
    faces[n++] = {71, 700, 0, 0, 80, 6000, 6000};
  }
  *count = n;
}

void writeResults(const Api &api, const HWTRResultHandle *results,
                  int32_t status, std::ostringstream &out) {
  // Stays -1 if the call does not write it, which shows in the frame line and makes the loop run
  // zero times.
  int32_t count = -1;
  api.HWTracker_GetConsistentCount(results, &count);
  out << "frame " << status << ' ' << count << '\n';
  for (int32_t i = 0; i < count; ++i) {
    HWTTrackResult r;
    api.HWTracker_GetConsistentResult(results, i, &r);
    // Reads the record as a run of int32_t values, so nDtFaceID must be its first member and the
    // rest must be int32_t too, without padding.
    const int32_t *fields = &r.nDtFaceID;
    out << "  ";
    for (size_t f = 0; f < sizeof r / sizeof *fields; ++f) {
      out << fields[f] << ' ';
    }
    out << '\n';
  }
}

// Faces that come, move and go, with rejected faces, supplementary faces,
// a reset request, a reinitialisation and all three frame calls, so that
// every exported name the tracker could call for itself is exercised.
std::string runScene(const Api &api) {
  std::ostringstream out;
  property_set("persist.camera.imglib.logsMod", nullptr);
  // The sink goes in before the handles are created and comes out after they are deleted, so trace
  // lines from both ends of their life are recorded.
  corvix_dbg_set_sink(traceLine, &out);
  corvix_dbg_set_enabled(1);
  HWTRHandle *tracker = api.HWTracker_CreateHandle(4);
  HWTRResultHandle *results = api.HWTracker_CreateResultHandle();
  if (tracker == nullptr || results == nullptr) {
    // The sink holds the address of a local stream, so it must be removed before returning.
    corvix_dbg_set_sink(nullptr, nullptr);
    return "no handles\n";
  }
  api.HWTracker_SetDelayCount(tracker, 1);
  api.HWTracker_SetHoldCount(tracker, 2);
  const HWTCallbacks callbacks = {nullptr, filter, detect};
  // Feeding alternates with frame % 2 and the frame call with frame % 3, so six successive frames
  // cover every pairing. Frame 5, for example, feeds faces one at a time and runs HWT_ExecuteMain.
  for (int32_t frame = 0; frame < 14; ++frame) {
    std::vector<HWTInputFace> faces;
    faces.push_back({1, 9, 0, 0, 100, 1000 + 4 * frame, 1000});
    if (frame % 4 != 3) {
      faces.push_back({2, 9, 0, 10, 120, 2000 + 3 * frame, 1500});
    }
    // Face 3 moves from x = 2980 in frame 4 to 2935 in frame 13, so it stays on the side that
    // filter rejects.
    if (frame >= 4) {
      faces.push_back({3, 8, 0, -20, 90, 3000 - 5 * frame, 800});
    }
    if (frame == 6) {
      api.HWTracker_ResetTracking(tracker);
    }
    if (frame == 9) {
      api.HWTRHandle_InitializeParameter(tracker, 4);
    }
    if (frame % 2 == 0) {
      api.HWTracker_SetAllDetectResult(
          tracker, static_cast<int32_t>(faces.size()), faces.data());
    } else {
      api.HWTracker_SetDetectCount(tracker, static_cast<int32_t>(faces.size()));
      for (size_t i = 0; i < faces.size(); ++i) {
        api.HWTracker_SetDetectResult(tracker, static_cast<int32_t>(i),
                                      &faces[i]);
      }
    }
    int32_t status;
    switch (frame % 3) {
    case 0:
      status = api.HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks);
      break;
    case 1:
      status = api.HWTHandle_Execute(tracker, results, &callbacks, 0);
      break;
    default:
      status = api.HWT_ExecuteMain(tracker, results, &callbacks, 0);
      break;
    }
    writeResults(api, results, status, out);
  }
  out << "deleteHoldInfo " << api.deleteHoldInfo(tracker) << '\n';
  out << "resetTracker " << api.resetTracker(tracker) << '\n';
  // No faces have been fed since frame 13, and there are no callbacks. The call runs before
  // writeResults starts, so this frame's trace precedes its result lines.
  writeResults(api, results,
               api.HWTracker_Execute(tracker, results, 0, 0, 0, 0, nullptr),
               out);
  api.HWTracker_DeleteResultHandle(results);
  api.HWTracker_DeleteHandle(tracker);
  corvix_dbg_set_enabled(0);
  corvix_dbg_set_sink(nullptr, nullptr);
  return out.str();
}

// The first line where the two transcripts differ, for the failure report.
void reportDifference(const std::string &expected, const std::string &got) {
  std::istringstream a(expected), b(got);
  std::string lineA, lineB;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) {
      return;
    }
    if (!moreA || !moreB || lineA != lineB) {
      fprintf(stderr, "line %d\n  expected: %s\n  got:      %s\n", line,
              moreA ? lineA.c_str() : "(end)", moreB ? lineB.c_str() : "(end)");
      return;
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4 ||
      (strcmp(argv[2], "--write") != 0 && strcmp(argv[2], "--compare") != 0)) {
    fprintf(stderr, "usage: hijack_probe LIBRARY --write|--compare FILE\n");
    return 2;
  }
  const bool compare = strcmp(argv[2], "--compare") == 0;
  // RTLD_LOCAL keeps the tracker's names out of the global scope, so loading it here does not make
  // the RTLD_DEFAULT lookups below find it.
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  Api api;
  if (library == nullptr || !resolveAll(library, api)) {
    fprintf(stderr, "hijack_probe: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }

  // In compare mode the impostor must be in place: the process-wide names
  // are its own, not the tracker's.
  using CallsFn = int (*)();
  const auto impostorCalls = reinterpret_cast<CallsFn>(
      dlsym(RTLD_DEFAULT, "hwtracker_impostor_calls"));
  void *const global = dlsym(RTLD_DEFAULT, "deleteHoldInfo");
  // One name stands for them all: if the global lookup gives the tracker's own address, nothing is
  // ahead of it. Write mode accepts null from both lookups.
  if (compare && (impostorCalls == nullptr || global == nullptr ||
                  global == reinterpret_cast<void *>(api.deleteHoldInfo))) {
    fprintf(stderr, "hijack_probe: no impostor ahead of the tracker\n");
    return 1;
  }

  const std::string transcript = runScene(api);
  if (!compare) {
    std::ofstream(argv[3]) << transcript;
    printf("%zu bytes of transcript\n", transcript.size());
    return 0;
  }

  // Failures are counted rather than returned at once, so a single run reports on both the counter
  // and the transcript.
  int failures = 0;
  const int received = impostorCalls();
  if (received != 0) {
    fprintf(stderr, "hijack_probe: the tracker called the impostor %d times\n",
            received);
    ++failures;
  }
  // The impostor does count what reaches it.
  reinterpret_cast<decltype(&deleteHoldInfo)>(global)(nullptr);
  // With 0 received the count must now be 1; otherwise a counter that never moves would look like
  // a tracker that makes no such calls.
  if (impostorCalls() != received + 1) {
    fprintf(stderr, "hijack_probe: the impostor counts no calls\n");
    ++failures;
  }
  std::ifstream file(argv[3]);
  std::stringstream expected;
  expected << file.rdbuf();
  if (!file || expected.str() != transcript) {
    fprintf(stderr, "hijack_probe: results or trace changed\n");
    reportDifference(expected.str(), transcript);
    ++failures;
  }
  if (failures == 0) {
    printf("%zu bytes of transcript unchanged with the impostor in place\n",
           transcript.size());
  }
  dlclose(library);
  return failures == 0 ? 0 : 1;
}
