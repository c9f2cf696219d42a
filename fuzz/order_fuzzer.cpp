// Holds the frame's fast parts to the procedures they replace, on fuzzed
// inputs: the candidate order against the exchange procedure on key lists
// of any shape (heavy ties, the int32 extremes, lists cut short by a sink
// that stops early); the whole pairing step against the link test applied
// pair by pair, ordered by the exchange procedure and paired with plain
// list searches; and duplicate suppression against every pair in turn.
// Any difference aborts, which the fuzzer reports.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "candidate_arrays.h"
#include "candidate_order.h"
#include "frame.h"
#include "fuzz_input.h"
#include "geometry.h"
#include "records.h"

namespace {

using hwtfuzz::anyFloat;
using hwtfuzz::anyInt;
using hwtfuzz::ByteStream;
using hwtfuzz::require;

constexpr int32_t kMostCandidates = HWT_MAX_FACES * HWT_MAX_FACES;

// Takes candidates until it has taken its fill, keeping what it took, and
// gives the order a hint of how many it expects, right or wrong.
class Recorder final : public hwt::CandidateSink {
public:
  Recorder(int32_t fill, int32_t expected) : fill_(fill), expected_(expected) {}

  bool take(const hwt::LinkCandidate &candidate) override {
    taken.push_back(candidate);
    return static_cast<int32_t>(taken.size()) < fill_;
  }

  int32_t expectedTakes() const override { return expected_; }

  std::vector<hwt::LinkCandidate> taken;

private:
  const int32_t fill_;
  const int32_t expected_;
};

bool sameCandidates(const std::vector<hwt::LinkCandidate> &a,
                    const std::vector<hwt::LinkCandidate> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].faceIndex != b[i].faceIndex ||
        a[i].trackIndex != b[i].trackIndex || a[i].distSq != b[i].distSq) {
      return false;
    }
  }
  return true;
}

// A key list: few distinct values (ties), values near the extremes, or
// anything; every record named by its position so that any misplaced
// record shows.
void checkOrder(ByteStream &in) {
  const int32_t count = static_cast<int32_t>((in.byte() | (in.byte() << 8)) %
                                             (kMostCandidates + 1));
  const uint8_t shape = in.byte();
  std::vector<int32_t> palette(1 + in.byte() % 16);
  for (int32_t &value : palette) {
    value = anyInt(in);
  }
  std::vector<hwt::LinkCandidate> keys(static_cast<size_t>(count));
  for (int32_t p = 0; p < count; ++p) {
    int32_t key;
    switch (shape % 4) {
    case 0:
      key = palette[in.byte() % palette.size()];
      break;
    case 1:
      key = static_cast<int32_t>(in.byte() % 4) +
            (in.byte() % 2 == 0 ? INT32_MIN : INT32_MAX - 3);
      break;
    case 2:
      key = anyInt(in);
      break;
    default:
      // Rising, falling or flat runs with the odd record out of place.
      key = (shape & 0x10) != 0 ? count - p : p / (1 + shape / 32);
      if (in.byte() % 8 == 0) {
        key = palette[0];
      }
    }
    keys[static_cast<size_t>(p)] = {p % HWT_MAX_FACES, p / HWT_MAX_FACES, key};
  }
  // Stop after one, after a few, after the pairing's usual 35, or never.
  const int32_t fills[] = {1, 1 + in.byte() % 64, HWT_MAX_FACES,
                           kMostCandidates + 1};
  const int32_t fill = fills[in.byte() % 4];
  const int32_t hints[] = {0, fill, 2 * HWT_MAX_FACES, anyInt(in)};
  const int32_t hint = hints[in.byte() % 4];

  hwttest::CandidateArrays fast(keys);
  hwttest::CandidateArrays literal(keys);
  Recorder fastTaken(fill, hint);
  Recorder literalTaken(fill, 0);
  hwt::orderLinkCandidates(fast.list(), fastTaken);
  hwt::orderLinkCandidatesLiteral(literal.list(), literalTaken);
  require(sameCandidates(fastTaken.taken, literalTaken.taken),
          "the fast order differs from the exchange procedure");
}

bool listContains(const int32_t *list, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) {
      return true;
    }
  }
  return false;
}

// The pairing step as written out: every pair through the link test,
// tracks outermost; the exchange procedure; the nearest free pairs taken,
// freedom found by searching the lists of the pairs taken so far.
class ListPairing final : public hwt::CandidateSink {
public:
  explicit ListPairing(hwt::FrameState &frame) : frame_(frame) {}

  bool take(const hwt::LinkCandidate &pair) override {
    if (!listContains(tracks_, linked_, pair.trackIndex) &&
        !listContains(faces_, linked_, pair.faceIndex)) {
      tracks_[linked_] = pair.trackIndex;
      faces_[linked_] = pair.faceIndex;
      ++linked_;
      frame_.trackLink[pair.trackIndex] = pair.faceIndex;
    }
    return true;
  }

private:
  hwt::FrameState &frame_;
  int32_t tracks_[HWT_MAX_FACES];
  int32_t faces_[HWT_MAX_FACES];
  int32_t linked_ = 0;
};

void literalPairing(const HWTRHandle &handle, hwt::FrameState &frame) {
  const int32_t trackCount = handle.nTrackCount;
  std::vector<hwt::LinkCandidate> candidates;
  for (int32_t t = 0; t < trackCount; ++t) {
    frame.trackLink[t] = -1;
    for (int32_t k = 0; k < frame.nCurFaces; ++k) {
      const HWTInputFace newer = hwt::faceFields(frame.curFaces[k]);
      const HWTInputFace older = hwt::faceFields(*frame.prevFaces[t]);
      if (hwt::checkFaceLink(newer, older, handle.faceLinkTol) == 1) {
        const int32_t dist2 =
            hwt::LinkReach(newer, handle.faceLinkTol).squaredDistance(older);
        // The key as the double conversion rounds it: a wrapped negative
        // squared distance gains one.
        candidates.push_back({k, t, dist2 < 0 ? dist2 + 1 : dist2});
      }
    }
  }
  ListPairing pairing(frame);
  hwttest::CandidateArrays list(candidates);
  hwt::orderLinkCandidatesLiteral(list.list(), pairing);
  frame.nUnlinked = 0;
  for (int32_t f = 0; f < frame.nCurFaces; ++f) {
    if (!listContains(frame.trackLink, trackCount, f)) {
      frame.unlinkedFaces[frame.nUnlinked++] = f;
    }
  }
}

// A face near a small grid, so that distances tie and faces compete; one
// near the corner where the four-lane link test gives way to the scalar one
// (coordinates and angles beyond 16383); or a face from anywhere.
HWTDtResult crowdFace(ByteStream &in, uint8_t wildness) {
  HWTDtResult face = {};
  const uint8_t kind = in.byte();
  if (kind < wildness / 4) {
    face.Angle = anyInt(in);
    face.Size = anyInt(in);
    face.CenterX = anyInt(in);
    face.CenterY = anyInt(in);
  } else if (kind < wildness / 2) {
    const auto nearEdge = [&in]() {
      const int32_t value = 16376 + in.byte() % 12;
      return in.byte() % 2 == 0 ? value : -value;
    };
    face.Angle = in.byte() % 4 == 0 ? nearEdge() : in.byte() % 90;
    face.Size = 40 + in.byte() % 64;
    face.CenterX = nearEdge();
    face.CenterY = in.byte() % 2 == 0 ? nearEdge() : in.byte();
  } else {
    face.Angle = static_cast<int8_t>(in.byte()) * 3;
    face.Size = 40 + in.byte() % 64;
    face.CenterX = (in.byte() % 16) * 24 + in.byte() % 3;
    face.CenterY = (in.byte() % 16) * 24 + in.byte() % 3;
  }
  return face;
}

void checkPairing(ByteStream &in) {
  HWTRHandle handle = {};
  handle.nTrackCount = in.byte() % (HWT_MAX_FACES + 1);
  handle.faceLinkTol = hwt::kDefaultLinkTolerance;
  if (in.byte() % 4 == 0) {
    handle.faceLinkTol = {anyFloat(in), anyFloat(in), anyFloat(in),
                          anyFloat(in)};
  }
  const uint8_t wildness = in.byte();
  static hwt::FrameState fast;
  static hwt::FrameState literal;
  static hwt::FrameState plain;
  static HWTDtResult previous[HWT_MAX_FACES]; // the tracks' last faces
  fast = {};
  fast.nCurFaces = in.byte() % (HWT_MAX_FACES + 1);
  for (int32_t k = 0; k < fast.nCurFaces; ++k) {
    fast.curFaces[k] = crowdFace(in, wildness);
  }
  for (int32_t t = 0; t < handle.nTrackCount; ++t) {
    previous[t] = crowdFace(in, wildness);
    fast.prevFaces[t] = &previous[t];
  }
  literal = fast;
  plain = fast;
  require(hwt::linkHoldInfo(handle, fast, &hwt::orderLinkCandidates),
          "the pairing step found no memory");
  require(hwt::linkHoldInfo(handle, literal, &hwt::orderLinkCandidatesLiteral),
          "the pairing step found no memory");
  literalPairing(handle, plain);
  for (const hwt::FrameState *other : {&literal, &plain}) {
    require(fast.nUnlinked == other->nUnlinked,
            "the pairing leaves a different number of faces unlinked");
    for (int32_t t = 0; t < handle.nTrackCount; ++t) {
      require(fast.trackLink[t] == other->trackLink[t],
              "the pairing links a track to a different face");
    }
    for (int32_t f = 0; f < fast.nUnlinked; ++f) {
      require(fast.unlinkedFaces[f] == other->unlinkedFaces[f],
              "the pairing leaves different faces unlinked");
    }
  }
}

// Tracks whose reported squares crowd a small area, straddle the 16-bit
// edge where the suppression's lanes clamp (near +-32767), or come from
// anywhere; statuses and histories with many ties.
void checkSuppression(ByteStream &in) {
  static HoldHistoryEntry rings[2][HWT_MAX_FACES][HOLD_HISTORY_LEN];
  static HoldInfo slots[2][HWT_MAX_FACES];
  HWTRHandle handles[2] = {};
  const int32_t count = in.byte() % (HWT_MAX_FACES + 1);
  const uint8_t wildness = in.byte();
  for (int32_t h = 0; h < 2; ++h) {
    handles[h].pHoldTable = slots[h];
    handles[h].nTrackCount = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t kind = in.byte();
    const int32_t status =
        in.byte() % 8 == 0 ? hwt::kStatusInvalid : hwt::kStatusConsist;
    const int32_t history = kind < wildness / 4 ? anyInt(in) : in.byte() % 4;
    int32_t x, y, size;
    if (kind < wildness / 4) {
      x = anyInt(in);
      y = anyInt(in);
      size = anyInt(in);
    } else if (kind < wildness / 2) {
      const auto nearEdge = [&in]() {
        const int32_t value = 32640 + (in.byte() | (in.byte() << 8)) % 256;
        return in.byte() % 2 == 0 ? value : -value;
      };
      x = nearEdge();
      y = in.byte() % 2 == 0 ? nearEdge() : in.byte();
      size = 1 + in.byte() % 200;
    } else {
      x = (in.byte() % 8) * 40 + in.byte() % 3;
      y = (in.byte() % 8) * 40 + in.byte() % 3;
      size = 30 + in.byte() % 100;
    }
    for (int32_t h = 0; h < 2; ++h) {
      HoldInfo &slot = slots[h][i];
      slot = {};
      slot.pHistory = rings[h][i];
      slot.Status = status;
      slot.History = history;
      HWTDtResult &reported = hwt::latestEntry(slot).outputResult;
      reported.CenterX = x;
      reported.CenterY = y;
      reported.Size = size;
    }
  }
  hwt::suppressDuplicateTracks(handles[0]);
  hwt::suppressDuplicateTracksLiteral(handles[1]);
  for (int32_t i = 0; i < count; ++i) {
    require(slots[0][i].Status == slots[1][i].Status,
            "suppression differs from every pair in turn");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteStream in(data, size);
  const uint8_t part = in.byte();
  if (part % 2 == 0) {
    checkOrder(in);
  } else if (part % 4 == 1) {
    checkPairing(in);
  } else {
    checkSuppression(in);
  }
  return 0;
}
