/*
 * Turns raw fuzzer bytes into integers, floats and faces, and aborts the process when a checked
 * property fails. Each draw reads a selector byte first and then as many more bytes as the chosen
 * form needs, so the stream position is the only state the draws share. Changing the order or
 * number of reads, or a table's length, changes what saved inputs decode to.
 */
#include "fuzz_input.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace hwtfuzz {

namespace {

// Limits, the face scale around the defaults, and the values just beyond
// where a 32-bit square or sum overflows.
const int32_t kNotableInts[] = {0,
                                1,
                                -1,
                                2,
                                3,
                                9,
                                10,
                                34,
                                35,
                                36,
                                50,
                                60,
                                100,
                                359,
                                360,
                                361,
                                -360,
                                500,
                                640,
                                680,
                                700,
                                740,
                                46340,
                                46341,
                                -46341,
                                65535,
                                0x40000000,
                                715827882,
                                715827883,
                                INT32_MAX - 1,
                                INT32_MAX,
                                HWT_INVALID_VALUE,
                                INT32_MIN + 1};

} // namespace

[[noreturn]] void violated(const char *what) {
  fprintf(stderr, "hwtracker fuzzer: %s\n", what);
  abort();
}

// Unlike assert, this check stays active when NDEBUG is defined.
void require(bool condition, const char *what) {
  if (!condition) {
    violated(what);
  }
}

// The low two bits of the first byte pick the form, the upper six the table entry: 20 gives form 0
// and index 5, the value 9. An exhausted stream yields index 0, which is 0.
int32_t anyInt(ByteStream &in) {
  const uint8_t mode = in.byte();
  switch (mode & 3) {
  case 0:
    return kNotableInts[(mode >> 2) %
                        (sizeof kNotableInts / sizeof kNotableInts[0])];
  case 1:
    // Sign-extended, so byte 0xFF becomes -1.
    return static_cast<int8_t>(in.byte());
  case 2:
    return static_cast<int16_t>(in.byte() | (in.byte() << 8));
  default:
    return static_cast<int32_t>(in.word());
  }
}

float anyFloat(ByteStream &in) {
  static const float kNotable[] = {
      0.0f,     -0.0f,     1.0f,  1.1f,  0.666666f, 1.5f,    60.0f,
      0.5f,     360.0f,    1e-3f, 1e30f, FLT_MAX,   FLT_MIN,
      1e-45f, // the smallest subnormal
      INFINITY, -INFINITY, NAN,   -NAN,  -1.0f,     -FLT_MIN};
  const uint8_t mode = in.byte();
  switch (mode & 3) {
  case 0:
  case 1:
    return kNotable[(mode >> 2) % (sizeof kNotable / sizeof kNotable[0])];
  case 2:
    // Sixteenths from 0 to 15.9375; byte 24 gives 1.5.
    return static_cast<float>(in.byte()) / 16.0f;
  default: {
    const uint32_t bits = in.word();
    float value;
    // Copies the bit pattern instead of converting the number, so NaNs and subnormals can come up
    // too.
    memcpy(&value, &bits, sizeof value);
    return value;
  }
  }
}

HWTInputFace wildFace(ByteStream &in) {
  HWTInputFace face;
  face.FaceID = anyInt(in);
  face.Conf = anyInt(in);
  face.Pose = anyInt(in);
  face.Angle = anyInt(in);
  face.Size = anyInt(in);
  face.CenterX = anyInt(in);
  face.CenterY = anyInt(in);
  return face;
}

// A face that could come from a camera, so that frames build real tracks.
HWTInputFace plausibleFace(ByteStream &in) {
  HWTInputFace face;
  face.FaceID = in.byte() % 40;
  face.Conf = in.byte() % 12;
  face.Pose = static_cast<int8_t>(in.byte());
  face.Angle = static_cast<int8_t>(in.byte());
  // From 20 to 275, so never zero or negative.
  face.Size = 20 + in.byte();
  // Multiples of 8 from 0 to 2040.
  face.CenterX = in.byte() * 8;
  face.CenterY = in.byte() * 8;
  return face;
}

// An exhausted stream selects the plausible form, giving a face of size 20 with every other field
// 0.
HWTInputFace anyFace(ByteStream &in) {
  return (in.byte() & 1) != 0 ? wildFace(in) : plausibleFace(in);
}

} // namespace hwtfuzz
