// Small sequences computed by hand, for what trips implementations: each
// names the rule it pins. Boxes are 10 x 10 unless said otherwise.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics.h"
#include "metrics_test_support.h"

namespace {

using metrics::Event;
using metrics::EventKind;
using metrics::Figures;
using metrics_test::figuresOf;

// "frame,id,x" rows of 10 x 10 boxes at (x, 0), as truth or as results.
std::string boxes(const std::vector<std::array<int, 3>> &rows, bool truth) {
  std::string text;
  for (const auto &r : rows) {
    text += std::to_string(r[0]) + "," + std::to_string(r[1]) + "," +
            std::to_string(r[2]) + ",0,10,10," + (truth ? "1,1,1\n" : "-1\n");
  }
  return text;
}

TEST(Fixtures, IdSwitchCostsMotaAndSplitsIdentity) {
  // One truth, followed by result 5 in frames 1-2 and result 6 in 3-4.
  const Figures f =
      figuresOf(boxes({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}, true),
                boxes({{1, 5, 0}, {2, 5, 0}, {3, 6, 0}, {4, 6, 0}}, false));
  EXPECT_EQ(f.tp, 4);
  EXPECT_EQ(f.idsw, 1);
  EXPECT_EQ(f.frag, 0); // the run of matches is not interrupted
  EXPECT_DOUBLE_EQ(f.mota, 0.75);
  EXPECT_EQ(f.mt, 1);
  EXPECT_EQ(f.idtp, 2);
  EXPECT_DOUBLE_EQ(f.idf1, 0.5);
  // Each result id agrees with the truth in 2 of the 4 + 2 - 2 frames.
  EXPECT_DOUBLE_EQ(f.detA, 1.0);
  EXPECT_DOUBLE_EQ(f.assA, 0.5);
  EXPECT_DOUBLE_EQ(f.assRe, 0.5);
  EXPECT_DOUBLE_EQ(f.assPr, 1.0);
  EXPECT_DOUBLE_EQ(f.hota, std::sqrt(0.5));
}

TEST(Fixtures, TrackThatFragmentsAndResumes) {
  // Frame 3: the result is elsewhere, so the truth's run breaks and
  // resumes in frame 4; matched in 4 of 5 frames, exactly 0.8: not MT.
  const std::string truth =
      boxes({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}}, true);
  const std::string results =
      boxes({{1, 7, 0}, {2, 7, 0}, {3, 7, 50}, {4, 7, 0}, {5, 7, 0}}, false);
  std::vector<Event> events;
  const Figures f = metrics::deriveFigures(
      metrics_test::scoreText(truth, results, 0, {}, &events).counts);
  EXPECT_EQ(f.tp, 4);
  EXPECT_EQ(f.fn, 1);
  EXPECT_EQ(f.fp, 1);
  EXPECT_EQ(f.idsw, 0);
  EXPECT_EQ(f.frag, 1);
  EXPECT_DOUBLE_EQ(f.mota, 0.6);
  EXPECT_EQ(f.mt, 0);
  EXPECT_EQ(f.pt, 1);
  EXPECT_DOUBLE_EQ(f.idf1, 0.8);

  // The events tell the same story, the resumption marked.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[2].kind, EventKind::Miss);
  EXPECT_EQ(events[3].kind, EventKind::FalsePositive);
  EXPECT_EQ(events[3].resultId, 7);
  EXPECT_EQ(events[4].kind, EventKind::Match);
  EXPECT_EQ(events[4].frame, 4);
  EXPECT_TRUE(events[4].resumed);
  EXPECT_FALSE(events[5].resumed);
  // The first match starts the run: it resumes nothing.
  EXPECT_EQ(metrics::formatEventsCsv("s", {events[0], events[3], events[4]}),
            "s,1,match,1,7,1.000000,,0\ns,3,fp,,7,,,0\n"
            "s,4,match,1,7,1.000000,,1\n");
}

TEST(Fixtures, EmptyFrameBreaksNoRun) {
  // Frame 3 has no result at all: a miss, but no fragmentation, as the
  // evaluation keeps the previous pairs over such frames.
  const Figures f = figuresOf(
      boxes({{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}}, true),
      boxes({{1, 7, 0}, {2, 7, 0}, {4, 7, 0}, {5, 7, 0}}, false));
  EXPECT_EQ(f.tp, 4);
  EXPECT_EQ(f.fn, 1);
  EXPECT_EQ(f.fp, 0);
  EXPECT_EQ(f.frag, 0);
  EXPECT_DOUBLE_EQ(f.mota, 0.8);
  // HOTA sees one miss in five at every threshold.
  EXPECT_DOUBLE_EQ(f.detA, 0.8);
  EXPECT_DOUBLE_EQ(f.detRe, 0.8);
  EXPECT_DOUBLE_EQ(f.detPr, 1.0);
}

TEST(Fixtures, TwoTracksCrossingAndTheResultsSwapping) {
  // Truth 1 walks right, truth 2 left; they meet at x = 20 in frame 3.
  // The results turn back there instead, so each truth switches once.
  const Figures f = figuresOf(boxes({{1, 1, 0},
                                     {1, 2, 40},
                                     {2, 1, 10},
                                     {2, 2, 30},
                                     {3, 1, 20},
                                     {3, 2, 20},
                                     {4, 1, 30},
                                     {4, 2, 10},
                                     {5, 1, 40},
                                     {5, 2, 0}},
                                    true),
                              boxes({{1, 1, 0},
                                     {1, 2, 40},
                                     {2, 1, 10},
                                     {2, 2, 30},
                                     {3, 1, 20},
                                     {3, 2, 20},
                                     {4, 1, 10},
                                     {4, 2, 30},
                                     {5, 1, 0},
                                     {5, 2, 40}},
                                    false));
  EXPECT_EQ(f.tp, 10);
  EXPECT_EQ(f.idsw, 2);
  EXPECT_EQ(f.frag, 0);
  EXPECT_DOUBLE_EQ(f.mota, 0.8);
  EXPECT_DOUBLE_EQ(f.motp, 1.0);
  EXPECT_EQ(f.mt, 2);
  // Frame 3 lets every pair coincide: each id pair 3 frames, best 3 + 3.
  EXPECT_EQ(f.idtp, 6);
  EXPECT_DOUBLE_EQ(f.idf1, 0.6);
  // Each truth keeps one result for 3 frames and the other for 2:
  // AssA = (2 * 9/7 + 2 * 4/8) / 10.
  EXPECT_NEAR(f.assA, (2.0 * 9.0 / 7.0 + 1.0) / 10.0, 1e-12);
  EXPECT_NEAR(f.hota, std::sqrt((2.0 * 9.0 / 7.0 + 1.0) / 10.0), 1e-12);
}

TEST(Fixtures, ResultIdReusedAfterAGapForAnotherTruth) {
  // Result 3 follows truth 1 in frames 1-2 and, after two empty frames,
  // truth 2 in frames 5-6: no switch (truth 2 had no match before), but
  // one result id can stand for one truth id only.
  const Figures f =
      figuresOf(boxes({{1, 1, 0}, {2, 1, 0}, {5, 2, 0}, {6, 2, 0}}, true),
                boxes({{1, 3, 0}, {2, 3, 0}, {5, 3, 0}, {6, 3, 0}}, false));
  EXPECT_EQ(f.tp, 4);
  EXPECT_EQ(f.idsw, 0);
  EXPECT_EQ(f.frag, 0);
  EXPECT_DOUBLE_EQ(f.mota, 1.0);
  EXPECT_EQ(f.idtp, 2);
  EXPECT_EQ(f.idfp, 2);
  EXPECT_EQ(f.idfn, 2);
  EXPECT_DOUBLE_EQ(f.assA, 0.5);
}

TEST(Fixtures, TruthBackAfterAGapWithAnotherResultIsASwitch) {
  // Switches look at the last match however long ago; the empty frames
  // between keep the run, so there is no fragmentation.
  const Figures f =
      figuresOf(boxes({{1, 1, 0}, {2, 1, 0}, {5, 1, 0}, {6, 1, 0}}, true),
                boxes({{1, 3, 0}, {2, 3, 0}, {5, 4, 0}, {6, 4, 0}}, false));
  EXPECT_EQ(f.idsw, 1);
  EXPECT_EQ(f.frag, 0);
  EXPECT_DOUBLE_EQ(f.mota, 0.75);
}

TEST(Fixtures, IouOfExactlyOneHalfMatches) {
  // 10 x 10 against 20 x 10 at the same corner: 100 / 200.
  const Figures f = figuresOf("1,1,0,0,10,10,1\n", "1,9,0,0,20,10,-1\n");
  EXPECT_EQ(f.tp, 1);
  EXPECT_DOUBLE_EQ(f.motp, 0.5);
  EXPECT_EQ(f.idtp, 1);
  // HOTA counts it at the ten thresholds up to 0.5; LocA is 0.5 there
  // and 1 (nothing matched) above.
  EXPECT_DOUBLE_EQ(f.hotaAt[9], 1.0);
  EXPECT_DOUBLE_EQ(f.hotaAt[10], 0.0);
  EXPECT_NEAR(f.hota, 10.0 / 19.0, 1e-12);
  EXPECT_NEAR(f.locA, 14.0 / 19.0, 1e-12);

  // A hair less overlap matches nowhere.
  const Figures below =
      figuresOf("1,1,0,0,10,10,1\n", "1,9,0,0,20.001,10,-1\n");
  EXPECT_EQ(below.tp, 0);
  EXPECT_EQ(below.idtp, 0);
  EXPECT_DOUBLE_EQ(below.hotaAt[9], 0.0);
}

TEST(Fixtures, EmptySequenceScoresZeroWithoutDividingByZero) {
  for (const int32_t frames : {0, 5}) {
    SCOPED_TRACE(frames);
    const Figures f = figuresOf("", "", frames);
    for (const double ratio :
         {f.hota, f.detA, f.assA, f.detRe, f.detPr, f.assRe, f.assPr, f.hota0,
          f.mota, f.motp, f.moda, f.recall, f.precision, f.idf1, f.idp,
          f.idr}) {
      EXPECT_EQ(ratio, 0.0);
    }
    EXPECT_EQ(f.locA, 1.0);
    EXPECT_EQ(f.locA0, 1.0);
    EXPECT_EQ(f.tp + f.fp + f.fn + f.idsw + f.frag + f.mt + f.pt + f.ml, 0);
  }
}

TEST(Fixtures, OneSidedSequences) {
  // Only truth: all missed, ML. Only results: every box a false positive,
  // and MOTA is minus their number (its denominator is taken as 1).
  const Figures truthOnly =
      figuresOf(boxes({{1, 1, 0}, {2, 1, 0}, {2, 2, 40}}, true), "");
  EXPECT_EQ(truthOnly.fn, 3);
  EXPECT_EQ(truthOnly.ml, 2);
  EXPECT_EQ(truthOnly.idfn, 3);
  EXPECT_EQ(truthOnly.mota, 0.0);
  EXPECT_EQ(truthOnly.hota, 0.0);
  const Figures resultsOnly =
      figuresOf("", boxes({{1, 4, 0}, {2, 4, 0}}, false));
  EXPECT_EQ(resultsOnly.fp, 2);
  EXPECT_EQ(resultsOnly.idfp, 2);
  EXPECT_EQ(resultsOnly.mota, -2.0);
  EXPECT_EQ(resultsOnly.locA, 1.0);
}

TEST(Fixtures, ContinuationOutweighsABetterOverlap) {
  // Frame 2: result 8 overlaps truth 1 better, but result 7 continues it.
  const Figures f =
      figuresOf(boxes({{1, 1, 0}, {2, 1, 0}}, true), "1,7,0,0,10,10,-1\n"
                                                     "2,7,2,0,10,10,-1\n"
                                                     "2,8,0,0,10,10,-1\n");
  EXPECT_EQ(f.idsw, 0);
  EXPECT_EQ(f.fp, 1);
  EXPECT_NEAR(f.motp, (1.0 + 8.0 / 12.0) / 2.0, 1e-12);
}

// Truth ids 1 and 2 share one box in both frames, so any HOTA matching and
// the same matching with the two swapped weigh exactly alike: the order of
// their rows decides which the solver takes, and the official code, whose
// sums round otherwise, may take the other. Both maximise what the
// definition maximises (detection and localisation at every threshold come
// out equal); which ids were paired, and so the association, differs.
TEST(Fixtures, TiedHotaMatchingsScoreEquallyUnderTheDefinition) {
  const std::string rest = "1,3,0,5,10,10,1\n"
                           "2,1,10,5,10,10,1\n"
                           "2,2,10,5,10,10,1\n"
                           "2,3,0,5,10,10,1\n";
  const std::string oneFirst = "1,1,0,5,10,10,1\n1,2,0,5,10,10,1\n" + rest;
  const std::string twoFirst = "1,2,0,5,10,10,1\n1,1,0,5,10,10,1\n" + rest;
  const std::string results = "1,1,8,10,10,10\n"
                              "1,2,8,10,10,10\n"
                              "1,3,5,10,10,10\n"
                              "1,4,10,5,10,10\n"
                              "2,1,10,0,10,10\n"
                              "2,2,5,10,10,10\n"
                              "2,3,0,5,10,10\n"
                              "2,4,10,10,10,10\n"
                              "2,5,2,10,10,10\n";
  const Figures a = figuresOf(oneFirst, results);
  const Figures b = figuresOf(twoFirst, results);
  for (int i = 0; i < metrics::kAlphaCount; ++i) {
    EXPECT_EQ(a.detAAt[i], b.detAAt[i]) << i;
    EXPECT_EQ(a.locAAt[i], b.locAAt[i]) << i;
  }
  EXPECT_EQ(a.detA, b.detA);
  EXPECT_NE(a.assA, b.assA);
  EXPECT_NEAR(a.hota, 0.224294, 5e-7);
  EXPECT_NEAR(b.hota, 0.230163, 5e-7);
}

} // namespace
