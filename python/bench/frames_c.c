/* The frames of bench_update.py through the C interface alone, the same
 * calls the Python binding makes (store, run, read every result), to put
 * the binding's cost beside the library's. Prints one line per scene:
 * "<scene> <mode> <ns per frame>". */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "hwtracker.h"

static int32_t keep(int32_t faceId, int32_t conf, int32_t pose, int32_t angle,
                    int32_t size, int32_t centerX, int32_t centerY,
                    HWTDtResult *out, void *userData, int32_t held) {
  (void)conf, (void)userData, (void)held;
  out->FaceID = faceId;
  out->Conf = 900;
  out->Pose = pose;
  out->Angle = angle;
  out->Size = size;
  out->CenterX = centerX;
  out->CenterY = centerY;
  out->IsHWResult = 1;
  return 1;
}

/* The scenes of bench_update.py: n faces on a grid, drifting by a few
 * pixels from frame to frame. */
static void scene(int32_t n, int32_t frame, HWTInputFace *faces) {
  const int32_t phase = frame % 20;
  const int32_t drift = phase < 10 ? 2 * phase : 2 * (20 - phase);
  for (int32_t k = 0; k < n; ++k) {
    HWTInputFace f = {k,
                      9,
                      0,
                      0,
                      80,
                      200 + 150 * (k % 7) + drift,
                      200 + 150 * (k / 7) - drift};
    faces[k] = f;
  }
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(void) {
  const int32_t sizes[] = {5, 35};
  for (int s = 0; s < 2; ++s) {
    for (int mode = 0; mode < 2; ++mode) {
      const int32_t n = sizes[s];
      HWTRHandle *tracker = HWTracker_CreateHandle(35);
      HWTRResultHandle *results = HWTracker_CreateResultHandle();
      HWTCallbacks callbacks = {NULL, keep, NULL};
      HWTInputFace faces[35];
      HWTTrackResult out[35];
      const int32_t frames = 20000;
      double best = 1e9;
      for (int repeat = 0; repeat < 5; ++repeat) {
        const double start = now();
        for (int32_t frame = 0; frame < frames; ++frame) {
          scene(n, frame, faces);
          HWTracker_SetAllDetectResult(tracker, n, faces);
          HWTracker_Execute(tracker, results, 0, 0, 0, 0,
                            mode ? &callbacks : NULL);
          int32_t count = 0;
          HWTracker_GetConsistentCount(results, &count);
          for (int32_t i = 0; i < count; ++i) {
            HWTracker_GetConsistentResult(results, i, &out[i]);
          }
        }
        const double per = (now() - start) / frames * 1e9;
        best = per < best ? per : best;
      }
      printf("%d %s %.0f\n", n, mode ? "filter" : "none", best);
      HWTracker_DeleteResultHandle(results);
      HWTracker_DeleteHandle(tracker);
    }
  }
  return 0;
}
