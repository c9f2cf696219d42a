// hwtracker-score: scores tracker results in the MOTChallenge text format,
// from this tracker or any other, against ground truth, and prints the
// CLEAR, identity and HOTA figures: trackers side by side on one sequence,
// or one tracker over several sequences and their combination.
#include <stdint.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "metrics.h"
#include "option_groups.h"
#include "option_table.h"
#include "output_check.h"
#include "output_file.h"
#include "text_fields.h"

namespace {

// Begins the messages on standard error and the version line. The command tests compare this text
// exactly.
constexpr const char *kProgram = "hwtracker-score";

// One sequence to score: its name in the table, its truth, its results and
// its length (0: the last frame of either file).
struct SequenceFiles {
  // The name from the map, or the path of the results file where the files are given as arguments.
  std::string name;
  std::string truthPath;
  std::string resultsPath;
  // Filled from --sequence-length, or from seqinfo.ini for a map. Because 0 means unknown, both
  // sources refuse a length below 1.
  int32_t frames = 0;
};

struct ScoreCommand {
  // Either one truth and several trackers' results side by side, or several
  // sequences of one tracker, combined.
  std::vector<SequenceFiles> sequences;
  // Set by --sequences and by parseCommand for a map. It also decides how run indexes the truths:
  // one for each sequence when true, one shared by all when false.
  bool combine = false;
  // Set: the sequences are those of this map, read with the other input.
  std::string seqmapPath;
  // Both folders are set only together with seqmapPath; parseCommand refuses them without a map.
  std::string gtFolder;
  std::string resultsFolder;
  int32_t frames = 0; // 0: the last frame of either file
  cli::GeometryOptions geometry;
  std::string jsonPath;
  std::string eventsPath;
  bool strict = false; // a doubtful truth is an error, not a warning
  // On by default; --no-table stores false here.
  bool table = true;
  cli::RunControl run;
};

const char *const kUsageHead =
    "Usage: hwtracker-score [OPTION]... TRUTH RESULTS...\n"
    "       hwtracker-score --sequences [OPTION]... TRUTH RESULTS [TRUTH "
    "RESULTS]...\n"
    "       hwtracker-score --seqmap=FILE --gt-folder=DIR "
    "--results-folder=DIR\n"
    "                       [OPTION]...\n"
    "Scores tracker results in the MOTChallenge text format (frame,id,left,"
    "top,\nwidth,height,...) against ground truth (the same with a flag in "
    "field 7; rows\nflagged 0 are ignored) and prints the HOTA, CLEAR and "
    "identity figures, ratios\nin percent, as the official MOTChallenge "
    "evaluation computes them. Frames are\nnumbered from 1.\n"
    "\n"
    "The first form scores each RESULTS file (trackers side by side) against "
    "one\nTRUTH. The others score one tracker over several sequences: a row "
    "per sequence\nand the combined figures, counts summed over the "
    "sequences as the official\nevaluation combines them. A sequence map "
    "lists sequence names, one a line\nafter a header line, with the truth "
    "of SEQ in GT/SEQ/gt/gt.txt (its length\nfrom GT/SEQ/seqinfo.ini where "
    "there is one) and the results in RESULTS/SEQ.txt.\n";

const char *const kUsageTail =
    "\nA line longer than 1 MB is bad input. No output may be an input or "
    "another\noutput.\n"
    "Exit status: 0 on success, 1 for bad input, 2 for a bad command "
    "line.\n";

// The entries write straight through these pointers while the line is parsed, so the targets must
// outlive the table's use. The map's three values go to separate strings because parseCommand
// checks them together before they enter the command.
cli::OptionTable scoreTable(ScoreCommand *command, std::string *seqmap,
                            std::string *gtFolder, std::string *resultsFolder) {
  cli::OptionTable table;
  // The value after the target is what the switch stores when given: true here, false for
  // --no-table, which clears a flag that starts out true.
  table.add(cli::switchOption("sequences",
                              "the arguments are TRUTH RESULTS pairs, one a "
                              "sequence, scored and combined",
                              &command->combine, true, cli::OptionGroup::Tool));
  table.add(cli::fileOption("seqmap",
                            "a sequence map: the sequences to score and "
                            "combine",
                            seqmap, cli::OptionGroup::Tool));
  cli::OptionEntry gt = cli::fileOption(
      "gt-folder", "with --seqmap: the folder of the sequences' truth",
      gtFolder, cli::OptionGroup::Tool);
  // A file option is used for a folder here, so the form of its value is replaced by DIR.
  gt.valueForm = "DIR";
  table.add(std::move(gt));
  cli::OptionEntry results = cli::fileOption(
      "results-folder", "with --seqmap: the folder of the results, SEQ.txt",
      resultsFolder, cli::OptionGroup::Tool);
  results.valueForm = "DIR";
  table.add(std::move(results));
  cli::OptionEntry length;
  length.name = "sequence-length";
  length.valueForm = "N";
  length.help = "the sequence has frames 1..N (one sequence only)";
  length.defaultText = "the last frame in either file";
  // --frames sets the same value as --sequence-length. Messages therefore quote the spelling found
  // on the line and not the option's main name.
  length.aliases = {{"frames", "", false}};
  length.set = [command](const cli::OptionUse &use) {
    int32_t frames = 0;
    const std::string problem = recording::parseInt32(use.value(), &frames);
    if (!problem.empty()) {
      use.fail(problem);
    }
    // 0 stands for "not given" in ScoreCommand, so it cannot be allowed as a length.
    if (frames < 1) {
      use.fail("expected 1 or more, got " + cli::quotedText(use.value()));
    }
    command->frames = frames;
  };
  table.add(std::move(length));
  table.add(cli::scoringGeometryGroup(&command->geometry));
  table.add(cli::fileOption("metrics-json",
                            "also write the figures as JSON (fractions)",
                            &command->jsonPath));
  table.add(cli::fileOption("events",
                            "write the per-frame matching as CSV: match, "
                            "switch, miss and fp events",
                            &command->eventsPath));
  table.add(
      cli::switchOption("no-table", "print no table (with --metrics-json)",
                        &command->table, false, cli::OptionGroup::Outputs));
  table.add(cli::switchOption(
      "strict",
      "refuse a truth with no box to score against (empty, or every row "
      "flagged 0) or one that ends before the results do (warnings "
      "otherwise); without truth boxes MOTA and MODA are -FP, where the "
      "official per-sequence row shows 0",
      &command->strict, true, cli::OptionGroup::Tool));
  table.add(cli::helpAndVersion(&command->run));
  return table;
}

// A sequence name from a map must stay inside the folders it names.
bool safeSequenceName(const std::string &name) {
  // The name becomes one component of several paths. Separators and the whole names "." and ".."
  // would lead elsewhere, and a null character would cut the path short in C calls. Only the exact
  // name ".." is refused, so "a..b" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// seqLength=N of a seqinfo.ini, or 0 when there is no such file or line.
int32_t seqinfoLength(const std::string &path) {
  // A file that cannot be opened needs no test of its own: the first getline fails, the loop is
  // skipped and 0 is returned.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "seqLength=";
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. "seqLength=71" matches, "seqLength = 71" does not.
    if (line.rfind(key, 0) == 0) {
      int32_t frames = 0;
      std::string_view value(line);
      // The view points into line and is good only until the next getline. For "seqLength=71" it
      // now holds "71".
      value.remove_prefix(key.size());
      const std::string problem =
          recording::parseInt32(recording::trimBlanks(value), &frames);
      if (!problem.empty() || frames < 1) {
        // A length that is present but unusable stops the run instead of falling back to the last
        // frame, which could change the figures unnoticed.
        throw metrics::InputError(
            path + ": seqLength: " + (problem.empty() ? "below 1" : problem));
      }
      return frames;
    }
  }
  return 0;
}

// Returns the sequences in the map's order, with all paths built but only the seqinfo.ini files
// read so far. Errors carry the map's path and, where one line is at fault, its number.
std::vector<SequenceFiles> readSequenceMap(const std::string &path,
                                           const std::string &gtFolder,
                                           const std::string &resultsFolder) {
  std::ifstream in(path);
  if (!in) {
    throw metrics::InputError(path + ": cannot be opened");
  }
  std::vector<SequenceFiles> sequences;
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    // Counted before anything is skipped, so the number in a message matches what an editor shows.
    ++number;
    // getline leaves the carriage return of a file with Windows line ends. Left in place, it could
    // become part of the name and of every path built from it.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::string name(recording::trimBlanks(line));
    // The first line is the header ("name"), as in the official maps.
    if (number == 1 || name.empty() || name[0] == '#') {
      continue;
    }
    if (!safeSequenceName(name)) {
      throw metrics::InputError(path + ":" + std::to_string(number) + ": " +
                                cli::quotedText(name) +
                                " is not a sequence name (no '/' and no "
                                "\"..\")");
    }
    // The combined figures sum counts over the sequences, so one listed twice would count double.
    for (const SequenceFiles &seen : sequences) {
      if (seen.name == name) {
        throw metrics::InputError(path + ":" + std::to_string(number) +
                                  ": sequence " + cli::quotedText(name) +
                                  " is listed twice");
      }
    }
    SequenceFiles files;
    files.name = name;
    // With the folders g and r, the sequence S has its truth in g/S/gt/gt.txt, its results in
    // r/S.txt and its length in g/S/seqinfo.ini.
    files.truthPath = gtFolder + "/" + name + "/gt/gt.txt";
    files.resultsPath = resultsFolder + "/" + name + ".txt";
    files.frames = seqinfoLength(gtFolder + "/" + name + "/seqinfo.ini");
    sequences.push_back(files);
  }
  // Reached by an empty map and also by one with nothing after its header.
  if (sequences.empty()) {
    throw metrics::InputError(path + ": lists no sequence");
  }
  return sequences;
}

// Sorts the command line into one of three forms: a map, TRUTH RESULTS pairs, or one truth with
// several results. Combinations that do not fit throw UsageError, which main turns into exit
// status 2. For a map the sequences stay empty until run reads it.
ScoreCommand parseCommand(int argc, char **argv) {
  ScoreCommand command;
  std::string seqmap, gtFolder, resultsFolder;
  const cli::ParsedLine line =
      scoreTable(&command, &seqmap, &gtFolder, &resultsFolder)
          .parse(argc, argv);
  // Returns before the checks below, so --help works without operands or next to options that
  // would otherwise clash.
  if (command.run.help || command.run.version) {
    return command;
  }
  cli::checkGeometry(command.geometry);
  const std::vector<std::string> &operands = line.operands;
  if (!seqmap.empty()) {
    if (gtFolder.empty() || resultsFolder.empty()) {
      throw cli::UsageError("--seqmap needs --gt-folder and --results-folder");
    }
    if (!operands.empty()) {
      throw cli::UsageError("--seqmap names the files; give no others");
    }
    // At this point only --sequences can have set the flag. The test must come before the
    // assignment below, which sets it for the map as well.
    if (command.combine) {
      throw cli::UsageError("--seqmap and --sequences are two ways to give "
                            "sequences; choose one");
    }
    command.combine = true;
    // The map is read with the files, so that a bad one is bad input.
    command.seqmapPath = seqmap;
    command.gtFolder = gtFolder;
    command.resultsFolder = resultsFolder;
    if (command.frames != 0) {
      // A frame count other than 0 can come only from the option's setter, so find has an entry to
      // return here.
      throw cli::UsageError(line.find("sequence-length")->spelled +
                            " is the length of one sequence; a map's "
                            "sequences have their own");
    }
    return command;
  }
  for (const char *name : {"gt-folder", "results-folder"}) {
    if (line.given(name)) {
      throw cli::UsageError(std::string("--") + name + " goes with --seqmap");
    }
  }
  if (command.combine) {
    // An odd count means that some truth has no results. The loop below reads two operands at a
    // time and relies on this check.
    if (operands.empty() || operands.size() % 2 != 0) {
      throw cli::UsageError("--sequences takes TRUTH RESULTS pairs");
    }
    for (size_t i = 0; i < operands.size(); i += 2) {
      // T1 R1 T2 R2 becomes two sequences, R1 scored against T1 and R2 against T2, each named by
      // its results path.
      command.sequences.push_back(
          {operands[i + 1], operands[i], operands[i + 1], command.frames});
    }
    // Checked after the pairs are built, because a given length is still fine when there is just
    // one pair.
    if (command.frames != 0 && command.sequences.size() > 1) {
      throw cli::UsageError(line.find("sequence-length")->spelled +
                            " is the length of one sequence; several have "
                            "their own");
    }
    return command;
  }
  if (operands.size() < 2) {
    throw cli::UsageError(operands.empty() ? "no truth and no results given"
                                           : "no results given");
  }
  for (size_t i = 1; i < operands.size(); ++i) {
    // T R1 R2 becomes two entries that share the truth T. A given length applies to both, since
    // they cover the same sequence.
    command.sequences.push_back(
        {operands[i], operands[0], operands[i], command.frames});
  }
  return command;
}

// The truth, read; a failure or a truth that reads but looks like results
// says that the arguments may be the wrong way round.
metrics::BoxFile readTruth(const std::string &path) {
  // Found out before the truth is read, so that the answer is at hand both for the warning and in
  // the catch block.
  const std::string likeResults = metrics::truthLooksLikeResults(path);
  try {
    metrics::BoxFile truth = metrics::readTruthFile(path);
    if (!likeResults.empty()) {
      std::fprintf(stderr,
                   "%s: warning: the truth %s looks like results: %s; the "
                   "truth comes first (TRUTH RESULTS)\n",
                   kProgram, cli::shownText(path).c_str(), likeResults.c_str());
    }
    return truth;
  } catch (const metrics::InputError &error) {
    if (likeResults.empty()) {
      // Nothing suggests swapped arguments, so the original error goes on unchanged.
      throw;
    }
    // The message has two lines. main puts the program's name before the first only, so the second
    // brings its own.
    throw metrics::InputError(std::string(error.what()) + "\n" + kProgram +
                              ": the truth " + cli::shownText(path) +
                              " looks like results: " + likeResults +
                              "; are TRUTH and RESULTS swapped?");
  }
}

// The text of a file to write, and the file, which appears on commit.
struct PendingFile {
  // Writes the text at once, but nothing shows under the path until the file is committed. Both
  // outputs can thus be prepared before either appears.
  PendingFile(const std::string &path, const std::string &text) : file(path) {
    std::fwrite(text.data(), 1, text.size(), file.stream());
  }
  cli::OutputFile file;
};

// Works in a fixed order: list the sequences, check the paths, read everything, score everything,
// then write. A failure before the commit leaves no output. The command is taken by value because
// a map's sequences are filled into it here.
void run(ScoreCommand command) {
  if (!command.seqmapPath.empty()) {
    command.sequences = readSequenceMap(command.seqmapPath, command.gtFolder,
                                        command.resultsFolder);
  }
  // No output may overwrite an input or another output.
  std::vector<cli::RunPath> inputs;
  // The map is an input like the truths and results, so an output must not land on it either.
  if (!command.seqmapPath.empty()) {
    inputs.push_back({"the sequence map", command.seqmapPath});
  }
  for (const SequenceFiles &files : command.sequences) {
    inputs.push_back({"the truth", files.truthPath});
    inputs.push_back({"the results", files.resultsPath});
  }
  // Done before the box files are read, so a clash is reported without waiting for them. It counts
  // as a bad command line, with exit status 2.
  cli::checkOutputPaths(inputs, {{"--metrics-json", command.jsonPath},
                                 {"--events", command.eventsPath}});
  std::vector<metrics::BoxFile> truths;
  std::vector<metrics::BoxFile> results;
  for (const SequenceFiles &files : command.sequences) {
    // Side by side, the shared truth is read for the first entry only. When combining, truths and
    // results grow together and keep the same indexes.
    if (truths.empty() || command.combine) {
      truths.push_back(readTruth(files.truthPath));
    }
    results.push_back(metrics::readResultsFile(files.resultsPath));
  }
  // The pointers are taken only now that both vectors are complete. A later push_back could move
  // the elements and leave the pointers dangling.
  std::vector<const metrics::BoxFile *> truthFiles, resultFiles;
  for (const metrics::BoxFile &file : truths) {
    truthFiles.push_back(&file);
  }
  for (const metrics::BoxFile &file : results) {
    resultFiles.push_back(&file);
  }
  // With trackers side by side, one geometry for all of them.
  const metrics::ScoreOptions options = metrics::chooseGeometry(
      command.geometry.choice, command.geometry.centreFraction, truthFiles,
      resultFiles);
  std::vector<metrics::SequenceScore> scores;
  std::string events;
  const bool wantEvents = !command.eventsPath.empty();
  if (wantEvents) {
    events = metrics::eventsCsvHeader();
  }
  for (size_t i = 0; i < command.sequences.size(); ++i) {
    const SequenceFiles &files = command.sequences[i];
    const metrics::Sequence sequence =
        metrics::prepareSequence(files.name, truths[command.combine ? i : 0],
                                 results[i], files.frames, options);
    for (const std::string &warning :
         metrics::truthWarnings(truths[command.combine ? i : 0], results[i])) {
      if (command.strict) {
        // Ends the run at the first warning, before any output has been prepared.
        throw metrics::InputError(warning);
      }
      // Once for a truth without boxes, however many results.
      if (command.combine || !truths[0].rows.empty() || i == 0) {
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
      }
    }
    std::vector<metrics::Event> sequenceEvents;
    // A null pointer tells the scorer that no events are wanted, so none are collected for a run
    // without --events.
    scores.push_back(metrics::scoreSequence(
        sequence, wantEvents ? &sequenceEvents : nullptr));
    if (wantEvents) {
      events += metrics::formatEventsCsv(files.name, sequenceEvents);
    }
  }
  const metrics::Counts combined = metrics::combineCounts(scores);
  // Null when trackers stand side by side: a sum over different trackers on the same truth would
  // describe none of them. The formatters then get no combined figures.
  const metrics::Counts *total = command.combine ? &combined : nullptr;
  // Every input is read and scored before any output appears; the files
  // appear together.
  std::vector<std::unique_ptr<PendingFile>> files;
  if (!command.jsonPath.empty()) {
    files.push_back(std::make_unique<PendingFile>(
        command.jsonPath, metrics::formatJson(scores, total, options)));
  }
  if (wantEvents) {
    files.push_back(std::make_unique<PendingFile>(command.eventsPath, events));
  }
  // These pointers only borrow; files still owns the outputs and must live until the commit is
  // over.
  std::vector<cli::OutputFile *> outputs;
  for (const std::unique_ptr<PendingFile> &pending : files) {
    outputs.push_back(&pending->file);
  }
  // Comes before the table is printed, so a file that cannot be written leaves standard output
  // empty as well.
  cli::commitTogether(outputs);
  if (command.table) {
    const std::string table =
        metrics::geometryLine(options) + metrics::formatTable(scores, total);
    // fputs may only fill a buffer, so the flush is what brings a full disk or a closed pipe to
    // light while the exit status can still report it. The output files have already appeared by
    // then.
    if (std::fputs(table.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      throw metrics::InputError("cannot write the table to standard output");
    }
  }
}

} // namespace

// The exit status follows from where a failure is caught: 2 for a UsageError while parsing or
// running, 1 for any other standard exception from run, 0 otherwise.
int main(int argc, char **argv) {
  ScoreCommand command;
  try {
    command = parseCommand(argc, argv);
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  }
  if (command.run.help) {
    // The table needs somewhere to point its options, but nothing is parsed here, so these are
    // never written to. A fresh command also keeps the parsed one out of the help.
    ScoreCommand scratch;
    std::string a, b, c;
    std::fputs(
        scoreTable(&scratch, &a, &b, &c).help(kUsageHead, kUsageTail).c_str(),
        stdout);
    return 0;
  }
  if (command.run.version) {
    std::fputs(cli::versionLine(kProgram, HWTRACKER_VERSION).c_str(), stdout);
    return 0;
  }
  try {
    run(command);
  } catch (const cli::UsageError &error) {
    // run can still find a fault in the command line, such as an output that is also an input.
    // This handler stands before the general one because the first that matches is taken.
    return cli::reportUsageError(kProgram, error);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
