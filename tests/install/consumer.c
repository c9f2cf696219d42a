/* A program that uses the installed package: one face, one frame, one
 * result. Prints the result and fails unless the face started a track. */
#include <stdio.h>

#include "hwtracker.h"

/* Accepts every face as it is, with a confidence that starts a track. */
static int32_t accept_face(int32_t face_id, int32_t conf, int32_t pose,
                           int32_t angle, int32_t size, int32_t center_x,
                           int32_t center_y, HWTDtResult *out, void *user_data,
                           int32_t recheck_held) {
  (void)conf;
  (void)user_data;
  (void)recheck_held;
  out->FaceID = face_id;
  out->Conf = 999;
  out->Pose = pose;
  out->Angle = angle;
  out->Size = size;
  out->CenterX = center_x;
  out->CenterY = center_y;
  out->IsHWResult = 1;
  return 1;
}

int main(void) {
  HWTRHandle *tracker = HWTracker_CreateHandle(4);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  if (tracker == NULL || results == NULL) {
    fprintf(stderr, "consumer: cannot create the handles\n");
    return 1;
  }
  HWTCallbacks callbacks = {NULL, accept_face, NULL};
  HWTInputFace face = {0, 9, 0, 0, 120, 200, 300};
  int32_t status = HWTracker_SetAllDetectResult(tracker, 1, &face);
  if (status == HWT_OK) {
    status = HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks);
  }
  int32_t count = 0;
  HWTTrackResult result = {0};
  if (status == HWT_OK) {
    status = HWTracker_GetConsistentCount(results, &count);
  }
  if (status == HWT_OK && count == 1) {
    status = HWTracker_GetConsistentResult(results, 0, &result);
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);

  if (status != HWT_OK || count != 1) {
    fprintf(stderr, "consumer: status %d, %d result(s)\n", (int)status,
            (int)count);
    return 1;
  }
  printf("hwtracker %s: track %d status %d at (%d, %d) size %d\n", HWT_VERSION,
         (int)result.TrackID, (int)result.Status, (int)result.CenterX,
         (int)result.CenterY, (int)result.Size);
  /* A new face starts track 1 in its delay period, where it was seen. */
  return (result.TrackID == 1 && result.Status == HWT_STATUS_DELAY &&
          result.CenterX == 200 && result.CenterY == 300 && result.Size == 120)
             ? 0
             : 1;
}
