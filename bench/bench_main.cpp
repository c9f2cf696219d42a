// Runs the benchmarks and, after the usual table, sums them up, setting
// every benchmark against its twin named with "Literal" appended, which
// runs the same work with the exchange procedure itself. Exits with 1 when a
// benchmark reported an error (a scene that did not hold, for instance).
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
    char line[160];
    snprintf(line, sizeof line, "\n%-26s %12s %14s %9s\n", "Median CPU time",
             "fast", "Literal twin", "ratio");
    out << line;
    for (const auto &[timing, name] : rows) {
      const double fast = timing->median();
      const auto twin = timings_.find(twinName(name));
      if (twin == timings_.end()) {
        snprintf(line, sizeof line, "%-26s %9.3f us\n", name.c_str(),
                 fast * 1e6);
      } else {
        const double literal = twin->second.median();
        snprintf(line, sizeof line, "%-26s %9.3f us %11.3f us %8.1fx\n",
                 name.c_str(), fast * 1e6, literal * 1e6, literal / fast);
      }
      out << line;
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
