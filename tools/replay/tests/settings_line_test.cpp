// The tracker settings a recording carries: which lines are taken, how
// each is checked, and that the command line overrides them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_recording.h"
#include "input_error.h"
#include "output_file.h"
#include "replay_options.h"
#include "replay_test_support.h"
#include "settings_line.h"

namespace {

// These rows end in a newline, so a test can put comment lines before them or append rows after
// them and still get whole lines.
const char *const kFrames =
    "0,hw,0,9,0,0,40,100,100\n1,hw,0,9,0,0,40,102,100\n";

// The options of a replay of a recording whose second line is settings,
// with the command line's extra options; the error's text when it fails.
struct Applied {
  // After an error these hold the command line's values plus whatever was applied before the
  // throw, so tests look at them only once error has been compared with "".
  replay::ReplayOptions options;
  std::string error;
};

// Writes the recording, parses the command line, then applies the settings line to the parsed
// options. Parsing stands outside the try, so a bad command line in a test is not mistaken for a
// bad settings line.
Applied replayOptions(const replay_test::ScratchDir &scratch,
                      const std::string &settings,
                      std::vector<std::string> extra = {}) {
  const std::string path = scratch.file("recording.csv");
  replay_test::writeText(path,
                         "# hwtracker recording\n" + settings + "\n" + kFrames);
  std::vector<std::string> args = {"hwtracker-replay", path};
  args.insert(args.end(), extra.begin(), extra.end());
  // The pointers refer to the strings in args, so args must not grow or change after this loop. No
  // null pointer ends the array: argc alone bounds it.
  std::vector<char *> argv;
  for (std::string &arg : args) {
    argv.push_back(arg.data());
  }
  const int argc = static_cast<int>(argv.size());
  Applied applied;
  applied.options = replay::parseReplayOptions(argc, argv.data());
  try {
    const auto line = recording::readSettingsLine(path);
    if (line) {
      // The same argc and argv go in again because the options alone do not tell a value given on
      // the command line from a default. The recording may replace only the latter.
      replay::applySettingsLine(*line, argc, argv.data(), &applied.options);
    }
  } catch (const cli::InputError &error) {
    // Both the reading and the applying can end here. An error left empty means that neither threw
    // an InputError.
    applied.error = error.what();
  }
  return applied;
}

TEST(SettingsLine, GoodLinesSetTheTrackerAsTheCommandLineWould) {
  replay_test::ScratchDir scratch;
  const Applied a = replayOptions(
      scratch, "# tracker: --capacity=10 --hold-count=8 --delay-count=1 "
               "--filter=none");
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.options.tuning.capacity, 10);
  EXPECT_EQ(a.options.tuning.holdCount, 8);
  EXPECT_EQ(a.options.tuning.delayCount, 1);
  EXPECT_EQ(a.options.filter, session::FilterMode::None);
  // The note repeats the options in the order and spelling of the recording's line.
  EXPECT_EQ(replay::settingsNote(a.options),
            "settings from the recording: --capacity=10 --hold-count=8 "
            "--delay-count=1 --filter=none");
  // The capacity also bounds the faces a frame may hold.
  EXPECT_EQ(replay::readLimitsFrom(a.options).capacity, 10);

  // Uneven blanks, a tab after the colon and a short option with its value as a separate word are
  // all accepted, as is the long form with '='.
  const Applied b = replayOptions(
      scratch, "  #   tracker:\t-c 3  --sw-thresholds=1,2,3 "
               "--link-tolerance=0.5,0.8,1.25,15 --recheck-conf=keep "
               "--device-orientation=90 --angle-diff=20 "
               "--strict-thresholds=4,5,6 "
               "--filter-exempt-tolerance=1,0.5,2,30");
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(b.options.tuning.capacity, 3);
  ASSERT_TRUE(b.options.tuning.swThresholds);
  // The three numbers are read in the order GOOD,SW,TRACKING, so 1,2,3 gives a tracking of 3, and
  // 4,5,6 below gives a good of 4.
  EXPECT_EQ(b.options.tuning.swThresholds->tracking, 3);
  ASSERT_TRUE(b.options.tuning.strictThresholds);
  EXPECT_EQ(b.options.tuning.strictThresholds->good, 4);
  ASSERT_TRUE(b.options.tuning.linkTolerance);
  // The third of 0.5,0.8,1.25,15. 1.25 has an exact binary form, so comparing floats for equality
  // holds here, as it does for 30 below.
  EXPECT_EQ(b.options.tuning.linkTolerance->sizeRatioMax, 1.25f);
  ASSERT_TRUE(b.options.tuning.filterExemptTolerance);
  EXPECT_EQ(b.options.tuning.filterExemptTolerance->angle, 30.0f);
  EXPECT_EQ(b.options.tuning.deviceOrientation, 90);
  EXPECT_EQ(b.options.tuning.angleDiff, 20);
  // The value "keep" turns the recheck off, so the flag is the opposite of what is kept.
  EXPECT_FALSE(b.options.recheckConf);

  // An empty line, a comment that is no settings line, and no line at all
  // leave the defaults.
  for (const char *line :
       {"# tracker:", "# trackers are fine", "# frame,hw,FaceID"}) {
    // "# trackers are fine" shares its first letters with a settings line but has no colon after
    // "tracker", which is what keeps it a plain comment.
    const Applied none = replayOptions(scratch, line);
    EXPECT_EQ(none.error, "") << line;
    EXPECT_EQ(none.options.tuning.capacity, HWT_MAX_FACES) << line;
    // holdCount is an optional: unset is a state of its own, distinct from any number a recording
    // could give.
    EXPECT_FALSE(none.options.tuning.holdCount) << line;
    EXPECT_EQ(replay::settingsNote(none.options), "") << line;
  }
}

TEST(SettingsLine, BadLinesAreErrorsNamingTheLine) {
  replay_test::ScratchDir scratch;
  // Each row pairs a settings line with a fragment of its message, not the whole text. 4294967296
  // is 2 to the power 32, one more than 32 bits can hold.
  const struct {
    const char *line;
    const char *error;
  } kCases[] = {
      {"# tracker: --capacity=36", "--capacity: the capacity is 1 to 35"},
      {"# tracker: --capacity=0", "--capacity: the capacity is 1 to 35"},
      {"# tracker: --hold-count=eight", "--hold-count: "},
      {"# tracker: --hold-count=4294967296", "does not fit in 32 bits"},
      {"# tracker: --hold-count", "--hold-count needs a value"},
      {"# tracker: --filter=off", "expected auto, rescale or none"},
      {"# tracker: --sw-thresholds=1,2", "expected GOOD,SW,TRACKING"},
      {"# tracker: --link-tolerance=1,2,3,x", "--link-tolerance: "},
      // Nothing that names a file or an output, nor other replay options.
      {"# tracker: --output=/tmp/x", "unknown option --output=/tmp/x"},
      {"# tracker: --svg=x.svg", "unknown option --svg=x.svg"},
      {"# tracker: --truth=gt.txt", "unknown option --truth=gt.txt"},
      {"# tracker: --no-supplementary", "unknown option --no-supplementary"},
      {"# tracker: --speed=2", "unknown option --speed=2"},
      {"# tracker: capacity=3", "unexpected \"capacity=3\""},
      {"# tracker: --capacity=3 -- x", "unexpected \"--\""},
  };
  for (const auto &c : kCases) {
    const Applied a = replayOptions(scratch, c.line);
    // The place comes first in the message: the 2 is the settings line's number in the file that
    // replayOptions writes.
    EXPECT_NE(a.error.find(":2: tracker settings: "), std::string::npos)
        << c.line << " gave " << a.error;
    EXPECT_NE(a.error.find(c.error), std::string::npos)
        << c.line << " gave " << a.error;
  }
  // A bad value stays an error when the command line overrides it.
  const Applied overridden =
      replayOptions(scratch, "# tracker: --capacity=99", {"--capacity=5"});
  // 5 would be a valid capacity, yet 99 is still refused: the recording's line is checked in full,
  // including options whose values the command line replaces.
  EXPECT_NE(overridden.error.find("the capacity is 1 to 35"),
            std::string::npos);
}

TEST(SettingsLine, OnlyOneLineAmongTheLeadingComments) {
  replay_test::ScratchDir scratch;
  const Applied twice = replayOptions(
      scratch, "# tracker: --capacity=3\n# tracker: --capacity=4");
  EXPECT_NE(twice.error.find(":3: a second settings line (the first is line "
                             "2)"),
            std::string::npos)
      << twice.error;

  // After the first frame it is a comment like any other.
  const std::string path = scratch.file("late.csv");
  // Here the settings line follows two frame rows. The search covers only the comments before the
  // first row, so it ends without a result and without an error.
  replay_test::writeText(path, std::string(kFrames) +
                                   "# tracker: --capacity=3\n2,reset\n");
  EXPECT_FALSE(recording::readSettingsLine(path));
}

TEST(SettingsLine, TheCommandLineOverridesTheRecording) {
  replay_test::ScratchDir scratch;
  // "-c 20" has to override "--capacity=10", so options are matched by what they set and not by
  // how they are spelled.
  const Applied a = replayOptions(
      scratch, "# tracker: --capacity=10 --hold-count=8 --filter=none",
      {"--hold-count=2", "-c", "20", "--delay-count=3"});
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.options.tuning.capacity, 20);
  EXPECT_EQ(a.options.tuning.holdCount, 2);
  // The recording does not set this one, so nothing is overridden and the note below leaves it
  // out.
  EXPECT_EQ(a.options.tuning.delayCount, 3);
  EXPECT_EQ(a.options.filter, session::FilterMode::None);
  // The note lists only what the recording still decides. Overridden options follow in brackets
  // under their long names, even where the short form was typed.
  EXPECT_EQ(replay::settingsNote(a.options),
            "settings from the recording: --filter=none (--capacity "
            "--hold-count from the command line)");
}

TEST(SettingsLine, WrittenRecordingsCarryTheirSettingsAndStillRead) {
  replay_test::ScratchDir scratch;
  const std::string plain = scratch.file("plain.csv");
  replay_test::writeText(plain, kFrames);
  recording::Recording recording = recording::readCsvRecording(plain);
  // The settings are held as one string, without the "# tracker:" mark. Writing adds the mark and
  // reading splits the text into words again.
  recording.trackerSettings = "--capacity=7 --filter=none";
  const std::string path = scratch.file("written.csv");
  {
    cli::OutputFile out(path);
    recording::writeCsvRecording(recording, out.stream());
    // The file appears under its path only on commit, so this must come before readSettingsLine
    // opens it. The block also closes the writer first.
    out.commit();
  }
  const auto line = recording::readSettingsLine(path);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->lineNumber, 2);
  EXPECT_EQ(line->options,
            (std::vector<std::string>{"--capacity=7", "--filter=none"}));
  // Readers that know nothing of the line read the same frames.
  EXPECT_EQ(recording::readCsvRecording(path).frames, recording.frames);
}

// The whole tool: a recording with settings replays as the same recording
// without them replays with the settings given as options.
TEST(SettingsLine, TheReplayOfARecordingWithSettingsIsTheReplayWithOptions) {
  replay_test::ScratchDir scratch;
  const std::string example = replay_test::readText(EXAMPLE_RECORDING);
  ASSERT_FALSE(example.empty());
  const std::string withSettings = scratch.file("with.csv");
  // The settings go in front of the example's own text, which puts them among the leading comments
  // whatever the example begins with.
  replay_test::writeText(
      withSettings, "# tracker: --hold-count=1 --delay-count=0\n" + example);
  // The lambda returns a value, so it must use EXPECT: gtest's ASSERT macros return from the
  // function without one and compile only where the return type is void.
  const auto replayed = [&](std::vector<std::string> arguments) {
    const replay_test::ToolRun run = replay_test::runTool(scratch, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  };
  const replay_test::ToolRun recorded = replayed({withSettings});
  // The note goes to standard error, which leaves standard output free to be compared byte for
  // byte below.
  EXPECT_NE(recorded.err.find("hwtracker-replay: settings from the "
                              "recording: --hold-count=1 --delay-count=0\n"),
            std::string::npos)
      << recorded.err;
  EXPECT_EQ(
      recorded.out,
      replayed({EXAMPLE_RECORDING, "--hold-count=1", "--delay-count=0"}).out);
  // Guards the comparison above. If these settings made no difference to this example, the outputs
  // would be equal even with the line ignored.
  EXPECT_NE(recorded.out, replayed({EXAMPLE_RECORDING}).out);
  // Only the hold count is overridden. The recording's delay count of 0 must still apply, so the
  // run on the right has to give it as an option.
  EXPECT_EQ(
      replayed({withSettings, "--hold-count=6"}).out,
      replayed({EXAMPLE_RECORDING, "--hold-count=6", "--delay-count=0"}).out);
  // --no-summary keeps standard error quiet.
  EXPECT_EQ(replayed({withSettings, "--no-summary"}).err, "");
}

} // namespace
