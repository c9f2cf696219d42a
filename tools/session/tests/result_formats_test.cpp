// The three result formats carry every frame's results faithfully: each is
// written, parsed back and compared with the results the replay produced.
#include <stdint.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay_session.h"
#include "replay_test_support.h"
#include "result_writers.h"
#include "scene_generator.h"

namespace {

using replay_test::FrameResults;

// Every frame's results, as the replay handed them to its observers.
class CollectResults : public recording::FrameObserver {
public:
  void onFrame(const recording::ReplayedFrame &frame) override {
    // The vector keeps the order of arrival, the map the lookup by number. A frame without results
    // still gets an empty entry, and the results are copied so that they outlast the call.
    frames.push_back(frame.number);
    results[frame.number] =
        FrameResults(frame.results, frame.results + frame.resultCount);
  }
  std::vector<int32_t> frames;
  std::map<int32_t, FrameResults> results;
};

// A replay of a generated scene, so that every status and detection type
// turns up, written by one writer into a string.
class ResultFormats : public ::testing::Test {
protected:
  void SetUp() override {
    recording::SceneSettings scene;
    scene.seed = 5;
    scene.frames = 160;
    recording_ = recording::generateScene(scene).recording;
  }

  std::string
  replayInto(recording::ResultFormat format,
             uint32_t motStatuses = recording::kDefaultMotStatuses) {
    std::FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    {
      // The inner scope destroys the writer and the session before the file is read, so output
      // held back until then is in it. collected_ watches the same run, so the text and the
      // expected results come from one replay; frames gathered by an earlier call stay unless the
      // caller resets collected_.
      session::ReplaySession session{session::ReplaySettings{}};
      std::unique_ptr<recording::FrameObserver> writer =
          recording::makeResultWriter(format, file, motStatuses);
      session.run(recording_, {writer.get(), &collected_});
    }
    // A stream opened for update needs a repositioning call between writing and reading.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, got);
    }
    std::fclose(file);
    return text;
  }

  // Guards the comparisons against a scene that exercises too little. Indexing a missing key gives
  // 0, so an absent status or type fails here with its number.
  void expectRichResults() const {
    std::map<int32_t, int> statuses;
    std::map<int32_t, int> detTypes;
    for (const auto &frame : collected_.results) {
      for (const HWTTrackResult &r : frame.second) {
        ++statuses[r.Status];
        ++detTypes[r.DetType];
      }
    }
    for (int32_t status = 1; status <= 5; ++status) {
      EXPECT_GT(statuses[status], 0) << "no result with status " << status;
    }
    for (int32_t type = 1; type <= 3; ++type) {
      EXPECT_GT(detTypes[type], 0) << "no result with DetType " << type;
    }
  }

  recording::Recording recording_;
  CollectResults collected_;
};

TEST_F(ResultFormats, CsvHoldsAllNineteenFieldsOfEveryResult) {
  const std::string text = replayInto(recording::ResultFormat::Csv);
  expectRichResults();
  std::string header = "frame,index";
  for (const char *name : recording::kResultFieldNames) {
    header += std::string(",") + name;
  }
  EXPECT_EQ(text.substr(0, text.find('\n')), header);

  std::map<int32_t, FrameResults> parsed = replay_test::parseCsvResults(text);
  for (const auto &frame : collected_.results) {
    // A frame without rows is missing from parsed; indexing then yields an empty list, which must
    // match an empty result list.
    const FrameResults &read = parsed[frame.first];
    ASSERT_EQ(read.size(), frame.second.size()) << "frame " << frame.first;
    for (size_t i = 0; i < read.size(); ++i) {
      replay_test::expectSameResult(read[i], frame.second[i],
                                    "frame " + std::to_string(frame.first));
    }
  }
}

// Reads {"frame":N,"results":[{"name":value,...},...]} strictly.
struct JsonFrame {
  int32_t frame = 0;
  std::vector<std::vector<std::pair<std::string, int64_t>>> results;
};

// Walks the line with one cursor, pos. For {"frame":7,"results":[{"a":1}]} it reads the prefix and
// 7, opens an object, reads the name a and the value 1, leaves the inner loop at } and returns at
// ]}. Both successful exits need pos at the end of the line, so trailing text fails.
bool parseJsonFrame(const std::string &line, JsonFrame *out) {
  size_t pos = 0;
  // Moves pos only on a match, so a failed try leaves the cursor in place for the next
  // alternative, as with } and then a comma.
  const auto expect = [&](const std::string &text) {
    if (line.compare(pos, text.size(), text) != 0) {
      return false;
    }
    pos += text.size();
    return true;
  };
  // stoll throws when there are no digits or the value does not fit; both become a plain false. It
  // reports in used how many characters it consumed.
  const auto number = [&](int64_t *value) {
    size_t used = 0;
    try {
      *value = std::stoll(line.substr(pos), &used);
    } catch (...) {
      return false;
    }
    pos += used;
    return true;
  };
  int64_t frame = 0;
  if (!expect("{\"frame\":") || !number(&frame) || !expect(",\"results\":[")) {
    return false;
  }
  out->frame = static_cast<int32_t>(frame);
  if (expect("]}")) {
    return pos == line.size();
  }
  for (;;) {
    if (!expect("{")) {
      return false;
    }
    out->results.emplace_back();
    for (;;) {
      if (!expect("\"")) {
        return false;
      }
      const size_t close = line.find('"', pos);
      if (close == std::string::npos) {
        return false;
      }
      const std::string name = line.substr(pos, close - pos);
      pos = close + 1;
      int64_t value = 0;
      if (!expect(":") || !number(&value)) {
        return false;
      }
      out->results.back().emplace_back(name, value);
      if (expect("}")) {
        break;
      }
      if (!expect(",")) {
        return false;
      }
    }
    if (expect("]}")) {
      return pos == line.size();
    }
    // A comma must be followed by another object, since the loop starts again by expecting {.
    if (!expect(",")) {
      return false;
    }
  }
}

TEST_F(ResultFormats, JsonLinesHoldOneObjectPerFrameWithNamedFields) {
  const std::string text = replayInto(recording::ResultFormat::JsonLines);
  std::istringstream lines(text);
  std::string line;
  size_t index = 0;
  while (std::getline(lines, line)) {
    JsonFrame parsed;
    ASSERT_TRUE(parseJsonFrame(line, &parsed)) << line;
    // Guards the index below against extra lines; the check after the loop catches missing ones.
    ASSERT_LT(index, collected_.frames.size());
    const int32_t number = collected_.frames[index++];
    EXPECT_EQ(parsed.frame, number); // frames without results too
    const FrameResults &expected = collected_.results[number];
    ASSERT_EQ(parsed.results.size(), expected.size()) << line;
    for (size_t r = 0; r < expected.size(); ++r) {
      const std::vector<int32_t> fields = replay_test::fieldsOf(expected[r]);
      ASSERT_EQ(parsed.results[r].size(), fields.size());
      // Order counts as well as content: the field at position f must bear the name at position f.
      for (size_t f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(parsed.results[r][f].first, recording::kResultFieldNames[f]);
        EXPECT_EQ(parsed.results[r][f].second, fields[f])
            << "frame " << number << " result " << r << " "
            << recording::kResultFieldNames[f];
      }
    }
  }
  EXPECT_EQ(index, collected_.frames.size());
}

struct MotBox {
  int32_t frame, id;
  double left, top, width, height;
  int32_t conf;
  // Exact comparison of doubles works because the edges come from whole centres and halved whole
  // sizes, so they are multiples of 0.5, which a double holds exactly.
  bool operator==(const MotBox &o) const {
    return frame == o.frame && id == o.id && left == o.left && top == o.top &&
           width == o.width && height == o.height && conf == o.conf;
  }
};

std::vector<MotBox> parseMot(const std::string &text) {
  std::vector<MotBox> boxes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    MotBox box;
    int tail[3];
    const int got =
        std::sscanf(line.c_str(), "%d,%d,%lf,%lf,%lf,%lf,%d,%d,%d,%d",
                    &box.frame, &box.id, &box.left, &box.top, &box.width,
                    &box.height, &box.conf, &tail[0], &tail[1], &tail[2]);
    EXPECT_EQ(got, 10) << line;
    EXPECT_EQ(tail[0], -1) << line;
    boxes.push_back(box);
  }
  return boxes;
}

TEST_F(ResultFormats, MotResultsHoldTheSquaresOfTheChosenStatuses) {
  for (const uint32_t statuses :
       {recording::kDefaultMotStatuses,
        recording::statusBit(HWT_STATUS_DELAY) |
            recording::statusBit(HWT_STATUS_INVALID)}) {
    // Drops the previous round's frames, which would otherwise stay in front of this round's.
    collected_ = CollectResults();
    const std::vector<MotBox> read =
        parseMot(replayInto(recording::ResultFormat::Mot, statuses));
    // Built in ascending frame order, as std::map iterates, so equality also demands that row
    // order from the file. Centre 50 with size 21 gives an edge of 39.5, and an invalid confidence
    // is expected as -1.
    std::vector<MotBox> expected;
    for (const auto &frame : collected_.results) {
      for (const HWTTrackResult &r : frame.second) {
        if (r.TrackID > 0 && (statuses & recording::statusBit(r.Status)) != 0) {
          expected.push_back({frame.first, r.TrackID, r.CenterX - r.Size / 2.0,
                              r.CenterY - r.Size / 2.0,
                              static_cast<double>(r.Size),
                              static_cast<double>(r.Size),
                              r.Conf == HWT_INVALID_VALUE ? -1 : r.Conf});
        }
      }
    }
    // Without this, an empty file would match an empty expectation.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(read, expected);
  }
}

} // namespace
