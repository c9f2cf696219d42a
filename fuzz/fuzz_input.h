// What every fuzz harness shares: the fuzzer's bytes read front to back,
// values drawn from them with the limits and overflow edges weighted in,
// and the abort that reports a broken property as a finding.
#ifndef HWTRACKER_FUZZ_FUZZ_INPUT_H
#define HWTRACKER_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "hwtracker_types.h"

namespace hwtfuzz {

// The fuzzer's bytes, front to back. Past the end every read gives 0, so a
// short input still decodes into a complete program.
class ByteStream {
public:
  ByteStream(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

  uint32_t word() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      value |= static_cast<uint32_t>(byte()) << shift;
    }
    return value;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t position_ = 0;
};

[[noreturn]] void violated(const char *what);
void require(bool condition, const char *what);

// Limits, the face scale around the defaults, and the values just beyond
// where a 32-bit square or sum overflows; or any byte, half-word or word.
int32_t anyInt(ByteStream &in);
float anyFloat(ByteStream &in);

HWTInputFace wildFace(ByteStream &in);
// A face that could come from a camera, so that frames build real tracks.
HWTInputFace plausibleFace(ByteStream &in);
HWTInputFace anyFace(ByteStream &in);

} // namespace hwtfuzz

#endif
