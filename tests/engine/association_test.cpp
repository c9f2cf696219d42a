#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "candidate_arrays.h"
#include "frame.h"
#include "geometry.h"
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
      frame.prevFaces[t] = &previous[t];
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

// The candidates of a whole frame, as the association builds them (by
// four faces at a time where it can), against the link test applied pair
// by pair in the same order, on scenes that reach every way through: faces
// of one size and roll, faces whose size or angle windows differ from
// track to track, coordinates and angles on both sides of 16383, where the
// four-lane test gives way, and values from anywhere.
struct LinkScene {
  const char *name;
  int32_t faces, tracks;
  int32_t centreLow, centreHigh; // centres drawn from this range
  int32_t sizeLow, sizeHigh;
  int32_t angleLow, angleHigh;
  bool negate; // centres of either sign
};

const LinkScene kLinkScenes[] = {
    {"crowd of one size and roll", 35, 35, 0, 300, 100, 100, 0, 0, false},
    {"crowd of mixed sizes", 35, 35, 0, 300, 40, 200, 0, 0, false},
    {"crowd of rolls round the circle", 35, 35, 0, 300, 90, 110, -180, 180,
     false},
    {"at the lanes' edge", 35, 35, 16300, 16460, 60, 80, 16370, 16390, true},
    {"few tracks", 20, 7, 0, 300, 40, 200, -80, 80, false},
    {"face list not a multiple of four", 13, 11, 0, 200, 90, 110, 0, 30, false},
    {"anywhere", 35, 35, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN,
     INT32_MAX, false},
};

class LinkCandidates : public testing::TestWithParam<LinkScene> {};

TEST_P(LinkCandidates, EqualThePairByPairLinkTest) {
  const LinkScene &scene = GetParam();
  std::mt19937 random(17);
  const auto draw = [&random](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  const auto face = [&]() {
    HWTDtResult f = at(draw(scene.centreLow, scene.centreHigh),
                       draw(scene.centreLow, scene.centreHigh),
                       draw(scene.sizeLow, scene.sizeHigh));
    if (scene.negate && draw(0, 1) == 1) {
      f.CenterX = -f.CenterX;
    }
    f.Angle = draw(scene.angleLow, scene.angleHigh);
    return f;
  };
  const LinkTolerance tolerances[] = {hwt::kDefaultLinkTolerance,
                                      {3.0f, 0.666666f, 1.5f, 60.0f},
                                      {0.5f, 0.9f, 1.1f, 5.0f}};
  int32_t linked = 0;
  for (int32_t round = 0; round < 20; ++round) {
    for (const LinkTolerance &tol : tolerances) {
      HWTRHandle handle = {};
      handle.faceLinkTol = tol;
      hwt::FrameState frame = {};
      frame.nCurFaces = scene.faces;
      for (int32_t k = 0; k < scene.faces; ++k) {
        frame.curFaces[k] = face();
      }
      HWTDtResult previous[HWT_MAX_FACES];
      for (int32_t t = 0; t < scene.tracks; ++t) {
        previous[t] = face();
        frame.prevFaces[t] = &previous[t];
      }
      std::vector<hwt::LinkCandidate> pairByPair;
      for (int32_t t = 0; t < scene.tracks; ++t) {
        for (int32_t k = 0; k < scene.faces; ++k) {
          const HWTInputFace newer = hwt::faceFields(frame.curFaces[k]);
          const HWTInputFace older = hwt::faceFields(*frame.prevFaces[t]);
          if (hwt::checkFaceLink(newer, older, tol) == 1) {
            const int32_t dist2 =
                hwt::LinkReach(newer, tol).squaredDistance(older);
            pairByPair.push_back({k, t, dist2 < 0 ? dist2 + 1 : dist2});
          }
        }
      }
      hwttest::CandidateArrays expected(pairByPair);
      const size_t room = static_cast<size_t>(scene.faces * scene.tracks +
                                              hwt::kCandidateSpare);
      std::vector<int32_t> keys(room);
      std::vector<uint16_t> pairs(room);
      hwt::CandidateList built(keys.data(), pairs.data());
      hwt::buildLinkCandidates(handle, frame, scene.tracks, built);
      ASSERT_EQ(built.count(), expected.list().count()) << "round " << round;
      for (int32_t p = 0; p < built.count(); ++p) {
        const hwt::LinkCandidate a = built.at(p);
        const hwt::LinkCandidate e = expected.list().at(p);
        ASSERT_TRUE(a.faceIndex == e.faceIndex &&
                    a.trackIndex == e.trackIndex && a.distSq == e.distSq)
            << "round " << round << ", position " << p << ": (" << a.faceIndex
            << "," << a.trackIndex << "," << a.distSq << ") against ("
            << e.faceIndex << "," << e.trackIndex << "," << e.distSq << ")";
      }
      linked += built.count();
    }
  }
  // Every scene but the one from anywhere does link: the comparison is
  // not of empty lists.
  if (scene.centreHigh < 100000) {
    EXPECT_GT(linked, 20 * scene.tracks);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, LinkCandidates, testing::ValuesIn(kLinkScenes),
                         [](const testing::TestParamInfo<LinkScene> &param) {
                           std::string name;
                           for (const char *c = param.param.name; *c; ++c) {
                             name +=
                                 std::isalnum(static_cast<unsigned char>(*c))
                                     ? *c
                                     : '_';
                           }
                           return name;
                         });

} // namespace
