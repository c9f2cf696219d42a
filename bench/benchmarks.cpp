// Every workload as a Google Benchmark of the same name, registered in the
// order of the list.
#include <benchmark/benchmark.h>

#include "workloads.h"

namespace hwtbench {

namespace {

void runWorkload(benchmark::State &state, const NamedWorkload *named) {
  const std::unique_ptr<Workload> workload = named->make(named->argument);
  if (const char *problem = workload->setUp()) {
    state.SkipWithError(problem);
    return;
  }
  for (auto _ : state) {
    workload->iterate();
  }
  if (const char *problem = workload->verdict()) {
    state.SkipWithError(problem);
    return;
  }
  for (const Workload::Counter &counter : workload->counters()) {
    state.counters[counter.name] =
        benchmark::Counter(counter.total, benchmark::Counter::kAvgIterations);
  }
}

} // namespace

void registerBenchmarks() {
  for (const NamedWorkload &named : allWorkloads()) {
    benchmark::RegisterBenchmark(named.name.c_str(), runWorkload, &named);
  }
}

} // namespace hwtbench
