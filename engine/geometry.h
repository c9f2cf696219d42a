// Whether two faces are the same face. Both tests return 1 or 0.
#ifndef HWTRACKER_ENGINE_GEOMETRY_H
#define HWTRACKER_ENGINE_GEOMETRY_H

#include <stdint.h>

#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

// 1 when the intersection of the two squares covers more than half of the
// area of the smaller face's full side. Symmetric; touching edges do not
// overlap.
int32_t checkFaceOverlap(int32_t x1, int32_t y1, int32_t size1, int32_t x2,
                         int32_t y2, int32_t size2);

// 1 when the newer face a may continue the reference face b under tol.
// Not symmetric: a's size is the numerator of the size ratio and scales the
// distance bound.
int32_t checkFaceLink(const HWTInputFace &a, const HWTInputFace &b,
                      const LinkTolerance &tol);

} // namespace hwt

#endif
