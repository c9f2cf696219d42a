// Every allocation the tracker makes, made to fail in turn.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "allocation_probe.h"
#include "hwtracker.h"
#include "records.h"
#include "scenes.h"

namespace {

using scenes::Kind;

// Creation asks for the handle record, the detection table, the track table
// and then one history ring per slot, first slot first.
struct CreationStep {
  const char *what;
  size_t bytes;
};

int32_t creationSteps(int32_t capacity, CreationStep *steps) {
  const size_t slots = static_cast<size_t>(capacity);
  int32_t n = 0;
  steps[n++] = {"handle record", sizeof(HWTRHandle)};
  steps[n++] = {"detection table", slots * sizeof(HWTInputFace)};
  steps[n++] = {"track table", slots * sizeof(HoldInfo)};
  for (int32_t slot = 0; slot < capacity; ++slot) {
    steps[n++] = {"history ring", HOLD_HISTORY_LEN * sizeof(HoldHistoryEntry)};
  }
  return n;
}

const int32_t kCapacities[] = {1, 2, 18, 35};

TEST(HandleCreation, AllocatesRecordTablesAndRingsInOrderAndDeletionFreesAll) {
  for (int32_t capacity : kCapacities) {
    SCOPED_TRACE(capacity);
    CreationStep steps[HWT_MAX_FACES + 3];
    const int32_t count = creationSteps(capacity, steps);
    allocation_probe_arm(0);
    HWTRHandle *handle = HWTracker_CreateHandle(capacity);
    const int made = allocation_probe_requests();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(made, count);
    for (int32_t i = 0; i < count && i < made; ++i) {
      EXPECT_EQ(allocation_probe_size_of(i + 1), steps[i].bytes)
          << steps[i].what;
    }
    EXPECT_EQ(HWTracker_DeleteHandle(handle), HWT_OK);
    allocation_probe_disarm();
    EXPECT_EQ(allocation_probe_outstanding(), 0);
  }
}

TEST(HandleCreation,
     FailingAnyStepReturnsNullReleasesEverythingAndTracesNoMore) {
  scenes::LineCounter trace;
  for (int32_t capacity : kCapacities) {
    CreationStep steps[HWT_MAX_FACES + 3];
    const int32_t count = creationSteps(capacity, steps);
    for (int32_t failing = 1; failing <= count; ++failing) {
      SCOPED_TRACE(testing::Message()
                   << "capacity " << capacity << ", request " << failing << " ("
                   << steps[failing - 1].what << ")");
      trace.lines = 0;
      allocation_probe_arm(failing);
      HWTRHandle *handle = HWTracker_CreateHandle(capacity);
      allocation_probe_disarm();
      EXPECT_EQ(handle, nullptr);
      // Nothing more is asked for once a step has failed.
      EXPECT_EQ(allocation_probe_requests(), failing);
      EXPECT_EQ(allocation_probe_outstanding(), 0);
      // Only the three configuration lines that precede the allocations.
      EXPECT_EQ(trace.lines, 3);
      HWTracker_DeleteHandle(handle);
    }
  }
}

TEST(ResultHandleCreation, FailingEitherAllocationReturnsNullAndLeaksNothing) {
  allocation_probe_arm(0);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  EXPECT_EQ(allocation_probe_requests(), 2);
  EXPECT_EQ(HWTracker_DeleteResultHandle(results), HWT_OK);
  allocation_probe_disarm();
  EXPECT_EQ(allocation_probe_outstanding(), 0);

  for (int failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE(failing == 1 ? "handle record" : "result buffer");
    allocation_probe_arm(failing);
    results = HWTracker_CreateResultHandle();
    allocation_probe_disarm();
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(allocation_probe_requests(), failing);
    EXPECT_EQ(allocation_probe_outstanding(), 0);
    HWTracker_DeleteResultHandle(results);
  }
}

// A far-away face that only the frame after the failed one shows: it starts
// a track and so reveals the identifier the tracker hands out next.
constexpr HWTInputFace kNewcomer = {77, 9, 0, 0, 100, 30000, 30000};

// Two trackers see the same frames, except that the first one's frame
// number kFailingFrame fails and the second never sees that frame.
class Twins {
public:
  Twins(Kind kind, bool detector) : kind_(kind) {
    callbacks_ = {faces_, scenes::acceptingFilter,
                  detector ? scenes::appendingDetector : nullptr};
    for (int i = 0; i < 2; ++i) {
      trackers_[i] = HWTracker_CreateHandle(HWT_MAX_FACES);
      results_[i] = HWTracker_CreateResultHandle();
    }
  }
  ~Twins() {
    for (int i = 0; i < 2; ++i) {
      HWTracker_DeleteHandle(trackers_[i]);
      HWTracker_DeleteResultHandle(results_[i]);
    }
  }
  Twins(const Twins &) = delete;
  Twins &operator=(const Twins &) = delete;

  HWTRHandle &tracker(int i) { return *trackers_[i]; }
  HWTRResultHandle *results(int i) { return results_[i]; }

  // Stores frame number frame's faces in tracker i; returns their count.
  int32_t store(int i, int32_t frame, bool newcomer = false) {
    int32_t n = scenes::facesOf(kind_, frame, faces_);
    if (newcomer && n < HWT_MAX_FACES) {
      faces_[n++] = kNewcomer;
    }
    EXPECT_EQ(HWTracker_SetAllDetectResult(trackers_[i], n, faces_), HWT_OK);
    return n;
  }

  int32_t execute(int i) {
    return HWTracker_Execute(trackers_[i], results_[i], 0, 0, 0, 0,
                             &callbacks_);
  }

private:
  Kind kind_;
  HWTInputFace faces_[HWT_MAX_FACES];
  HWTCallbacks callbacks_;
  HWTRHandle *trackers_[2];
  HWTRResultHandle *results_[2];
};

struct FailureCase {
  Kind kind;
  bool detector;
};

void PrintTo(const FailureCase &c, std::ostream *out) {
  *out << scenes::nameOf(c.kind) << (c.detector ? " with detector" : "");
}

class CandidateBufferFailure : public testing::TestWithParam<FailureCase> {};

constexpr int32_t kFailingFrame = 10;

TEST_P(CandidateBufferFailure, EndsTheFrameWithNoMemAndChangesNoTrackOrResult) {
  const FailureCase c = GetParam();
  Twins twins(c.kind, c.detector);
  for (int32_t frame = 0; frame < kFailingFrame; ++frame) {
    for (int i = 0; i < 2; ++i) {
      twins.store(i, frame);
      ASSERT_EQ(twins.execute(i), HWT_OK);
    }
  }
  HWTRHandle &failing = twins.tracker(0);
  scenes::TrackerState before, after;
  scenes::Results resultsBefore, resultsAfter;
  scenes::capture(failing, before);
  scenes::read(twins.results(0), resultsBefore);

  const int32_t hardwareFaces = twins.store(0, kFailingFrame);
  ASSERT_GT(before.nTrackCount, 0);
  ASSERT_GT(hardwareFaces, 0);
  allocation_probe_arm(1);
  const int32_t status = twins.execute(0);
  allocation_probe_disarm();
  EXPECT_EQ(status, HWT_ERR_NOMEM);
  EXPECT_EQ(allocation_probe_requests(), 1);
  EXPECT_EQ(allocation_probe_outstanding(), 0);

  scenes::capture(failing, after);
  scenes::read(twins.results(0), resultsAfter);
  EXPECT_TRUE(scenes::sameState(before, after));
  EXPECT_TRUE(scenes::sameResults(resultsBefore, resultsAfter));
  // The frame's detections are gone all the same; the count keeps any
  // supplementary faces the merge appended before the failure.
  const HWTInputFace empty = {};
  for (int32_t i = 0; i < failing.nCapacity; ++i) {
    EXPECT_EQ(memcmp(&failing.pDetectTable[i], &empty, sizeof empty), 0);
  }
  if (c.detector) {
    EXPECT_GE(failing.nDetectCount, hardwareFaces);
    EXPECT_LE(failing.nDetectCount, HWT_MAX_FACES);
  } else {
    EXPECT_EQ(failing.nDetectCount, hardwareFaces);
  }

  // From here on the failed frame has left no trace: both trackers agree,
  // and the newcomer gets the identifier that was next before the failure.
  for (int32_t frame = kFailingFrame + 1; frame < kFailingFrame + 6; ++frame) {
    SCOPED_TRACE(frame);
    const bool newcomer = frame == kFailingFrame + 1;
    scenes::Results results[2];
    for (int i = 0; i < 2; ++i) {
      twins.store(i, frame, newcomer);
      ASSERT_EQ(twins.execute(i), HWT_OK);
      scenes::read(twins.results(i), results[i]);
    }
    EXPECT_TRUE(scenes::sameResults(results[0], results[1]));
    EXPECT_EQ(twins.tracker(0).nNextTrackID, twins.tracker(1).nNextTrackID);
    if (newcomer && c.kind != Kind::kCrowded) {
      bool found = false;
      for (int32_t r = 0; r < results[0].count; ++r) {
        const HWTTrackResult &record = results[0].records[r];
        if (record.CenterX == kNewcomer.CenterX &&
            record.CenterY == kNewcomer.CenterY) {
          found = true;
          EXPECT_EQ(record.TrackID, before.nNextTrackID);
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

std::string caseName(const testing::TestParamInfo<FailureCase> &info) {
  return std::string(scenes::nameOf(info.param.kind)) +
         (info.param.detector ? "WithDetector" : "HardwareOnly");
}

INSTANTIATE_TEST_SUITE_P(Scenes, CandidateBufferFailure,
                         testing::Values(FailureCase{Kind::kTypical, false},
                                         FailureCase{Kind::kTypical, true},
                                         FailureCase{Kind::kChurn, false},
                                         FailureCase{Kind::kChurn, true},
                                         FailureCase{Kind::kCrowded, false},
                                         FailureCase{Kind::kCrowded, true}),
                         caseName);

// With no face or no track the request is for no room; whatever it returns,
// the frame goes on exactly as if it had succeeded.
TEST(CandidateBufferFailure, FailingARequestForNoRoomDoesNotFailTheFrame) {
  Twins twins(Kind::kTypical, false);
  // First frame: faces but no tracks yet.
  for (int i = 0; i < 2; ++i) {
    twins.store(i, 0);
    allocation_probe_arm(i == 0 ? 1 : 0);
    EXPECT_EQ(twins.execute(i), HWT_OK);
    allocation_probe_disarm();
    EXPECT_LE(allocation_probe_requests(), 1);
    EXPECT_EQ(allocation_probe_outstanding(), 0);
  }
  // Second frame: tracks but no faces.
  ASSERT_GT(twins.tracker(0).nTrackCount, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HWTracker_SetAllDetectResult(&twins.tracker(i), 0, nullptr),
              HWT_OK);
    allocation_probe_arm(i == 0 ? 1 : 0);
    EXPECT_EQ(twins.execute(i), HWT_OK);
    allocation_probe_disarm();
    EXPECT_EQ(allocation_probe_outstanding(), 0);
  }
  scenes::Results results[2];
  for (int i = 0; i < 2; ++i) {
    scenes::read(twins.results(i), results[i]);
  }
  EXPECT_GT(results[0].count, 0);
  EXPECT_TRUE(scenes::sameResults(results[0], results[1]));
}

} // namespace
