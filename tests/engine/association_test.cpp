#include <gtest/gtest.h>

#include <vector>

#include "frame.h"
#include "hwtracker.h"
#include "records.h"

namespace {

HWTDtResult at(int32_t x, int32_t y, int32_t size = 100) {
  HWTDtResult face = {};
  face.Size = size;
  face.CenterX = x;
  face.CenterY = y;
  return face;
}

struct Links {
  std::vector<int32_t> trackLink;
  std::vector<int32_t> unlinked;
};

// Runs association of faces against tracks last reported at previous, with
// each of the two candidate orders, which must agree.
Links associate(const std::vector<HWTDtResult> &faces,
                const std::vector<HWTDtResult> &previous) {
  HWTRHandle *handle = HWTracker_CreateHandle(HWT_MAX_FACES);
  handle->nTrackCount = static_cast<int32_t>(previous.size());
  Links results[2];
  const hwt::CandidateOrderFn orders[2] = {hwt::orderLinkCandidates,
                                           hwt::orderLinkCandidatesLiteral};
  for (int o = 0; o < 2; ++o) {
    hwt::FrameState frame = {};
    frame.nCurFaces = static_cast<int32_t>(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
      frame.curFaces[i] = faces[i];
    }
    for (size_t t = 0; t < previous.size(); ++t) {
      frame.prevFaces[t] = previous[t];
    }
    EXPECT_TRUE(hwt::linkHoldInfo(*handle, frame, orders[o]));
    results[o].trackLink.assign(frame.trackLink,
                                frame.trackLink + previous.size());
    results[o].unlinked.assign(frame.unlinkedFaces,
                               frame.unlinkedFaces + frame.nUnlinked);
  }
  EXPECT_EQ(results[0].trackLink, results[1].trackLink);
  EXPECT_EQ(results[0].unlinked, results[1].unlinked);
  HWTracker_DeleteHandle(handle);
  return results[0];
}

using Ints = std::vector<int32_t>;

TEST(Association, WithoutTracksEveryFaceIsUnlinkedInOrder) {
  const Links links = associate({at(0, 0), at(5, 5), at(900, 900)}, {});
  EXPECT_TRUE(links.trackLink.empty());
  EXPECT_EQ((Ints{0, 1, 2}), links.unlinked);
}

TEST(Association, WithoutFacesNoTrackIsContinued) {
  const Links links = associate({}, {at(0, 0), at(500, 0)});
  EXPECT_EQ((Ints{-1, -1}), links.trackLink);
  EXPECT_TRUE(links.unlinked.empty());
}

TEST(Association, AFaceFailingTheLinkTestStaysUnlinkedHoweverClose) {
  // Same centre, but the size ratio 0.5 is outside the tolerance.
  const Links links = associate({at(0, 0, 50)}, {at(0, 0, 100)});
  EXPECT_EQ((Ints{-1}), links.trackLink);
  EXPECT_EQ((Ints{0}), links.unlinked);
}

TEST(Association, PairsNearestFirstAmongPairsThatPassTheLinkTest) {
  // X (face 0) passes both tracks and is nearer to A; Y passes only B.
  const Links links =
      associate({at(10, 0), at(150, 0)}, {at(0, 0), at(100, 0)});
  EXPECT_EQ((Ints{0, 1}), links.trackLink);
  EXPECT_TRUE(links.unlinked.empty());
}

TEST(Association, OnEqualDistancesTheEarlierCandidateWins) {
  // One face 50 from both tracks: (face 0, track 0) was created first.
  const Links links = associate({at(50, 0)}, {at(0, 0), at(100, 0)});
  EXPECT_EQ((Ints{0, -1}), links.trackLink);
}

TEST(Association, EqualKeysTakeTheOrderTheExchangeProcedureLeaves) {
  // Faces 0 and 1 lie 5 from track 0 (key 25), face 2 lies 3 from track 1.
  // The candidates (0,0,25), (1,0,25), (2,1,9) sort to (2,1,9), (1,0,25),
  // (0,0,25), so face 1 continues track 0.
  const Links links =
      associate({at(3, 4), at(-3, -4), at(1003, 0)}, {at(0, 0), at(1000, 0)});
  EXPECT_EQ((Ints{1, 2}), links.trackLink);
  EXPECT_EQ((Ints{0}), links.unlinked);

  // Without the third candidate no exchange happens and face 0 wins.
  const Links two = associate({at(3, 4), at(-3, -4)}, {at(0, 0), at(1000, 0)});
  EXPECT_EQ((Ints{0, -1}), two.trackLink);
  EXPECT_EQ((Ints{1}), two.unlinked);
}

TEST(Association, AFaceAlreadyPairedIsSkippedForItsNextTrack) {
  // Face 0 sits on track 0 (key 0) and is 20 from track 1 (key 400); face 1
  // is 40 from track 1 (key 1600). Face 0 goes to track 0, so its candidate
  // with track 1 is passed over and face 1 continues track 1.
  const Links links = associate({at(0, 0), at(60, 0)}, {at(0, 0), at(20, 0)});
  EXPECT_EQ((Ints{0, 1}), links.trackLink);
  EXPECT_TRUE(links.unlinked.empty());
}

TEST(Association, AFaceOnTheLastCentreSortsAheadOfEveryOtherCandidate) {
  // Face 1 sits on track 0's last centre (key 0) and takes it first,
  // although face 0 is just as able to continue track 0.
  const Links links = associate({at(20, 0), at(0, 0)}, {at(0, 0), at(30, 0)});
  EXPECT_EQ((Ints{1, 0}), links.trackLink);
}

TEST(Association, ThirtyFiveTracksAndFacesThatAllLinkGiveThirtyFivePairs) {
  std::vector<HWTDtResult> faces, previous;
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    faces.push_back(at(i * 10, 0, 1000));
    previous.push_back(at(i * 10 + 1, 0, 1000));
  }
  const Links links = associate(faces, previous);
  EXPECT_TRUE(links.unlinked.empty());
  // Each face is 1 from its own track and at least 9 from any other.
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    EXPECT_EQ(i, links.trackLink[static_cast<size_t>(i)]);
  }
}

} // namespace
