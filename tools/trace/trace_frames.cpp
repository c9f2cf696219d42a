/*
 * Rebuilds frames from trace lines fed one at a time in log order. Handle-creation lines wait per
 * process until a frame starts there; other lines go to the frame open under their process and
 * thread ids, so interleaved threads stay apart. Within a frame, a step's opening line sets the
 * block that later filter and state lines attach to. Lines that do not fit their pattern are
 * recorded as damage and parsing goes on. An ended frame goes straight to the sink, and finish
 * must follow the last line to release frames still open.
 */
#include "trace_frames.h"

#include <cstdio>

namespace tracelog {

namespace {

constexpr size_t kDamageKept = 20;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Passing the result back in as h gives the same digest as one call on the joined text. The cast
// stops bytes above 127 from being sign-extended where char is signed.
uint64_t digestOf(uint64_t h, std::string_view s) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// A signed decimal number that must fit 32 bits.
bool readInt32(std::string_view s, size_t *pos, int32_t *value,
               std::string *error) {
  size_t i = *pos;
  while (i < s.size() && s[i] == ' ') {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  const size_t digits = i;
  int64_t magnitude = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    magnitude = magnitude * 10 + (s[i] - '0');
    // The bound is one above INT32_MAX so that the digits of -2147483648 get through. Testing
    // after each digit also keeps a long run of digits from overflowing magnitude.
    if (magnitude > int64_t{INT32_MAX} + 1) {
      *error = "number out of the 32-bit range";
      return false;
    }
    ++i;
  }
  if (i == digits) {
    *error = "a number was expected";
    return false;
  }
  const int64_t v = negative ? -magnitude : magnitude;
  // Catches 2147483648 without a minus sign, which the looser bound in the loop lets pass.
  if (v > INT32_MAX || v < INT32_MIN) {
    *error = "number out of the 32-bit range";
    return false;
  }
  *value = static_cast<int32_t>(v);
  *pos = i;
  return true;
}

} // namespace

// Walks the pattern once without backtracking; t is the read position in text. On failure the
// lists may be part filled, so index them only after a true return, when they hold one entry per
// '#' and '*'. "(#,#)" on "(4, -7)" gives 4 and -7.
bool matchPattern(std::string_view text, std::string_view pattern,
                  std::vector<int32_t> *numbers,
                  std::vector<std::string> *words, std::string *error) {
  numbers->clear();
  words->clear();
  size_t t = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    const char want = pattern[p];
    if (want == '#') {
      int32_t value = 0;
      if (!readInt32(text, &t, &value, error)) {
        return false;
      }
      numbers->push_back(value);
    } else if (want == '*') {
      // The word stops before the character that follows '*' in the pattern, so it may be empty
      // and cannot contain that character: in "Hld#,*,#" it ends at the next comma.
      const char stop = p + 1 < pattern.size() ? pattern[p + 1] : '\0';
      const size_t begin = t;
      while (t < text.size() && text[t] != stop) {
        ++t;
      }
      words->emplace_back(text.substr(begin, t - begin));
    } else {
      if (t >= text.size()) {
        *error = "the line ends early (cut off?)";
        return false;
      }
      if (text[t] != want) {
        *error = "unexpected text";
        return false;
      }
      ++t;
    }
  }
  if (t != text.size()) {
    *error = "unexpected text at the end";
    return false;
  }
  return true;
}

void TraceParser::damaged(TracedFrame *frame, int64_t line,
                          const std::string &what) {
  ++counts_.damagedLines;
  const std::string entry = "line " + std::to_string(line) + ": " + what;
  // Creation lines pass a null frame, as they belong to none. Both lists keep the earliest
  // entries; only the count goes on.
  if (frame != nullptr && frame->problems.size() < kDamageKept) {
    frame->problems.push_back(entry);
  }
  if (damage_.size() < kDamageKept) {
    damage_.push_back(entry);
  }
}

// Finds the state for the line's process and thread. A new stream starts when there is none, or
// when a creation is waiting and no frame is open here; while a frame is open, its stream is kept
// and the creation goes on waiting.
TraceParser::Open &TraceParser::openFor(const TraceLine &line) {
  const std::pair<int64_t, int64_t> key{line.pid, line.tid};
  auto found = open_.find(key);
  // Looked up by process alone, so one thread may create the handle and another run it. Erasing
  // the entry once used keeps a second stream from claiming it.
  auto pending = pendingCreation_.find(line.pid);
  const bool created = pending != pendingCreation_.end();
  if (found == open_.end() || (created && !found->second.inFrame)) {
    // A new stream, or a handle created since this one's frames: a new
    // tracker.
    if (found != open_.end() && streams_[found->second.stream].frames == 0) {
      // The stream has no frames yet: the creation is its own.
      if (created) {
        streams_[found->second.stream].creation = pending->second;
        pendingCreation_.erase(pending);
      }
      return found->second;
    }
    TrackerStream stream;
    stream.number = static_cast<int32_t>(streams_.size()) + 1;
    stream.pid = line.pid;
    stream.tid = line.tid;
    stream.firstLine = line.number;
    if (created) {
      stream.creation = pending->second;
      pendingCreation_.erase(pending);
    }
    streams_.push_back(stream);
    Open open;
    open.stream = streams_.size() - 1;
    // Replaces the state under a key already in use, so later frames count for the new stream
    // while the old one stays listed in streams_.
    found = open_.insert_or_assign(key, std::move(open)).first;
  }
  return found->second;
}

void TraceParser::handleCreation(const TraceLine &line) {
  // This adds an entry for any line with the creation tag, even a damaged one, and the entry alone
  // makes openFor start a new stream.
  HandleCreation &creation = pendingCreation_[line.pid];
  std::vector<int32_t> n;
  std::vector<std::string> w;
  std::string error;
  if (startsWith(line.text, "###Img_Loglevel")) {
    // Clears what an earlier, unclaimed creation in this process left, so two handles' values do
    // not mix.
    creation = HandleCreation{};
    creation.line = line.number;
  } else if (startsWith(line.text, "Tracker V3 version : ")) {
    creation.version = std::string(line.text.substr(21));
  } else if (startsWith(line.text, "<HWTRACKERProperty")) {
    if (matchPattern(
            line.text,
            "<HWTRACKERProperty FPFilterCycle=\"#\" nSwThreshold=\"#\" "
            "nSwTrackingThreshold=\"#\" >",
            &n, &w, &error)) {
      creation.swThreshold = n[1];
      creation.trackingThreshold = n[2];
    } else {
      damaged(nullptr, line.number, error);
    }
  } else if (startsWith(line.text, "<TRACKTolerance")) {
    creation.tolerance = std::string(line.text);
  }
  if (creation.line == 0) {
    creation.line = line.number;
  }
}

// Gives the filter answer of the step being read, making it on first use so that the "Device="
// line and the verdict line fill the same one. Null outside a block. Adding another step can
// invalidate the pointer.
FilterAnswer *TraceParser::currentFilter(Open &open) {
  if (open.block == Open::Block::Update && !open.frame.steps.empty()) {
    auto &step = open.frame.steps.back();
    if (!step.filter) {
      step.filter.emplace();
    }
    return &*step.filter;
  }
  if (open.block == Open::Block::New && !open.frame.newTracks.empty()) {
    auto &step = open.frame.newTracks.back();
    if (!step.filter) {
      step.filter.emplace();
    }
    return &*step.filter;
  }
  return nullptr;
}

void TraceParser::endFrame(Open &open) {
  TrackerStream &stream = streams_[open.stream];
  ++stream.frames;
  open.frame.index = stream.frames;
  open.inFrame = false;
  open.inPrevious = false;
  open.block = Open::Block::None;
  sink_(stream, std::move(open.frame));
  // The moved-from frame would keep its old numbers and digest; a fresh one brings back the
  // defaults.
  open.frame = TracedFrame{};
}

void TraceParser::feed(const TraceLine &line) {
  ++counts_.traceLines;
  if (line.tag == "HWTracker_CreateHandle") {
    handleCreation(line);
    return;
  }
  if (line.tag == "HWTracker_Execute" && line.text == "<HWTRACKER>") {
    Open *open = &openFor(line);
    if (open->inFrame) {
      damaged(&open->frame, line.number,
              "a frame begins before the one before it ended (lines lost)");
      endFrame(*open);
      // Asked again because a creation may have been waiting while the old frame was open. Now
      // that it has ended, the new frame can belong to a new stream.
      open = &openFor(line);
    }
    open->inFrame = true;
    open->frame.firstLine = line.number;
    open->frame.digest = digestOf(open->frame.digest, "<HWTRACKER>\n");
    return;
  }
  // Uses find, not openFor, so that a line outside a frame cannot start a stream.
  auto found = open_.find({line.pid, line.tid});
  if (found == open_.end() || !found->second.inFrame) {
    ++counts_.strayLines; // before the first frame's start: mid-run
    return;
  }
  handleFrameLine(found->second, line);
}

void TraceParser::handleFrameLine(Open &open, const TraceLine &line) {
  TracedFrame &frame = open.frame;
  frame.lastLine = line.number;
  // Line numbers and process ids stay out of the digest, so the same frame captured in two logs
  // can compare equal. The separators mark where tag and text end.
  frame.digest = digestOf(frame.digest, line.tag);
  frame.digest = digestOf(frame.digest, ": ");
  frame.digest = digestOf(frame.digest, line.text);
  frame.digest = digestOf(frame.digest, "\n");
  const std::string_view text = line.text;
  std::vector<int32_t> n;
  std::vector<std::string> w;
  std::string error;
  // On failure the damage is already recorded, with at most 60 characters of the line, so callers
  // just skip their assignments.
  auto match = [&](std::string_view pattern) {
    if (matchPattern(text, pattern, &n, &w, &error)) {
      return true;
    }
    damaged(&frame, line.number,
            error + " in \"" + std::string(text.substr(0, 60)) +
                (text.size() > 60 ? "..." : "") + "\"");
    return false;
  };

  const std::string_view tag = line.tag;
  if (tag == "HWTracker_Execute") {
    if (startsWith(text, "<HWFaceNum>")) {
      if (match("<HWFaceNum>#</HWFaceNum>")) {
        frame.hwFaceNum = n[0];
      }
    } else if (startsWith(text, "<HWTRACKERConfig")) {
      if (match("<HWTRACKERConfig DelayCount=\"#\" HoldCount=\"#\"/>")) {
        frame.delayCount = n[0];
        frame.holdLimit = n[1];
      }
    } else if (startsWith(text, "<ValidFaceNum>")) {
      if (match("<ValidFaceNum>#</ValidFaceNum>")) {
        frame.validFaceNum = n[0];
      }
    } else if (text == "</HWTRACKER>") {
      // Must be set before endFrame, which moves the frame out and leaves a blank one behind this
      // reference.
      frame.complete = true;
      endFrame(open);
    } else {
      // feed has already taken the exact text, so this match cannot succeed and serves to record
      // the line as damage. The "<HWDtResult>" and "<FPFILTER>" matches below work the same way.
      match("<HWTRACKER>");
    }
  } else if (tag == "linkHoldInfo") {
    if (startsWith(text, "<HWFACE")) {
      if (match("<HWFACE No=\"#\" Conf=\"#\" Pose=\"#\" Angle=\"#\" Size=\"#\" "
                "CenterX=\"#\" CenterY=\"#\" IsHWResult=\"#\"/>")) {
        TracedFace face;
        face.no = n[0];
        face.conf = n[1];
        face.pose = n[2];
        face.angle = n[3];
        face.size = n[4];
        face.x = n[5];
        face.y = n[6];
        face.isHw = n[7];
        face.line = line.number;
        // Numbers must run 0, 1, 2: after faces 0 and 1, a No of 3 is reported because 2 was due.
        // The face is still kept, so its index here, 2, differs from its no.
        if (face.no != static_cast<int32_t>(frame.faces.size())) {
          damaged(&frame, line.number,
                  "face " + std::to_string(face.no) + " follows face " +
                      std::to_string(frame.faces.size()) +
                      "'s place (lines lost)");
        }
        frame.faces.push_back(face);
      }
    } else if (text == "-----prev-----") {
      open.inPrevious = true;
    } else if (startsWith(text, "No")) {
      if (match("No#,(#,#),Sz#") && open.inPrevious) {
        frame.previous.push_back({n[1], n[2], n[3]});
      }
    } else if (text == "--------------" || text == "-----cur-----") {
      open.inPrevious = false;
    } else if (text != "<HWDtResult>" && text != "</HWDtResult>") {
      match("<HWDtResult>");
    }
  } else if (tag == "updateHoldInfo") {
    if (startsWith(text, "<RESULTINFO")) {
      if (match("<RESULTINFO UpdateNo=\"#\">")) {
        TrackStep step;
        step.slot = n[0];
        step.line = line.number;
        frame.steps.push_back(step);
        open.block = Open::Block::Update;
      }
    } else if (text == "<FPFILTER_CONFIG>FALSE</FPFILTER_CONFIG>") {
      if (!frame.steps.empty()) {
        frame.steps.back().filterSkipped = true;
      }
    } else if (startsWith(text, "UPD")) {
      if (match("UPD No#->No#") && !frame.steps.empty()) {
        // "UPD No3->No1" sets link to 1. The 3 is only compared, and only if the state line came
        // first.
        frame.steps.back().link = n[1];
        if (frame.steps.back().state &&
            frame.steps.back().state->trackId != n[0]) {
          damaged(&frame, line.number,
                  "the step names another track than its state line");
        }
      }
    } else if (text == "</RESULTINFO>") {
      open.block = Open::Block::None;
    } else if (text != "<FPFILTER>" && text != "</FPFILTER>") {
      match("<FPFILTER>");
    }
  } else if (tag == "addNewHoldInfo") {
    if (startsWith(text, "<RESULTINFO")) {
      if (match("<RESULTINFO NewNo=\"#\">")) {
        NewTrackStep step;
        step.order = n[0];
        step.line = line.number;
        frame.newTracks.push_back(step);
        open.block = Open::Block::New;
      }
    } else if (startsWith(text, "NEW")) {
      if (match("NEW      ->No#") && !frame.newTracks.empty()) {
        frame.newTracks.back().face = n[0];
      }
    } else if (text == "</RESULTINFO>") {
      open.block = Open::Block::None;
    } else if (text != "<FPFILTER>" && text != "</FPFILTER>") {
      match("<FPFILTER>");
    }
  } else if (tag == "verifyDtResult") {
    // Runs before the text is matched, so inside a block even a damaged line leaves the step an
    // answer with default values.
    FilterAnswer *answer = currentFilter(open);
    if (startsWith(text, "Device=")) {
      if (match("Device=#, face=#, diff=# conf=#, min_thresh_to_accept=#") &&
          answer != nullptr) {
        answer->device = n[0];
        answer->angle = n[1];
        answer->diff = n[2];
        answer->conf = n[3];
        answer->threshold = n[4];
        answer->line = line.number;
      }
    } else if (match("<FPFILTER_RESULT>*</FPFILTER_RESULT>") &&
               answer != nullptr) {
      answer->verdict = w[0] == "TRUE";
    }
  } else if (tag == "UpdateHold") {
    if (match("Device=#, face_angle=#, fce_conf=#, goodFaceThreshold=#") &&
        !frame.steps.empty()) {
      GoodFaceTest good;
      good.device = n[0];
      good.angle = n[1];
      good.conf = n[2];
      good.threshold = n[3];
      good.line = line.number;
      frame.steps.back().good = good;
    }
  } else if (tag == "log_printf_HoldInfo") {
    if (match("<RESULT TrackID=\"#\" Continue=\"#\" Hold=\"#\" History=\"#\" "
              "CenterX=\"#\" CenterY=\"#\" Size=\"#\" Angle=\"#\" Pose=\"#\" "
              "Conf=\"#\" Status=\"*\" nDstID_HW=\"#\" nDstID_IM=\"#\" "
              "nConf_SW_FP=\"#\" nConf_SW_IM=\"#\" DetType=\"*\" />")) {
      TrackState state;
      state.trackId = n[0];
      state.cont = n[1];
      state.hold = n[2];
      state.history = n[3];
      state.x = n[4];
      state.y = n[5];
      state.size = n[6];
      state.angle = n[7];
      state.pose = n[8];
      state.conf = n[9];
      state.status = w[0];
      state.dstHw = n[10];
      state.dstIm = n[11];
      state.confFp = n[12];
      state.confIm = n[13];
      state.detType = w[1];
      state.line = line.number;
      // The state line does not say which list it belongs to; the open block decides. Outside both
      // blocks it is dropped.
      if (open.block == Open::Block::Update && !frame.steps.empty()) {
        frame.steps.back().state = state;
      } else if (open.block == Open::Block::New && !frame.newTracks.empty()) {
        frame.newTracks.back().state = state;
      }
    }
  } else if (tag == "writeTrackResults") {
    if (startsWith(text, "ID")) {
      // The closing '*' has no character after it to stop at, so detType may contain commas.
      if (match("ID#,(#,#),Sz#,Cfd#,Dly#,Hst#,Hld#,*,#,#,#,#,*")) {
        ResultRow row;
        row.trackId = n[0];
        row.x = n[1];
        row.y = n[2];
        row.size = n[3];
        row.conf = n[4];
        // History comes before hold here, the reverse of the "<RESULT" line, so the indexes cannot
        // be copied across.
        row.cont = n[5];
        row.history = n[6];
        row.hold = n[7];
        row.status = w[0];
        row.dstHw = n[8];
        row.dstIm = n[9];
        row.confFp = n[10];
        row.confIm = n[11];
        row.detType = w[1];
        row.text = std::string(text);
        row.line = line.number;
        frame.results.push_back(std::move(row));
      }
    } else if (text != "******************************") {
      match("******************************");
    }
  } else if (tag == "resetTracker") {
    // The spelling must stay as it is, since the prefix is compared byte for byte.
    if (startsWith(text, "Reset Traceker in HWtracker E")) {
      frame.reset = true;
    }
  }
  // deleteHoldInfo lines carry nothing but their count.
}

void TraceParser::finish() {
  // Runs in order of process and thread id, not log order. These frames reach the sink with
  // complete still false.
  for (auto &[key, open] : open_) {
    if (open.inFrame) {
      damaged(&open.frame, open.frame.lastLine,
              "the log ends inside a frame (its end is lost)");
      endFrame(open);
    }
  }
}

} // namespace tracelog
