// The measured workloads, by name: whole frames in a steady state and the
// candidate order alone. Google Benchmark times them (benchmarks.cpp); the
// instruction counter runs a given number of iterations of one of them
// (workload_main.cpp). Neither depends on the other, so the counter also
// builds where Google Benchmark is missing, as on the ARM target.
#ifndef HWTRACKER_BENCH_WORKLOADS_H
#define HWTRACKER_BENCH_WORKLOADS_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace hwtbench {

class Workload {
public:
  virtual ~Workload() = default;

  // Brings the workload to its steady state. Returns nullptr, or why it
  // cannot run.
  virtual const char *setUp() = 0;

  // One iteration: what a benchmark iteration times and what an
  // instruction count divides by.
  virtual void iterate() = 0;

  // After the iterations: nullptr, or what did not hold.
  virtual const char *verdict() const { return nullptr; }

  // Totals over the iterations, shown per iteration.
  struct Counter {
    const char *name;
    double total;
  };
  virtual std::vector<Counter> counters() const { return {}; }
};

struct NamedWorkload {
  std::string name; // as the benchmark is named, e.g. "BM_OrderTies/400"
  std::unique_ptr<Workload> (*make)(int32_t argument);
  int32_t argument;
  // After this many iterations the workload repeats itself exactly, so
  // that any multiple of it costs the same number of instructions each
  // time.
  int32_t cycle;
};

// Every workload, in the order the benchmarks are declared. A workload
// named X with a twin XLiteral does the same work with the exchange
// procedure written out.
const std::vector<NamedWorkload> &allWorkloads();

} // namespace hwtbench

#endif
