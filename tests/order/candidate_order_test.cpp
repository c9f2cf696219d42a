// The fast candidate order must leave exactly the records, ties included,
// where the exchange procedure leaves them: which face continues which
// track depends on it.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "candidate_arrays.h"
#include "candidate_order.h"

namespace {

using hwt::LinkCandidate;

constexpr int32_t kMostCandidates = 35 * 35;

// Candidates as the association creates them: track-major, faces ascending
// within a track, so that (faceIndex, trackIndex) names each record.
std::vector<LinkCandidate>
candidatesWithKeys(const std::vector<int32_t> &keys) {
  std::vector<LinkCandidate> candidates;
  for (size_t p = 0; p < keys.size(); ++p) {
    const int32_t position = static_cast<int32_t>(p);
    candidates.push_back({position % 35, position / 35, keys[p]});
  }
  return candidates;
}

std::string describe(const std::vector<LinkCandidate> &candidates) {
  std::string text;
  for (const LinkCandidate &c : candidates) {
    text += "(" + std::to_string(c.faceIndex) + "," +
            std::to_string(c.trackIndex) + "," + std::to_string(c.distSq) +
            ") ";
  }
  return text;
}

// Collects what an order hands out, taking at most a given number, and
// tells the order how many it expects to take (a hint that may be wrong).
class Collector final : public hwt::CandidateSink {
public:
  Collector(size_t most, int32_t expected) : most_(most), expected_(expected) {}
  bool take(const LinkCandidate &candidate) override {
    taken.push_back(candidate);
    return taken.size() < most_;
  }
  int32_t expectedTakes() const override { return expected_; }
  std::vector<LinkCandidate> taken;

private:
  size_t most_;
  int32_t expected_;
};

// Hints: none (the whole list at once), far too few and about what the
// pairing of a crowded frame expects (a first tranche of the smallest keys,
// then the rest), more than there are (the whole list at once).
const int32_t kExpectedTakes[] = {0, 1, 3, 70, kMostCandidates + 1};

std::vector<LinkCandidate> ordered(std::vector<LinkCandidate> candidates,
                                   hwt::CandidateOrderFn order,
                                   size_t most = SIZE_MAX,
                                   int32_t expected = 0) {
  Collector collector(most, expected);
  hwttest::CandidateArrays arrays(candidates);
  order(arrays.list(), collector);
  return collector.taken;
}

// Requires the same records in the same places; returns whether they
// agree, so that loops can stop early.
bool expectSameRecords(const std::vector<int32_t> &keys,
                       const std::vector<LinkCandidate> &expected,
                       const std::vector<LinkCandidate> &actual, int32_t hint) {
  const int32_t count = static_cast<int32_t>(keys.size());
  if (expected.size() != keys.size() || actual.size() != keys.size()) {
    ADD_FAILURE() << "hint " << hint << ": " << count << " candidates, "
                  << expected.size() << " and " << actual.size()
                  << " handed out";
    return false;
  }
  for (int32_t p = 0; p < count; ++p) {
    const LinkCandidate &e = expected[p];
    const LinkCandidate &a = actual[p];
    if (e.faceIndex != a.faceIndex || e.trackIndex != a.trackIndex ||
        e.distSq != a.distSq) {
      ADD_FAILURE() << "hint " << hint << ": " << count
                    << " candidates differ first at position " << p
                    << ": expected (" << e.faceIndex << "," << e.trackIndex
                    << "," << e.distSq << "), got (" << a.faceIndex << ","
                    << a.trackIndex << "," << a.distSq << ")";
      return false;
    }
  }
  return true;
}

// Orders the list both ways, the fast order under every hint, and
// requires the same records in the same places.
bool expectSameOrder(const std::vector<int32_t> &keys) {
  const std::vector<LinkCandidate> expected =
      ordered(candidatesWithKeys(keys), hwt::orderLinkCandidatesLiteral);
  for (const int32_t hint : kExpectedTakes) {
    const std::vector<LinkCandidate> actual = ordered(
        candidatesWithKeys(keys), hwt::orderLinkCandidates, SIZE_MAX, hint);
    if (!expectSameRecords(keys, expected, actual, hint)) {
      return false;
    }
  }
  return true;
}

TEST(CandidateOrderLiteral, LeavesEqualKeysWhereExchangesPastThemPutThem) {
  // Track 0 has faces 0 and 1 at 25, track 1 face 2 at 9.
  const std::vector<LinkCandidate> three = {{0, 0, 25}, {1, 0, 25}, {2, 1, 9}};
  EXPECT_EQ(describe(ordered(three, hwt::orderLinkCandidatesLiteral)),
            "(2,1,9) (1,0,25) (0,0,25) ");

  const std::vector<LinkCandidate> two = {{0, 0, 25}, {1, 0, 25}};
  EXPECT_EQ(describe(ordered(two, hwt::orderLinkCandidatesLiteral)),
            "(0,0,25) (1,0,25) ");
}

TEST(CandidateOrder, MatchesTheProcedureOnEveryShortKeySequence) {
  // Every sequence of up to eight keys drawn from four values: every
  // pattern of ties and order a short list can have.
  for (int32_t length = 0; length <= 8; ++length) {
    int32_t sequences = 1;
    for (int32_t p = 0; p < length; ++p) {
      sequences *= 4;
    }
    for (int32_t code = 0; code < sequences; ++code) {
      std::vector<int32_t> keys;
      for (int32_t rest = code, p = 0; p < length; ++p, rest /= 4) {
        keys.push_back(rest % 4);
      }
      if (!expectSameOrder(keys)) {
        return;
      }
    }
  }
}

struct KeyShape {
  const char *name;
  // The key of position p of count, with a random source.
  int32_t (*key)(int32_t p, int32_t count, std::mt19937 &random);
};

int32_t anyValue(std::mt19937 &random) {
  return static_cast<int32_t>(random());
}

const KeyShape kShapes[] = {
    {"all distinct", [](int32_t p, int32_t, std::mt19937 &) { return p * 7; }},
    {"all equal", [](int32_t, int32_t, std::mt19937 &) { return 42; }},
    {"two values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 2); }},
    {"five values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 5) * 100; }},
    {"forty values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 40); }},
    {"sixty-four values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 64); }},
    {"sixty-five values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 65); }},
    {"a hundred values",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 100); }},
    {"a hundred values and one far away",
     [](int32_t p, int32_t count, std::mt19937 &r) {
       return p == count / 2 ? INT32_MAX : int32_t(r() % 100);
     }},
    {"distinct and one far away",
     [](int32_t p, int32_t, std::mt19937 &) {
       return p == 0 ? INT32_MIN : 3 * p;
     }},
    {"ascending with repeats",
     [](int32_t p, int32_t, std::mt19937 &) { return p / 3; }},
    {"descending with repeats",
     [](int32_t p, int32_t count, std::mt19937 &) { return (count - p) / 4; }},
    {"ascending", [](int32_t p, int32_t, std::mt19937 &) { return p; }},
    {"descending",
     [](int32_t p, int32_t count, std::mt19937 &) { return count - p; }},
    {"random over the whole range",
     [](int32_t, int32_t, std::mt19937 &r) { return anyValue(r); }},
    {"negative and positive with ties",
     [](int32_t, int32_t, std::mt19937 &r) { return int32_t(r() % 9) - 4; }},
    {"extremes only",
     [](int32_t, int32_t, std::mt19937 &r) {
       const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -1,
                                 0,         INT32_MAX - 1, INT32_MAX};
       return values[r() % 6];
     }},
    {"squared distances on a grid",
     [](int32_t p, int32_t, std::mt19937 &) {
       // Face p % 35 and track p / 35 on the same 7 x 5 grid.
       const int32_t face = p % 35;
       const int32_t track = p / 35 % 35;
       const int32_t dx = (face % 7 - track % 7) * 100;
       const int32_t dy = (face / 7 - track / 7) * 100;
       return dx * dx + dy * dy;
     }},
};

TEST(CandidateOrder, MatchesTheProcedureOnRandomListsOfEveryShape) {
  std::mt19937 random(20240607);
  std::vector<int32_t> sizes = {
      0, 1, 2, 3, 4, 5, 8, 35, 36, 100, 400, 1224, kMostCandidates};
  for (int32_t extra = 0; extra < 24; ++extra) {
    sizes.push_back(static_cast<int32_t>(random() % (kMostCandidates + 1)));
  }
  for (const KeyShape &shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const int32_t count : sizes) {
      std::vector<int32_t> keys;
      for (int32_t p = 0; p < count; ++p) {
        keys.push_back(shape.key(p, count, random));
      }
      if (!expectSameOrder(keys)) {
        return;
      }
    }
  }
}

TEST(CandidateOrder, StopsWhereTheSinkStopsWithTheSamePrefix) {
  std::mt19937 random(11);
  std::vector<int32_t> keys;
  for (int32_t p = 0; p < 600; ++p) {
    keys.push_back(static_cast<int32_t>(random() % 50));
  }
  const std::vector<LinkCandidate> all =
      ordered(candidatesWithKeys(keys), hwt::orderLinkCandidatesLiteral);
  for (const size_t most : {size_t(1), size_t(37), size_t(599)}) {
    for (const int32_t hint : kExpectedTakes) {
      const std::vector<LinkCandidate> prefix = ordered(
          candidatesWithKeys(keys), hwt::orderLinkCandidates, most, hint);
      ASSERT_EQ(most, prefix.size());
      const std::vector<LinkCandidate> expected(
          all.begin(), all.begin() + static_cast<ptrdiff_t>(most));
      EXPECT_EQ(describe(expected), describe(prefix)) << "hint " << hint;
    }
  }
}

TEST(CandidateOrder, MatchesTheProcedureOnManySmallListsWithHeavyTies) {
  std::mt19937 random(7);
  for (int32_t round = 0; round < 20000; ++round) {
    const int32_t count = static_cast<int32_t>(random() % 40);
    const uint32_t values = 1 + random() % 6;
    std::vector<int32_t> keys;
    for (int32_t p = 0; p < count; ++p) {
      keys.push_back(static_cast<int32_t>(random() % values));
    }
    if (!expectSameOrder(keys)) {
      return;
    }
  }
}

} // namespace
