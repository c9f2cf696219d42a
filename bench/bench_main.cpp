// Runs the benchmarks and, after the usual table, sets every benchmark
// against its twin named with "Literal" appended, which runs the same work
// with the exchange procedure itself. Exits with 1 when a benchmark
// reported an error (a scene that did not hold, for instance).
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

class TwinRatioReporter : public benchmark::ConsoleReporter {
public:
  explicit TwinRatioReporter(bool colour)
      : ConsoleReporter(colour ? OO_Defaults : OO_Tabular) {}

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
      if (timing.order == 0) {
        timing.order = ++seen_;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Pair {
      std::string name;
      double fast;
      double literal;
    };
    std::map<int, Pair> pairs; // in the order the benchmarks first ran
    for (auto &[name, fast] : timings_) {
      const size_t slash = name.find('/');
      const std::string twin =
          slash == std::string::npos
              ? name + "Literal"
              : name.substr(0, slash) + "Literal" + name.substr(slash);
      const auto literal = timings_.find(twin);
      if (literal != timings_.end()) {
        pairs[fast.order] = {name, fast.median(), literal->second.median()};
      }
    }
    if (pairs.empty()) {
      return;
    }
    std::ostream &out = GetOutputStream();
    out << "\nLiteral twin / fast, median CPU time per iteration\n";
    for (const auto &entry : pairs) {
      const Pair &pair = entry.second;
      char line[160];
      snprintf(line, sizeof line, "%-32s %8.1fx %12.3f us %12.3f us\n",
               pair.name.c_str(), pair.literal / pair.fast, pair.fast * 1e6,
               pair.literal * 1e6);
      out << line;
    }
  }

private:
  struct Timing {
    std::vector<double> seconds; // per iteration, one per repetition
    double reportedMedian = 0;   // the library's, when it showed only that
    int order = 0;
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

  static std::string nameOf(const Run &run) {
    const std::string &args = run.run_name.args;
    return args.empty() ? run.run_name.function_name
                        : run.run_name.function_name + "/" + args;
  }

  std::map<std::string, Timing> timings_;
  int seen_ = 0;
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

} // namespace

int main(int argc, char **argv) {
  const bool console = consoleFormat(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  int status = 0;
  if (console) {
    TwinRatioReporter reporter(isatty(STDOUT_FILENO) != 0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = reporter.anyError() ? 1 : 0;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return status;
}
