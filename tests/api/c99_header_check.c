/* Compiled as strict C99: the public header must need nothing more. */
#include "hwtracker.h"

int hwtracker_c99_header_check(void);

int hwtracker_c99_header_check(void) {
  HWTCallbacks callbacks = {0, 0, 0};
  HWTTrackResult result;
  result.DetType = DET_TYPE_NONE;
  return (callbacks.userData == 0) + result.DetType;
}
