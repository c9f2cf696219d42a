// Runs one workload for a given number of iterations and nothing else, so
// that an instruction counter (callgrind, or qemu's execution log on the
// target) can tell its cost: two runs that differ only in the number of
// iterations differ by exactly that many iterations' instructions.
//
//   hwtracker_workload --list            names, each with its cycle: the
//                                        number of iterations after which
//                                        it repeats itself
//   hwtracker_workload NAME ITERATIONS
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "workloads.h"

int main(int argc, char **argv) {
  using hwtbench::allWorkloads;
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (const hwtbench::NamedWorkload &named : allWorkloads()) {
      printf("%s %d\n", named.name.c_str(), named.cycle);
    }
    return 0;
  }
  char *end = nullptr;
  const long iterations = argc == 3 ? strtol(argv[2], &end, 10) : -1;
  if (argc != 3 || end == argv[2] || *end != '\0' || iterations < 0) {
    fprintf(stderr, "usage: %s --list | NAME ITERATIONS\n", argv[0]);
    return 2;
  }
  for (const hwtbench::NamedWorkload &named : allWorkloads()) {
    if (named.name != argv[1]) {
      continue;
    }
    const std::unique_ptr<hwtbench::Workload> workload =
        named.make(named.argument);
    if (const char *problem = workload->setUp()) {
      fprintf(stderr, "%s: %s\n", argv[1], problem);
      return 1;
    }
    for (long i = 0; i < iterations; ++i) {
      workload->iterate();
    }
    if (const char *problem = workload->verdict()) {
      fprintf(stderr, "%s: %s\n", argv[1], problem);
      return 1;
    }
    return 0;
  }
  fprintf(stderr, "%s: no such workload (--list shows them)\n", argv[1]);
  return 2;
}
