// Runs the benchmarks and, after the usual table, sums them up, setting
// every benchmark against its twin named with "Literal" appended, which
// runs the same work with the exchange procedure itself. Exits with 1 when a
// benchmark reported an error (a scene that did not hold, for instance).
//
// --instructions=LABEL:FILE (repeatable) adds a column of instructions per
// iteration to the summary, read from FILE ("NAME COUNT" lines, as
// scripts/bench.sh writes them from callgrind or qemu), with the twin ratio
// of the counts beside it.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace hwtbench {
void registerBenchmarks();
}

namespace {

// Instructions per iteration on one target, by benchmark name.
struct InstructionCounts {
  std::string label;
  std::map<std::string, double> perIteration;
};

class TwinRatioReporter : public benchmark::ConsoleReporter {
public:
  TwinRatioReporter(bool colour, std::vector<InstructionCounts> counts)
      : ConsoleReporter(colour ? OO_Defaults : OO_Tabular),
        counts_(std::move(counts)) {}

  bool anyError() const { return errors_ > 0; }

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred) {
        ++errors_;
        continue;
      }
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) ||
          run.iterations == 0) {
        continue;
      }
      Timing &timing = timings_[nameOf(run)];
      const double seconds = run.GetAdjustedCPUTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (median) {
        timing.reportedMedian = seconds;
      } else {
        timing.seconds.push_back(seconds);
      }
      timing.order = {run.family_index, run.per_family_instance_index};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A summary in the order the benchmarks are declared: the median time of
  // each, and beside a benchmark with a literal twin the twin's time and
  // how many times longer it takes.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<std::pair<Timing *, std::string>> rows;
    for (auto &[name, timing] : timings_) {
      if (!isLiteralTwin(name)) {
        rows.emplace_back(&timing, name);
      }
    }
    if (rows.empty()) {
      return;
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
      return a.first->order < b.first->order;
    });
    std::ostream &out = GetOutputStream();
    char line[256];
    int used = snprintf(line, sizeof line, "\n%-26s %12s %14s %9s",
                        "Median CPU time", "fast", "Literal twin", "ratio");
    for (const InstructionCounts &target : counts_) {
      used += snprintf(line + used, sizeof line - used, " %14s %9s",
                       (target.label + " instr").c_str(), "ratio");
    }
    out << line << "\n";
    for (const auto &[timing, name] : rows) {
      const double fast = timing->median();
      const auto twin = timings_.find(twinName(name));
      used = snprintf(line, sizeof line, "%-26s %9.3f us", name.c_str(),
                      fast * 1e6);
      if (twin != timings_.end()) {
        const double literal = twin->second.median();
        used += snprintf(line + used, sizeof line - used, " %11.3f us %8.1fx",
                         literal * 1e6, literal / fast);
      } else {
        used += snprintf(line + used, sizeof line - used, " %14s %9s", "", "");
      }
      for (const InstructionCounts &target : counts_) {
        used += snprintf(line + used, sizeof line - used, " %14s %9s",
                         countText(target, name).c_str(),
                         countRatioText(target, name).c_str());
      }
      out << trimmed(line) << "\n";
    }
  }

private:
  struct Timing {
    std::vector<double> seconds; // per iteration, one per repetition
    double reportedMedian = 0;   // the library's, when it showed only that
    std::pair<int64_t, int64_t> order; // family, then instance

    double median() {
      if (seconds.empty()) {
        return reportedMedian;
      }
      std::sort(seconds.begin(), seconds.end());
      const size_t middle = seconds.size() / 2;
      return seconds.size() % 2 == 1
                 ? seconds[middle]
                 : (seconds[middle - 1] + seconds[middle]) / 2;
    }
  };

  // The twin of BM_Name/arg is BM_NameLiteral/arg.
  static std::string twinName(const std::string &name) {
    const size_t slash = name.find('/');
    return slash == std::string::npos
               ? name + "Literal"
               : name.substr(0, slash) + "Literal" + name.substr(slash);
  }

  bool isLiteralTwin(const std::string &name) const {
    const size_t end = std::min(name.find('/'), name.size());
    static const char kSuffix[] = "Literal";
    const size_t suffix = sizeof kSuffix - 1;
    if (end < suffix || name.compare(end - suffix, suffix, kSuffix) != 0) {
      return false;
    }
    const std::string fast = name.substr(0, end - suffix) + name.substr(end);
    return timings_.count(fast) != 0;
  }

  static std::string nameOf(const Run &run) {
    const std::string &args = run.run_name.args;
    return args.empty() ? run.run_name.function_name
                        : run.run_name.function_name + "/" + args;
  }

  // A count with thousands separators, or "-" when there is none.
  static std::string countText(const InstructionCounts &target,
                               const std::string &name) {
    const auto found = target.perIteration.find(name);
    if (found == target.perIteration.end()) {
      return "-";
    }
    std::string digits = std::to_string(std::llround(found->second));
    for (size_t at = digits.size(); at > 3; at -= 3) {
      digits.insert(at - 3, ",");
    }
    return digits;
  }

  std::string countRatioText(const InstructionCounts &target,
                             const std::string &name) const {
    const auto fast = target.perIteration.find(name);
    const auto twin = target.perIteration.find(twinName(name));
    if (fast == target.perIteration.end() ||
        twin == target.perIteration.end() || fast->second <= 0) {
      return "";
    }
    char ratio[32];
    snprintf(ratio, sizeof ratio, "%.1fx", twin->second / fast->second);
    return ratio;
  }

  static std::string trimmed(const char *line) {
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  std::vector<InstructionCounts> counts_;
  std::map<std::string, Timing> timings_;
  int errors_ = 0;
};

// The twin table goes with the console format; any other format asked for
// on the command line is left to the library.
bool consoleFormat(int argc, char **argv) {
  static const char kFlag[] = "--benchmark_format=";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      return strcmp(argv[i] + sizeof kFlag - 1, "console") == 0;
    }
  }
  return true;
}

// Takes the --instructions=LABEL:FILE arguments out of argv. Returns false
// after a message when one cannot be read.
bool takeInstructionCounts(int *argc, char **argv,
                           std::vector<InstructionCounts> *counts) {
  static const char kFlag[] = "--instructions=";
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string value = argv[i] + sizeof kFlag - 1;
    const size_t colon = value.find(':');
    std::ifstream file;
    if (colon != std::string::npos) {
      file.open(value.substr(colon + 1));
    }
    if (colon == std::string::npos || !file) {
      fprintf(stderr, "%s: expected LABEL:FILE with a readable file\n",
              argv[i]);
      return false;
    }
    InstructionCounts target{value.substr(0, colon), {}};
    std::string name;
    double count = 0;
    while (file >> name >> count) {
      target.perIteration[name] = count;
    }
    counts->push_back(std::move(target));
  }
  *argc = kept;
  argv[kept] = nullptr;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<InstructionCounts> counts;
  if (!takeInstructionCounts(&argc, argv, &counts)) {
    return 2;
  }
  const bool console = consoleFormat(argc, argv);
  hwtbench::registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  int status = 0;
  if (console) {
    TwinRatioReporter reporter(isatty(STDOUT_FILENO) != 0, std::move(counts));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = reporter.anyError() ? 1 : 0;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return status;
}
