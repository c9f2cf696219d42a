/*
 * Tests hwt::verifyDtResult, which accepts a face or replaces it with an emptied record that keeps
 * its sources. A hardware face goes through the filter callback if there is one; otherwise the
 * face is copied and judged by its own confidence. That confidence is compared with a normal or a
 * strict threshold, chosen from the device orientation and the face's angle. The tests compare
 * output records byte by byte and check the two trace lines of a call, the decision and the
 * verdict.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame.h"
#include "hwtracker.h"
#include "trace_capture.h"
#include "verification.h"

namespace {

using Lines = std::vector<std::string>;

// The seven face fields come first, then isHw and the sources, with -1 as the filter confidence of
// a face that no filter has scored.
HWTDtResult makeDt(int32_t conf, int32_t angle, int32_t isHw) {
  return {7, conf, 3, angle, 80, 100, 200, isHw, 7, 9, -1, 55};
}

// What verification leaves for a rejected face made by makeDt: no face,
// no filter confidence, the sources of the face under test.
HWTDtResult rejectedForm(int32_t isHw) {
  const int32_t X = HWT_INVALID_VALUE;
  return {X, X, X, X, X, X, X, isHw, 7, 9, -1, 55};
}

// A filter that writes a fixed record and returns a fixed verdict.
struct FixedFilter {
  // The last four values differ from those of makeDt, which shows whether verification puts the
  // sources back after the filter has overwritten the whole record.
  HWTDtResult output = {70, 650, 31, 0, 81, 101, 201, 1, 100, 101, 102, 103};
  int32_t verdict = 1;
  int calls = 0;
  int32_t lastRecheck = -1;

  static int32_t call(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t, HWTDtResult *out, void *userData,
                      int32_t bRecheckHeld) {
    auto *self = static_cast<FixedFilter *>(userData);
    ++self->calls;
    self->lastRecheck = bRecheckHeld;
    *out = self->output;
    // Independent of output.Conf, so a test can make verdict and confidence disagree.
    return self->verdict;
  }
  // The record points at this object, which must outlive its use.
  HWTCallbacks record() { return {this, &FixedFilter::call, nullptr}; }
};

// Has to match the engine's trace text character for character; threshold is the one that was
// chosen.
std::string decisionLine(int device, int angle, int diff, int conf,
                         int threshold) {
  char text[160];
  snprintf(text, sizeof text,
           "Device=%d, face=%d, diff=%d conf=%d, min_thresh_to_accept=%d",
           device, angle, diff, conf, threshold);
  return text;
}

TEST(VerifyDtResult, TheStrictThresholdAppliesStrictlyBetweenTheAngleBounds) {
  struct Case {
    int32_t device, angleDiff, angle;
    int32_t diff;
    bool strict;
  };
  // The difference is the plain |device - angle|, not wrapped: |0 - 330| = 330. Device -1 switches
  // the strict rule off. Otherwise it applies strictly between angleDiff and 360 - angleDiff: with
  // 50, a difference of 50 or 310 is outside and 51 or 300 inside. With 180 both bounds meet at
  // 180, so no difference fits.
  const Case cases[] = {
      {-1, 50, 30, 31, false},   {-1, 50, -200, 199, false},
      {90, 50, 0, 90, true},     {90, 50, 40, 50, false},
      {90, 50, 140, 50, false},  {90, 50, 141, 51, true},
      {90, 50, 39, 51, true},    {0, 50, 330, 330, false},
      {0, 50, 310, 310, false},  {0, 50, 300, 300, true},
      {0, 180, 180, 180, false}, {0, 180, 90, 90, false},
  };
  for (const Case &c : cases) {
    TraceCapture trace;
    g_imgLogModuleMask = 1;
    HWTDtResult out;
    // Confidence 600 lies between the thresholds 500 and 700, so the verdict reveals which one was
    // used.
    hwt::verifyDtResult(makeDt(600, c.angle, 0), &out, nullptr, 500, 700,
                        c.device, c.angleDiff, 0);
    const int32_t threshold = c.strict ? 700 : 500;
    EXPECT_EQ((Lines{decisionLine(c.device, c.angle, c.diff, 600, threshold),
                     c.strict ? "<FPFILTER_RESULT>FALSE</FPFILTER_RESULT>\n"
                              : "<FPFILTER_RESULT>TRUE</FPFILTER_RESULT>\n"}),
              trace.textsWithTag("verifyDtResult"))
        << c.device << "/" << c.angleDiff << "/" << c.angle;
    EXPECT_EQ(c.strict, hwt::strictRuleApplies(c.device, c.angle, c.angleDiff));
  }
}

TEST(VerifyDtResult, CopyModeKeepsASupplementaryFaceOrInvalidatesIt) {
  FixedFilter filter;
  const HWTCallbacks callbacks = filter.record();
  const HWTDtResult face = makeDt(640, 0, 0);
  HWTDtResult out;
  // The final 0 in makeDt marks a supplementary face, which is copied although a filter is
  // available.
  hwt::verifyDtResult(face, &out, &callbacks, 640, 700, -1, 50, 0);
  EXPECT_EQ(0, memcmp(&face, &out, sizeof out)); // equal passes

  hwt::verifyDtResult(makeDt(639, 0, 0), &out, &callbacks, 640, 700, -1, 50, 0);
  const HWTDtResult rejected = rejectedForm(0);
  EXPECT_EQ(0, memcmp(&rejected, &out, sizeof out));
  EXPECT_EQ(0, filter.calls); // never shown to the filter
}

TEST(VerifyDtResult, FilterModeTakesTheFilteredFaceButKeepsItsSources) {
  FixedFilter filter;
  const HWTCallbacks callbacks = filter.record();
  HWTDtResult out;
  // The input's 100 would fail, but the filter's 650 counts. The expected record takes its first
  // eight fields from the filter, keeps 7, 9 and 55 from the input, and stores 650 as the filter
  // confidence.
  hwt::verifyDtResult(makeDt(100, 0, 1), &out, &callbacks, 640, 700, -1, 50, 1);
  const HWTDtResult accepted = {70, 650, 31, 0, 81, 101, 201, 1, 7, 9, 650, 55};
  EXPECT_EQ(0, memcmp(&accepted, &out, sizeof out));
  EXPECT_EQ(1, filter.calls);
  EXPECT_EQ(1, filter.lastRecheck);

  filter.output.Conf = 639;
  // The odd value 4 shows that IsHWResult comes from the filter even for a rejected face.
  filter.output.IsHWResult = 4;
  hwt::verifyDtResult(makeDt(100, 0, 1), &out, &callbacks, 640, 700, -1, 50, 0);
  const HWTDtResult rejected = rejectedForm(4);
  EXPECT_EQ(0, memcmp(&rejected, &out, sizeof out));
  EXPECT_EQ(0, filter.lastRecheck);
}

TEST(VerifyDtResult, TheVerdictLineFollowsTheFilterWhileAcceptanceFollowsConf) {
  TraceCapture trace;
  g_imgLogModuleMask = 1;
  FixedFilter filter;
  // The verdict line will say FALSE, yet the face is kept because 650 reaches 640.
  filter.verdict = 0;
  // The input's own angle 0 would give a difference of 90 and the strict 700, which 650 fails.
  filter.output.Angle = 100;
  const HWTCallbacks callbacks = filter.record();
  HWTDtResult out;
  // The filter's angle decides the strict rule: |90 - 100| is not above 50.
  hwt::verifyDtResult(makeDt(100, 0, 1), &out, &callbacks, 640, 700, 90, 50, 0);
  EXPECT_EQ(650, out.Conf);
  EXPECT_EQ((Lines{decisionLine(90, 100, 10, 650, 640),
                   "<FPFILTER_RESULT>FALSE</FPFILTER_RESULT>\n"}),
            trace.textsWithTag("verifyDtResult"));
}

TEST(VerifyDtResult, WithoutAFilterAHardwareDetectionIsCopiedAndThresholded) {
  TraceCapture trace;
  g_imgLogModuleMask = 1;
  const HWTCallbacks noFilter = {nullptr, nullptr, nullptr};
  // A record without a filter and no record at all must behave alike.
  for (const HWTCallbacks *callbacks :
       {&noFilter, (const HWTCallbacks *)nullptr}) {
    trace.clear();
    HWTDtResult out;
    const HWTDtResult face = makeDt(640, 0, 1);
    hwt::verifyDtResult(face, &out, callbacks, 640, 700, -1, 50, 0);
    EXPECT_EQ(0, memcmp(&face, &out, sizeof out));
    hwt::verifyDtResult(makeDt(639, 0, 1), &out, callbacks, 640, 700, -1, 50,
                        0);
    EXPECT_EQ(HWT_INVALID_VALUE, out.Conf);
    EXPECT_EQ(-1, out.nConf_SW_FP);
    // With no filter to give a verdict, the second line follows the comparison: 640 passes as
    // equal, 639 fails.
    EXPECT_EQ((Lines{decisionLine(-1, 0, 1, 640, 640),
                     "<FPFILTER_RESULT>TRUE</FPFILTER_RESULT>\n",
                     decisionLine(-1, 0, 1, 639, 640),
                     "<FPFILTER_RESULT>FALSE</FPFILTER_RESULT>\n"}),
              trace.textsWithTag("verifyDtResult"));
  }
}

TEST(VerifyDtResult, WithoutAFilterAHeldFaceIsNeverConfirmed) {
  TraceCapture trace;
  g_imgLogModuleMask = 1;
  HWTDtResult out;
  // 900 is far above 500, but the last argument marks a held face, whose confidence was not
  // measured anew. Accepting it would let a lost track confirm itself forever.
  hwt::verifyDtResult(makeDt(900, 0, 1), &out, nullptr, 500, 500, -1, 50, 1);
  EXPECT_EQ(HWT_INVALID_VALUE, out.FaceID);
  EXPECT_EQ(HWT_INVALID_VALUE, out.Conf);
  EXPECT_EQ(-1, out.nConf_SW_FP);
  EXPECT_EQ(7, out.nDstID_HW);
  // The decision line still shows 900 against 500; only the verdict line tells of the rejection.
  EXPECT_EQ((Lines{decisionLine(-1, 0, 1, 900, 500),
                   "<FPFILTER_RESULT>FALSE</FPFILTER_RESULT>\n"}),
            trace.textsWithTag("verifyDtResult"));
}

} // namespace
