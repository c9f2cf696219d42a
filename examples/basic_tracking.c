/* Runs a few frames of one face walking across the picture, with a simple
 * false-positive filter, and prints every result. */
#include <stdio.h>

#include "hwtracker.h"

/* Keeps the face as it is and rescales a detection's hardware confidence
 * (0..639 on the tracker's scale) to 600..999, so that a confident face
 * starts a track. A held face (re-checked in a frame where no detector saw
 * it) is rejected, so that its track is held for the hold count of frames
 * and then ends: approving held faces would keep a false detection alive
 * forever. */
static int32_t keep_face(int32_t face_id, int32_t conf, int32_t pose,
                         int32_t angle, int32_t size, int32_t center_x,
                         int32_t center_y, HWTDtResult *out, void *user_data,
                         int32_t recheck_held) {
  (void)user_data;
  out->FaceID = face_id;
  out->Conf = recheck_held ? 0 : 600 + conf * 400 / 640;
  out->Pose = pose;
  out->Angle = angle;
  out->Size = size;
  out->CenterX = center_x;
  out->CenterY = center_y;
  out->IsHWResult = 1;
  return 1;
}

static const char *status_name(int32_t status) {
  static const char *const names[] = {"NONE",    "DELAY",   "CONSIST",
                                      "LOST_HW", "LOST_SW", "INVALID"};
  return (status >= 1 && status <= 5) ? names[status] : names[0];
}

int main(void) {
  HWTRHandle *tracker = HWTracker_CreateHandle(10);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  if (tracker == NULL || results == NULL) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  HWTCallbacks callbacks = {NULL, keep_face, NULL};

  for (int32_t frame = 0; frame < 10; ++frame) {
    /* The detector misses the face in frames 6 and 7. */
    HWTInputFace face = {0, 9, 0, 0, 120, 200 + 8 * frame, 300};
    int32_t faces = (frame == 6 || frame == 7) ? 0 : 1;
    HWTracker_SetAllDetectResult(tracker, faces, &face);
    if (HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks) != HWT_OK) {
      fprintf(stderr, "frame %d failed\n", (int)frame);
      return 1;
    }
    int32_t count = 0;
    HWTracker_GetConsistentCount(results, &count);
    printf("frame %d: %d result(s)\n", (int)frame, (int)count);
    for (int32_t i = 0; i < count; ++i) {
      HWTTrackResult r;
      HWTracker_GetConsistentResult(results, i, &r);
      printf(
          "  track %d %-7s at (%d, %d) size %d conf %d hold %d continue %d\n",
          (int)r.TrackID, status_name(r.Status), (int)r.CenterX, (int)r.CenterY,
          (int)r.Size, (int)r.Conf, (int)r.Hold, (int)r.Continue);
    }
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
  return 0;
}
