// Candidate lists made from plain records, appended in order as the
// association appends them, for tests, the fuzzer and the benchmarks.
#ifndef HWTRACKER_TESTS_SUPPORT_CANDIDATE_ARRAYS_H
#define HWTRACKER_TESTS_SUPPORT_CANDIDATE_ARRAYS_H

#include <stdint.h>

#include <vector>

#include "candidate_list.h"

namespace hwttest {

class CandidateArrays {
public:
  explicit CandidateArrays(const std::vector<hwt::LinkCandidate> &records)
      : keys_(records.size()), pairs_(records.size()),
        list_(keys_.data(), pairs_.data()) {
    refill(records);
  }
  CandidateArrays(const CandidateArrays &) = delete;
  CandidateArrays &operator=(const CandidateArrays &) = delete;

  // The list made anew from records, no more of them than at first.
  void refill(const std::vector<hwt::LinkCandidate> &records) {
    list_ = hwt::CandidateList(keys_.data(), pairs_.data());
    for (const hwt::LinkCandidate &record : records) {
      list_.append(record);
    }
  }

  hwt::CandidateList &list() { return list_; }

private:
  std::vector<int32_t> keys_;
  std::vector<uint16_t> pairs_;
  hwt::CandidateList list_;
};

} // namespace hwttest

#endif
