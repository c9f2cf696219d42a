// The two recording formats: what is written reads back the same, boxes
// map to the documented squares, and bad lines are named by file and line.
#include <stdint.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "csv_recording.h"
#include "input_error.h"
#include "mot_detections.h"
#include "output_file.h"
#include "recording.h"
#include "replay_test_support.h"

namespace {

using recording::RecordedFace;
using recording::RecordedFrame;
using recording::Recording;
using replay_test::ScratchDir;

RecordedFace face(HWTInputFace f) {
  RecordedFace recorded;
  recorded.face = f;
  return recorded;
}

// Adds the score that a hw line may carry as its tenth field and a held line must carry.
RecordedFace scoredFace(HWTInputFace f, int32_t filterConf) {
  RecordedFace recorded = face(f);
  recorded.hasFilterConf = true;
  recorded.filterConf = filterConf;
  return recorded;
}

// The OutputFile ends with this function, after commit(), so a caller can open the path for
// reading as soon as it returns.
void writeRecording(const std::string &path,
                    void (*write)(const Recording &, std::FILE *),
                    const Recording &recording) {
  cli::OutputFile file(path);
  write(recording, file.stream());
  file.commit();
}

void expectSameFrames(const Recording &actual, const Recording &expected) {
  EXPECT_EQ(actual.firstFrame, expected.firstFrame);
  EXPECT_EQ(actual.lastFrame, expected.lastFrame);
  // Stops here on a size mismatch, because the loop indexes both vectors by the expected size. A
  // fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(actual.frames.size(), expected.frames.size());
  for (size_t i = 0; i < expected.frames.size(); ++i) {
    EXPECT_TRUE(actual.frames[i] == expected.frames[i])
        << "frame entry " << i << " (frame " << expected.frames[i].number
        << ")";
  }
}

TEST(CsvRecording, RoundTripsEveryKindOfLine) {
  Recording recording;
  recording.firstFrame = 0; // empty first frame, then a gap
  recording.lastFrame = 40; // and an empty last frame
  RecordedFrame rich;
  rich.number = 3;
  rich.hasOrientation = true;
  rich.orientation = 270;
  rich.resetRequested = true;
  // Values follow the CSV columns: id 0, conf 9, pose 1, angle -45, size 120, centre (200, 300),
  // then the score 812. The second face has no score, so both the ten-field and the nine-field hw
  // line are covered.
  rich.hardware = {scoredFace({0, 9, 1, -45, 120, 200, 300}, 812),
                   face({7, 0, 0, 0, 1, -5, -6})};
  rich.supplementary = {face({100, 720, 0, 3, 118, 204, 298})};
  // A score of 0 is the one most easily confused with a missing score, so it is written and read
  // back too.
  rich.heldRechecks = {scoredFace({-1, 655, 0, 2, 110, 400, 90}, 0),
                       scoredFace({4, 702, 1, 0, 64, 10, 20}, 733)};
  RecordedFrame onlyHeld;
  onlyHeld.number = 9; // a frame in which only a held face was re-checked
  onlyHeld.heldRechecks = {scoredFace({-1, 500, 0, 0, 90, 300, 200}, 999)};
  RecordedFrame extremes;
  extremes.number = 4;
  // INT32_MIN has no positive counterpart in 32 bits, so a parser that collects the digits in an
  // int32_t and negates afterwards would fail on it.
  extremes.hardware = {scoredFace(
      {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, INT32_MIN, INT32_MAX},
      INT32_MIN)};
  RecordedFrame onlyReset;
  onlyReset.number = 17;
  onlyReset.resetRequested = true;
  RecordedFrame onlyOrientation;
  onlyOrientation.number = 17 + 1;
  onlyOrientation.hasOrientation = true;
  onlyOrientation.orientation = -1;
  // In ascending order, 3, 4, 9, 17, 18, since the reader refuses a frame number that goes back.
  recording.frames = {rich, extremes, onlyHeld, onlyReset, onlyOrientation};

  ScratchDir scratch;
  const std::string path = scratch.file("recording.csv");
  writeRecording(path, recording::writeCsvRecording, recording);
  expectSameFrames(recording::readCsvRecording(path), recording);
}

TEST(CsvRecording, SkipsCommentsHeaderAndBlankLinesAndReadsCrLf) {
  ScratchDir scratch;
  const std::string path = scratch.file("recording.csv");
  // CRLF and LF endings are mixed on purpose. The hw line ends in a blank before its carriage
  // return, so the return must go first: trimBlanks takes off only spaces and tabs.
  replay_test::writeText(
      path, "# made by hand\r\n"
            "frame,source,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY\r\n"
            "\r\n"
            "  5 , hw , 1 , 8 , 0 , 10 , 90 , 100 , 120 , 700 \r\n"
            "\t# indented comment\n"
            "6,frame\n");
  const Recording recording = recording::readCsvRecording(path);
  EXPECT_EQ(recording.firstFrame, 5);
  EXPECT_EQ(recording.lastFrame, 6);
  // The bare "6,frame" line moves lastFrame to 6 but adds no entry, as nothing happens in that
  // frame.
  ASSERT_EQ(recording.frames.size(), 1u);
  ASSERT_EQ(recording.frames[0].hardware.size(), 1u);
  const RecordedFace &f = recording.frames[0].hardware[0];
  // The expected face was never given a line number, so this holds only while == leaves the line
  // out; the line is checked on its own below.
  EXPECT_TRUE(f == scoredFace({1, 8, 0, 10, 90, 100, 120}, 700));
  // Counts every line of the file, the comment, the header and the blank one included.
  EXPECT_EQ(f.line, 4);
}

TEST(MotDetections, RoundTripHardwareFacesForAnyConfidenceRange) {
  Recording recording;
  recording.firstFrame = 1;
  recording.lastFrame = 9;
  // Digits 0, 3, 6 and 9 give frames 1, 4, 7 and 10, so there are gaps between the entries as
  // well.
  for (int32_t digit = 0; digit <= 9; digit += 3) {
    RecordedFrame frame;
    frame.number = 1 + digit;
    // Pose and angle stay 0 because a detection line has no column for them. With the odd side of
    // 101 the exact box edges fall on half pixels, so the rounding in writer and reader must agree
    // for the centre to come back unchanged.
    frame.hardware = {face({0, digit, 0, 0, 101, 640 + digit, 360}),
                      face({5, 9 - digit, 0, 0, 64, -20, 15})};
    recording.frames.push_back(frame);
  }
  // The last frame is 10, from digit 9; the reader can only learn it from the last detection line.
  recording.lastFrame = recording.frames.back().number;
  // Writer and reader must be given the same range, or the Conf digits change. On a linear scale
  // from -2.5 to 40, digit 3 lies at -2.5 + 42.5 x 3 / 9, about 11.67.
  for (const recording::MotConfRange range :
       {recording::MotConfRange{}, recording::MotConfRange{-2.5, 40.0}}) {
    ScratchDir scratch;
    const std::string path = scratch.file("det.txt");
    {
      // The inner block ends the OutputFile before the reader opens the same path.
      cli::OutputFile file(path);
      recording::writeMotDetections(recording, range, file.stream());
      file.commit();
    }
    expectSameFrames(recording::readMotDetections(path, range), recording);
  }
}

// For the third case, 31 x 31 gives side 31, the centre is 10.5 + 15.5 = 26 and 20.25 + 15.5 =
// 35.75, rounded to 36, and conf 0.44 x 9 = 3.96 becomes 4. For the second, sqrt(40 x 90) = 60.
// Confidences outside 0 to 1 end at digit 0 or 9.
TEST(MotDetections, MapsEachBoxToTheDocumentedCentredSquare) {
  struct Case {
    const char *line;
    HWTInputFace expected;
  } const cases[] = {
      // side = round(sqrt(w x h)), centre = round(left + w / 2)
      {"1,-1,100,200,50,50,1", {0, 9, 0, 0, 50, 125, 225}},
      {"1,-1,0,0,40,90,0.5", {0, 5, 0, 0, 60, 20, 45}}, // 4.5 rounds up
      {"1,-1,10.5,20.25,31,31,0.44", {0, 4, 0, 0, 31, 26, 36}},
      {"1,-1,-30,-30,20,20,7.5", {0, 9, 0, 0, 20, -20, -20}}, // conf clamped
      {"1,-1,0,0,10,10,-3", {0, 0, 0, 0, 10, 5, 5}},          // conf clamped
      {"1,12,0,0,10,10,1,-1,-1,-1", {12, 9, 0, 0, 10, 5, 5}}, // id kept
  };
  ScratchDir scratch;
  const std::string path = scratch.file("det.txt");
  for (const Case &c : cases) {
    replay_test::writeText(path, std::string(c.line) + "\n");
    const Recording recording =
        recording::readMotDetections(path, recording::MotConfRange{});
    // Fatal, because the indexing further down would be undefined on an empty vector.
    ASSERT_EQ(recording.frames.size(), 1u) << c.line;
    ASSERT_EQ(recording.frames[0].hardware.size(), 1u) << c.line;
    EXPECT_TRUE(
        recording::sameFace(recording.frames[0].hardware[0].face, c.expected))
        << c.line;
  }
}

// An id of -1 means the box has none. Numbering starts again in each frame: the two boxes of frame
// 3 become 0 and 1, and the box of frame 4 is 0 again.
TEST(MotDetections, NumbersBoxesWithoutIdentifierByTheirPlaceInTheFrame) {
  ScratchDir scratch;
  const std::string path = scratch.file("det.txt");
  replay_test::writeText(path, "3,-1,0,0,10,10,1\n3,-1,50,0,10,10,1\n"
                               "4,-1,0,0,10,10,1\n");
  const Recording recording =
      recording::readMotDetections(path, recording::MotConfRange{});
  ASSERT_EQ(recording.frames.size(), 2u);
  EXPECT_EQ(recording.frames[0].hardware[0].face.FaceID, 0);
  EXPECT_EQ(recording.frames[0].hardware[1].face.FaceID, 1);
  EXPECT_EQ(recording.frames[1].hardware[0].face.FaceID, 0);
}

// The message leaves out the "path:line: " in front, which expectRejected adds. The text is a
// std::string so that it can hold a NUL byte.
struct BadInput {
  std::string text;
  int32_t line;
  std::string message;
};

// Writes the text to path, reads it and compares the whole error message, so any change of wording
// in a reader has to be made in the tables too. An exception of another type is not caught here
// and fails the test.
void expectRejected(const std::string &path,
                    Recording (*read)(const std::string &),
                    const BadInput &bad) {
  replay_test::writeText(path, bad.text);
  const std::string expected =
      path + ":" + std::to_string(bad.line) + ": " + bad.message;
  try {
    read(path);
    // Reached only when read() returns normally. It records a failure without throwing, so the
    // handler below does not run and the caller's loop goes on to the next case.
    ADD_FAILURE() << "accepted: " << bad.text;
  } catch (const cli::InputError &error) {
    EXPECT_EQ(std::string(error.what()), expected) << bad.text;
  }
}

TEST(CsvRecording, NamesFileAndLineOfEveryKindOfBadLine) {
  // Lines before the bad one are valid, and blank lines count towards its number. The limits are
  // missed by one where that matters: -2147483649 is one below the smallest int32, and frame
  // 1000008 is 1000001 after frame 7. The text with a NUL needs its length of 23 given, as a plain
  // literal would end at that byte.
  const BadInput cases[] = {
      {"1,hw,0,9,0,0,100,10,10\n1,xx,0\n", 2,
       "unknown source \"xx\" (expected hw, sw, held, orientation, reset or "
       "frame)"},
      {"1,hw,0,9,0,0,100,10,99999999999\n", 1,
       "field 9 (CenterY): 99999999999 does not fit in 32 bits"},
      {"1,hw,0,9,0,0,100,10,-2147483649\n", 1,
       "field 9 (CenterY): -2147483649 does not fit in 32 bits"},
      {"1,hw,0,2147483648,0,0,100,10,10\n", 1,
       "field 4 (Conf): 2147483648 does not fit in 32 bits"},
      {"4294967296,reset\n", 1,
       "field 1 (frame): 4294967296 does not fit in 32 bits"},
      {"2,hw,0,9,0,0,100,10,10\n\n1,hw,0,9,0,0,100,10,10\n", 3,
       "frame 1 comes after frame 2; frames must not go back"},
      {"1,hw,0,9,0,0,100\n", 1, "a hw line has 9 or 10 fields, this one has 7"},
      {"1,sw,0,700,0,0,100,10,10,5\n", 1,
       "a sw line has 9 fields, this one has 10"},
      {"1,held,-1,700,0,0,100,10,10\n", 1,
       "a held line has 10 fields, this one has 9"},
      {"1,hw,0,9a,0,0,100,1,1\n", 1,
       "field 4 (Conf): \"9a\" is not an integer"},
      {"1,hw,0,9,0,0,,1,1\n", 1, "field 7 (Size): the field is empty"},
      {"1,orientation\n", 1, "a orientation line has 3 fields, this one has 2"},
      {"1,orientation,ninety\n", 1,
       "field 3 (Degrees): \"ninety\" is not an integer"},
      {"1,reset,now\n", 1, "a reset line has 2 fields, this one has 3"},
      {"-1,frame\n", 1, "frame number -1 is negative"},
      {"1\n", 1, "expected frame,source,... but found no comma"},
      {"1.5,frame\n", 1, "field 1 (frame): \"1.5\" is not an integer"},
      {"7,frame\n1000008,frame\n", 2,
       "frame 1000008 follows frame 7: more than 1000000 frames without a "
       "line"},
      // White space other than blanks is not part of a number.
      {"1,hw,0,\v9,0,0,100,1,1\n", 1,
       "field 4 (Conf): \"\\v9\" is not an integer"},
      // A bad field is shown short, its control bytes and NUL escaped.
      {std::string("1,hw,0,9\0z,0,0,100,1,1\n", 23), 1,
       "field 4 (Conf): \"9\\0z\" is not an integer"},
      {"1,hw,0," + std::string(100000, 'x') + ",0,0,100,1,1\n", 1,
       "field 4 (Conf): \"" + std::string(40, 'x') +
           "...\" (100000 bytes) is not an integer"},
      {"1,hw,0,9,0,0,100,1," + std::string(50, '9') + "\n", 1,
       "field 9 (CenterY): " + std::string(40, '9') +
           "... does not fit in 32 bits"},
      {"1,\x01\x7f\xff,0\n", 1,
       "unknown source \"\\x01\\x7f\\xff\" (expected hw, sw, held, "
       "orientation, "
       "reset or frame)"},
      // 35 held lines a frame are read; the 36th is one too many.
      {[] {
         // The lines differ only in their score, 0 to 35, and all carry id -1, so it is their
         // count that is refused and not the repeated id.
         std::string text;
         for (int i = 0; i < 36; ++i) {
           text += "1,held,-1,700,0,0,100,10,10," + std::to_string(i) + "\n";
         }
         return text;
       }(),
       36, "frame 1 has more than 35 held lines"},
      // Gaps within the limit still chain up to no more than the span.
      {[] {
         std::string text;
         for (int64_t f = 0; f <= 10000000; f += 1000000) {
           text += std::to_string(f) + ",frame\n";
         }
         return text;
       }(),
       11,
       "frame 10000000 is 10000000 frames after the first, frame 0: the "
       "recording would span more than 10000000 frames (raise --max-frames)"},
  };
  ScratchDir scratch;
  const std::string path = scratch.file("bad.csv");
  for (const BadInput &bad : cases) {
    expectRejected(path, recording::readCsvRecording, bad);
  }
}

// Fixes the confidence range so that the reader fits the one-argument function pointer that
// expectRejected takes.
Recording readMotDefault(const std::string &path) {
  return recording::readMotDetections(path, recording::MotConfRange{});
}

TEST(MotDetections, NamesFileAndLineOfEveryKindOfBadLine) {
  // Several of these would pass a bare strtod: it skips a leading \v, \f or \r, reads 0x1p0 as 1,
  // and turns nan and 1e999 into values that are not finite. The box of 1e10 x 1e10 has its centre
  // at 5e9, also out of range, so the expected message fixes that the size is checked first.
  const BadInput cases[] = {
      {"1,-1,0,0,10,10\n", 1,
       "a detection line has at least 7 fields "
       "(frame,id,left,top,width,height,conf), this one has 6"},
      {"1,-1,0,0,10,10,1\n2,-1,x,0,10,10,1\n", 2,
       "field 3 (left): \"x\" is not a number"},
      {"1,-1,0,0,10,10,nan\n", 1,
       "field 7 (conf): \"nan\" is not a finite number"},
      {"1,-1,0,0,0,10,1\n", 1, "the box's width and height must be above 0"},
      {"1,-1,3e9,0,10,10,1\n", 1, "the box's centre does not fit in 32 bits"},
      {"1,-1,0,0,1e10,1e10,1\n", 1, "the box's size does not fit in 32 bits"},
      {"1,9999999999,0,0,10,10,1\n", 1,
       "field 2 (id): 9999999999 does not fit in 32 bits"},
      {"5,-1,0,0,10,10,1\n4,-1,0,0,10,10,1\n", 2,
       "frame 4 comes after frame 5; frames must not go back"},
      {"1,-1,\v5,5,10,10,0.9\n", 1, "field 3 (left): \"\\v5\" is not a number"},
      {"1,-1,\f5,5,10,10,0.9\n", 1, "field 3 (left): \"\\f5\" is not a number"},
      {"1,-1,5,\r5,10,10,0.9\n", 1, "field 4 (top): \"\\r5\" is not a number"},
      {"1,-1,5,5,10,10,0x1p0\n", 1,
       "field 7 (conf): \"0x1p0\" is not a number"},
      {"1,-1,5,5,10,10,1e999\n", 1,
       "field 7 (conf): \"1e999\" is not a finite number"},
  };
  ScratchDir scratch;
  const std::string path = scratch.file("det.txt");
  for (const BadInput &bad : cases) {
    expectRejected(path, readMotDefault, bad);
  }
}

TEST(Recordings, ReadTinyNumbersAByteOrderMarkAndAnyFrameHeader) {
  ScratchDir scratch;
  // Numbers too small for a double are real numbers all the same.
  const std::string mot = scratch.file("tiny.txt");
  // 1e-310 and 2.5e-320 are below the smallest normal double and 1e-400 becomes 0. strtod may
  // report a range error for them, so the parser tests the value for being finite and does not
  // look at errno.
  replay_test::writeText(mot, "frame,id,left,top,width,height,conf\n"
                              "1,-1,1e-310,2.5e-320,10,10,1e-400\n");
  const Recording boxes = readMotDefault(mot);
  ASSERT_EQ(boxes.frames.size(), 1u);
  ASSERT_EQ(boxes.frames[0].hardware.size(), 1u);
  // The tiny left edge vanishes beside half the width: 0 + 10 / 2 = 5.
  EXPECT_EQ(boxes.frames[0].hardware[0].face.CenterX, 5);
  EXPECT_EQ(boxes.frames[0].hardware[0].face.Conf, 0);

  const std::string plain = "1,hw,0,9,0,0,100,10,10\n2,sw,0,700,0,0,90,5,5\n";
  const std::string expectedPath = scratch.file("plain.csv");
  replay_test::writeText(expectedPath, plain);
  const Recording expected = recording::readCsvRecording(expectedPath);
  // The last start has a valid source, hw, as its second word, so a header has to be recognised by
  // its first field. Starts with a line of their own move the faces one line down, which must not
  // count as a difference.
  for (const std::string &start : {std::string("\xEF\xBB\xBF"),
                                   std::string("\xEF\xBB\xBF# made by hand\n"),
                                   std::string("frames,source,FaceID,Conf\n"),
                                   std::string("\xEF\xBB\xBF"
                                               "Frame,Source\n"),
                                   std::string("frame,hw,FaceID\n")}) {
    const std::string path = scratch.file("headed.csv");
    replay_test::writeText(path, start + plain);
    // Failures are reported from inside expectSameFrames, so the trace is what tells which start
    // was in use.
    SCOPED_TRACE(start);
    expectSameFrames(recording::readCsvRecording(path), expected);
  }
}

TEST(Recordings, NameAMissingOrEmptyFile) {
  ScratchDir scratch;
  const std::string missing = scratch.file("missing.csv");
  // The inner handler checks the text and the macro checks the type. If nothing is thrown the
  // handler never runs, and the macro reports the failure.
  EXPECT_THROW(
      {
        try {
          recording::readCsvRecording(missing);
        } catch (const cli::InputError &error) {
          EXPECT_EQ(std::string(error.what()),
                    "cannot open " + missing + ": No such file or directory");
          // Without passing the exception on, EXPECT_THROW would see none and fail.
          throw;
        }
      },
      cli::InputError);

  const std::string empty = scratch.file("empty.txt");
  replay_test::writeText(empty, "# no detections\n");
  EXPECT_THROW(
      {
        try {
          readMotDefault(empty);
        } catch (const cli::InputError &error) {
          // No line number here, since the fault lies with the file as a whole and not with one
          // line.
          EXPECT_EQ(std::string(error.what()),
                    empty + ": the recording holds no frame");
          throw;
        }
      },
      cli::InputError);
}

} // namespace
