// Reading truth and results: what is kept, what is ignored, and a message
// naming file and line for everything that is wrong.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "metrics.h"
#include "metrics_test_support.h"

namespace {

using metrics_test::resultsFrom;
using metrics_test::truthFrom;

// Turns a refusal into plain text, so one comparison covers both outcomes: a reader that wrongly
// accepts the text yields "no error", which matches none of the expected messages. An exception of
// another type is not caught here and fails the test through the framework.
std::string errorOf(void (*read)(const std::string &),
                    const std::string &text) {
  try {
    read(text);
  } catch (const metrics::InputError &error) {
    return error.what();
  }
  return "no error";
}

// Drops the returned BoxFile so that both readers share the one signature errorOf takes as a
// function pointer.
void readTruthText(const std::string &text) { truthFrom(text); }
void readResultsText(const std::string &text) { resultsFrom(text); }

TEST(Files, TruthKeepsFlaggedRowsAndSkipsBlankLinesAndComments) {
  const metrics::BoxFile truth = truthFrom("\xEF\xBB\xBF# frame,id,...\r\n"
                                           "1,1,0,0,10,10,1,-1,-1,-1\r\n"
                                           "\n"
                                           "1, 2, 5.5, 0, 10, 10, -1\n"
                                           "2 3 0 0 10 10 2 1 0.5\n"
                                           "3,4,0,0,10,10,0.9,\n"
                                           "1.0,5,0,0,1e1,10,1\n");
  // Fatal on purpose: the checks below index up to rows[3].
  ASSERT_EQ(truth.rows.size(), 4u);
  EXPECT_EQ(truth.rows[1].id, 2);
  EXPECT_EQ(truth.rows[1].box.left, 5.5);
  EXPECT_EQ(truth.rows[1].line, 4);
  EXPECT_EQ(truth.rows[2].frame, 2); // blank-separated
  EXPECT_EQ(truth.rows[3].box.width, 10.0);
  EXPECT_EQ(truth.lastFrame, 3); // the ignored row counts for the length
}

TEST(Files, BadRowsAreNamedByFileAndLine) {
  // The truth member picks the reader, and with it the file name the message starts with. The
  // numeric cases sit on either side of overflow: 1e308 by 1e308 has finite edges but an infinite
  // area, 1.7e308 + 1e308 has an infinite edge, and the height -1e308 must be reported as negative
  // although top plus height overflows too.
  struct Case {
    bool truth;
    const char *text;
    const char *message;
  } const cases[] = {
      {true, "1,1,0,0,10,10\n",
       "gt.txt:1: a truth row has 7 to 10 fields (frame,id,left,top,width,"
       "height,flag,...), this one has 6"},
      {false, "1,1,0,0,10\n",
       "res.txt:1: a results row has 6 to 10 fields (frame,id,left,top,width,"
       "height,...), this one has 5"},
      {false, "1,1,0,0,10,10,1,1,1,1,1\n",
       "res.txt:1: a results row has 6 to 10 fields (frame,id,left,top,width,"
       "height,...), this one has 11"},
      {true, "1,1,0,0,10,10,1\n0,1,0,0,10,10,1\n",
       "gt.txt:2: frame 0: frames are numbered from 1 (add 1 to every frame "
       "of a file that counts from 0)"},
      {false, "1,1.5,0,0,10,10\n", "res.txt:1: id: \"1.5\" is not an integer"},
      {false, "1,1,0,x,10,10\n", "res.txt:1: top: \"x\" is not a number"},
      {false, "1,1,0,\v5,10,10\n",
       "res.txt:1: top: \"\\x0b5\" is not a number"},
      {false, "1,1,0,nan,10,10\n",
       "res.txt:1: top: \"nan\" is not a finite number"},
      {false, "1,1,0,0,10,1e999\n",
       "res.txt:1: height: \"1e999\" is not a finite number"},
      {false, "4294967296,1,0,0,10,10\n",
       "res.txt:1: frame: \"4294967296\" does not fit in 32 bits"},
      {false, "1,1,0,0,-1,10\n",
       "res.txt:1: a box has a negative width or height"},
      {true, "1,1,0,0,1e308,1e308,1,1,1\n",
       "gt.txt:1: the box's area is not a finite number"},
      {false, "1,1,1e308,0,1e308,10\n",
       "res.txt:1: the box's right or bottom edge is not a finite number"},
      {false, "1,1,0,-1e308,10,-1e308\n",
       "res.txt:1: a box has a negative width or height"},
      {false, "1,1,0,1.7e308,10,1e308\n",
       "res.txt:1: the box's right or bottom edge is not a finite number"},
      {false, "1,1,0,0,10,10,1,2\n",
       "res.txt:1: class \"2\": results are scored as one class, so the class "
       "field must be 1 or less (-1 when unused)"},
      {false, "1,3,0,0,10,10\n2,3,0,0,10,10\n1,3,5,0,10,10\n",
       "res.txt:3: id 3 appears twice in frame 1 (first on line 1)"},
      // The check sees ignored truth rows too.
      {true, "1,3,0,0,10,10,1\n1,3,5,0,10,10,0\n",
       "gt.txt:2: id 3 appears twice in frame 1 (first on line 1)"},
      {true, "1,1,0,0,10,10,yes\n", "gt.txt:1: flag: \"yes\" is not a number"},
  };
  for (const Case &c : cases) {
    // Every case goes through the same assertion, so the trace prints the input text that failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(c.truth ? readTruthText : readResultsText, c.text),
              c.message);
  }
  // A long field is cut short in the message.
  const std::string longField(100000, '7');
  // The trailing x makes the sixth field no number at all, which forces the reader to quote it in
  // its message.
  const std::string message =
      errorOf(readResultsText, "1,1,0,0,10," + longField + "x\n");
  EXPECT_LT(message.size(), 120u) << message;
  // A line is read up to 1 MB, and not a byte more.
  const std::string mega(size_t{1} << 20, '7');
  // The second line holds exactly 1,048,576 digits, its newline not counted. A complaint about the
  // field count, rather than the length, shows that the line was accepted whole and then split
  // into its single field.
  EXPECT_EQ(errorOf(readResultsText, "1,1,0,0,10,10\n" + mega + "\n"),
            "res.txt:2: a results row has 6 to 10 fields (frame,id,left,top,"
            "width,height,...), this one has 1");
  // One byte over the limit and without a closing newline: the limit holds for an unterminated
  // last line as well.
  EXPECT_EQ(errorOf(readTruthText, mega + "7"),
            "gt.txt:1: line longer than 1048576 bytes");
}

TEST(Files, SubnormalNumbersAreFinite) {
  // 1e-310 lies below the smallest normal double, about 2.2e-308. Conversions such as strtod may
  // report a range error for it just as for 1e999, so a reader that went by that error alone would
  // refuse a usable number.
  EXPECT_EQ(resultsFrom("1,1,1e-310,0,10,10\n").rows[0].box.left, 1e-310);
}

TEST(Files, RowsBeyondTheSequenceAreRefused) {
  // The frame 5 row has flag 0 and is not kept. Only lastFrame still carries the 5, which is why
  // the truth message further down names a frame but no line.
  const metrics::BoxFile truth =
      truthFrom("1,1,0,0,10,10,1\n5,1,0,0,10,10,0\n");
  const metrics::BoxFile results =
      resultsFrom("1,1,0,0,10,10\n3,1,0,0,10,10\n");
  try {
    // With a length of 2 both files reach too far, the results to frame 3 and the truth to frame
    // 5. The expected text pins that the results are the ones reported.
    metrics::prepareSequence("s", truth, results, 2, {});
    ADD_FAILURE() << "no error";
  } catch (const metrics::InputError &error) {
    EXPECT_STREQ(error.what(),
                 "res.txt:2: frame 3 lies outside the sequence's frames 1..2");
  }
  try {
    // Empty results leave the truth as the only possible offender.
    metrics::prepareSequence("s", truth, resultsFrom(""), 4, {});
    ADD_FAILURE() << "no error";
  } catch (const metrics::InputError &error) {
    EXPECT_STREQ(error.what(), "gt.txt: has rows up to frame 5, beyond the "
                               "sequence's frames 1..4");
  }
  // A length of 0 means it is taken from the files: the larger of 5 and 3, with the ignored truth
  // row counted.
  EXPECT_EQ(metrics::prepareSequence("s", truth, results, 0, {}).frames, 5);
}

TEST(Files, LongSequencesCostMemoryOnlyForTheirBoxes) {
  // One box at frame 2,000,000,000: scored at once, nothing per frame.
  const metrics::Sequence sequence =
      metrics::prepareSequence("s", truthFrom("1,1,0,0,10,10,1\n"),
                               resultsFrom("2000000000,1,0,0,10,10\n"), 0, {});
  EXPECT_EQ(sequence.frames, 2000000000);
  // Only frames 1 and 2,000,000,000 hold boxes, so two timesteps stand for the whole sequence. The
  // frame number still fits a signed 32-bit integer, whose largest value is 2,147,483,647.
  EXPECT_EQ(sequence.timesteps.size(), 2u);
  const metrics::Figures f =
      metrics::deriveFigures(metrics::scoreSequence(sequence).counts);
  EXPECT_EQ(f.fn, 1);
  EXPECT_EQ(f.fp, 1);
}

TEST(Files, CrowdedFramesKeepOnlyThePairsThatOverlap) {
  // 1,000 truths on a grid, each with its own result nudged aside: a
  // million pairs a frame, a thousand of them alike.
  std::string truth;
  std::string results;
  for (int frame = 1; frame <= 3; ++frame) {
    for (int i = 0; i < 1000; ++i) {
      // 40 columns by 25 rows at a pitch of 50. The boxes are 40 wide and high, so neighbours stay
      // 10 apart and each result can overlap its own truth only.
      const std::string box =
          std::to_string(i % 40 * 50) + "," + std::to_string(i / 40 * 50);
      truth += std::to_string(frame) + "," + std::to_string(i) + "," + box +
               ",40,40,1\n";
      // The ".5" is glued to the end of the box string and so becomes part of the top coordinate:
      // every result sits half a pixel lower than its truth.
      results += std::to_string(frame) + "," + std::to_string(i) + "," + box +
                 ".5,40,40\n";
    }
  }
  const metrics::Sequence sequence = metrics::prepareSequence(
      "s", truthFrom(truth), resultsFrom(results), 0, {});
  ASSERT_EQ(sequence.timesteps.size(), 3u);
  for (const metrics::Frame &frame : sequence.timesteps) {
    ASSERT_EQ(frame.overlaps.size(), 1000u);
    // Ids start at 0 and rise in row order, so 7 is both the id and the position of the box within
    // its frame.
    EXPECT_EQ(frame.overlaps[7].truth, 7);
    EXPECT_EQ(frame.overlaps[7].result, 7);
    // Half a pixel of shift leaves an intersection of 40 x 39.5 = 1580, and a union of 1600 + 1600
    // - 1580 = 1620.
    EXPECT_DOUBLE_EQ(frame.overlaps[7].similarity, 40.0 * 39.5 / 1620.0);
  }
  const metrics::Figures f =
      metrics::deriveFigures(metrics::scoreSequence(sequence).counts);
  EXPECT_EQ(f.tp, 3000);
  EXPECT_EQ(f.idsw, 0);
}

TEST(Files, FrameWithTooManyPairsIsRefused) {
  // Exactly the limit is allowed: 4,096 x 4,096 boxes, apart from each
  // other but for their own partner.
  std::string limit;
  // 10 wide boxes every 20 pixels never touch. The same text serves as truth and as results, since
  // the seventh field is valid in both, so each box has one identical partner and 4,096 overlaps
  // remain out of 16,777,216 pairs.
  for (int i = 0; i < 4096; ++i) {
    limit += "7," + std::to_string(i) + "," + std::to_string(i * 20) +
             ",0,10,10,1\n";
  }
  const metrics::Sequence atLimit = metrics::prepareSequence(
      "s", truthFrom(limit), resultsFrom(limit), 0, {});
  ASSERT_EQ(atLimit.timesteps.size(), 1u);
  EXPECT_EQ(atLimit.timesteps[0].overlaps.size(), 4096u);

  std::string crowd;
  // One box more on each side gives 4097 x 4097 = 16,785,409 pairs. The ids must differ, or the
  // reader would refuse the text for a repeated id before the pairs are counted.
  for (int i = 0; i < 4097; ++i) {
    crowd += "7," + std::to_string(i) + ",0,0,10,10,1\n";
  }
  try {
    metrics::prepareSequence("s", truthFrom(crowd), resultsFrom(crowd), 0, {});
    ADD_FAILURE() << "no error";
  } catch (const metrics::InputError &error) {
    EXPECT_STREQ(error.what(),
                 "frame 7 holds 4097 truth and 4097 result boxes, more "
                 "pairs than the 16777216 one frame may have");
  }
}

TEST(Files, MissingFileIsNamed) {
  try {
    metrics::readTruthFile("/nonexistent/gt.txt");
    ADD_FAILURE() << "no error";
  } catch (const metrics::InputError &error) {
    EXPECT_STREQ(error.what(), "/nonexistent/gt.txt: cannot be opened");
  }
}

TEST(Files, GeneratedTruthOfTheExampleRecordingReads) {
  const metrics::BoxFile truth = metrics::readTruthFile(EXAMPLE_GROUND_TRUTH);
  EXPECT_EQ(truth.lastFrame, 300);
  EXPECT_GT(truth.rows.size(), 1000u);
  // Scored against itself, everything is perfect.
  std::ifstream in(EXAMPLE_GROUND_TRUTH);
  // The results reader keeps a row even when its seventh field is 0. Had the truth reader dropped
  // any row of this file, that row would come back here as a false positive and pull MOTA below 1.
  const metrics::BoxFile asResults = metrics::readResults(in, "self");
  const metrics::Figures f = metrics::deriveFigures(
      metrics::scoreSequence(
          metrics::prepareSequence("self", truth, asResults, 0, {}))
          .counts);
  EXPECT_DOUBLE_EQ(f.hota, 1.0);
  EXPECT_DOUBLE_EQ(f.mota, 1.0);
  EXPECT_DOUBLE_EQ(f.idf1, 1.0);
}

TEST(Geometry, SquaredTruthAndCentreDistance) {
  metrics::ScoreOptions squared;
  squared.geometry = metrics::Geometry::SquaredTruth;
  // A 20 x 5 truth becomes the 10 x 10 square about its centre (10, 2.5).
  const metrics::Box wide{0.0, 0.0, 20.0, 5.0};
  const metrics::Box square{5.0, -2.5, 10.0, 10.0};
  EXPECT_DOUBLE_EQ(metrics::similarity(wide, square, squared), 1.0);
  // Without options the plain overlap applies: the two share 10 x 5 = 50, and the union is 100 +
  // 100 - 50 = 150.
  EXPECT_DOUBLE_EQ(metrics::similarity(wide, square, {}), 50.0 / 150.0);

  metrics::ScoreOptions centres;
  centres.geometry = metrics::Geometry::CentreDistance;
  centres.centreFraction = 0.25;
  const metrics::Box truth{0.0, 0.0, 40.0, 40.0}; // true size 40
  // The centre 10 px off (a quarter of the size) is exactly the threshold;
  // the result's own size does not count.
  EXPECT_DOUBLE_EQ(metrics::similarity(truth, {10.0, 0.0, 40.0, 40.0}, centres),
                   0.5);
  // This box is centred on (26, 28) and the truth on (20, 20). The offset (6, 8) is again 10 long,
  // so doubling the width and height changes nothing.
  EXPECT_DOUBLE_EQ(
      metrics::similarity(truth, {-14.0, -12.0, 80.0, 80.0}, centres), 0.5);
  EXPECT_DOUBLE_EQ(metrics::similarity(truth, truth, centres), 1.0);
  // Boxes built in memory that overflow give no match, never a NaN.
  const metrics::Box huge{0.0, 0.0, 1e308, 1e308};
  // The area of 1e308 x 1e308 is infinite, and dividing infinity by infinity would give NaN.
  EXPECT_EQ(metrics::similarity(huge, huge, {}), 0.0);
  EXPECT_EQ(metrics::similarity(huge, huge, squared), 0.0);
  EXPECT_DOUBLE_EQ(metrics::similarity(truth, {30.0, 0.0, 40.0, 40.0}, centres),
                   0.0);

  metrics::Geometry parsed;
  // Fatal on failure, because parsed has no initial value and must not be read unless the call has
  // set it.
  ASSERT_TRUE(metrics::parseGeometry("centre-distance", &parsed));
  EXPECT_EQ(parsed, metrics::Geometry::CentreDistance);
  EXPECT_FALSE(metrics::parseGeometry("circles", &parsed));
}

} // namespace
