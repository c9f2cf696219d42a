/*
 * Builds one self-contained HTML page from a traced replay. Each frame is turned into compact JSON
 * text as it is added, and write() later puts that text, the events, the wordings and the
 * thumbnails into a data block between the page's markup and its script. Decision texts repeat a
 * lot, so each distinct wording is stored once, with its numbers taken out, and the decisions
 * refer to it by index. The frames must therefore be added before write() is called, which changes
 * nothing in the object.
 */
#include "html_page.h"

#include "hwtracker.h"

namespace tracelog {

namespace {

// The page's script, kept in page_script.js beside this file.
const char *const kScript =
#include "page_script.inc"
    ;

// Written out as an argument of fprintf, not as its format, so a percent sign in the styles needs
// no doubling.
const char *const kStyle = R"css(
body { font: 13px sans-serif; margin: 8px; color: #222; overflow-x: hidden; }
h1 { font-size: 16px; margin: 0 0 6px 0; }
#top { display: flex; gap: 12px; align-items: flex-start; }
#frameView { border: 1px solid #ccc; background: #fff; cursor: pointer; }
#side { flex: 1; min-width: 320px; }
#explanation { height: 300px; overflow-y: auto; border: 1px solid #ccc;
  padding: 4px 6px; background: #fcfcfc; }
#explanation h3 { font-size: 14px; margin: 2px 0 4px 0; }
#explanation .f { margin-top: 6px; font-weight: bold; }
#explanation .d { margin-left: 10px; white-space: pre-wrap; }
#explanation .hint { color: #777; }
.d.filter { color: #064; } .d.status, .d.new { color: #036; }
.d.suppressed, .d.end { color: #a00; }
#answers { border-collapse: collapse; margin-top: 6px; }
#answers td, #answers th { border: 1px solid #ddd; padding: 1px 5px; }
#timelineBox { margin-top: 2px; max-height: 360px; overflow-y: auto;
  overflow-x: hidden;
  border: 1px solid #ccc; }
#timeline { cursor: crosshair; display: block; }
#strip { cursor: ew-resize; display: block; margin-top: 8px; }
#controls { margin: 6px 0; display: flex; gap: 10px; align-items: center; }
#slider { flex: 1; }
.legend span { display: inline-block; padding: 0 6px; margin-right: 4px;
  color: #fff; border-radius: 3px; }
)css";

// Appends s as a quoted JSON string. Control characters other than the newline become a space, so
// they are not kept.
void appendEscapedJson(std::string *out, const std::string &s) {
  out->push_back('"');
  for (char c : s) {
    switch (c) {
    case '"':
      *out += "\\\"";
      break;
    case '\\':
      *out += "\\\\";
      break;
    case '<':
      *out += "\\u003c"; // no "</script>" inside the data block
      break;
    case '\n':
      *out += "\\n";
      break;
    default:
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
      // fall below 0x20 and be replaced by a space.
      if (static_cast<unsigned char>(c) < 0x20) {
        *out += ' ';
      } else {
        out->push_back(c);
      }
    }
  }
  out->push_back('"');
}

// The position in this list is what the page's data holds, so reordering it changes the data's
// format, and the loop's bound must follow its length. A kind that is not listed gets 0, the same
// as "faces".
int kindCode(const std::string &kind) {
  static const char *const kinds[] = {"faces",      "pairing", "filter",
                                      "good-face",  "status",  "new",
                                      "suppressed", "end"};
  for (int i = 0; i < 8; ++i) {
    if (kind == kinds[i]) {
      return i;
    }
  }
  return 0;
}

// Enough for text between tags, as in the title and heading. Quotes are left alone, so it does not
// suit attribute values.
std::string htmlText(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits text into its wording, with '`' where a whole number stood, and
// the numbers. Only numbers written as the number itself are taken ("07"
// stays in the wording), so that the page gives back the text exactly.
void splitNumbers(const std::string &text, std::string *wording,
                  std::string *numbers) {
  // "track 12 at 07" gives the wording "track ` at 07" and the numbers ",12". A backtick in the
  // text itself becomes an apostrophe, so each one in the wording stands for exactly one number. A
  // minus sign or decimal point stays in the wording: "-1.50" gives "-`.`" and ",1,50".
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      size_t end = i;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
      }
      // A lone 0 is plain, but a leading zero would be lost when the number is written back. Up to
      // 15 digits a JavaScript number holds every integer exactly.
      const bool plain = (c != '0' || end == i + 1) && end - i <= 15;
      if (plain) {
        *wording += '`';
        *numbers += ',' + text.substr(i, end - i);
      } else {
        *wording += text.substr(i, end - i);
      }
      i = end;
      continue;
    }
    *wording += c == '`' ? '\'' : c;
    ++i;
  }
}

} // namespace

// Gives the index of a wording, adding it when it is new. Equal wordings share one index, so texts
// that differ only in their numbers are stored once.
int32_t TracePage::wordingOf(const std::string &wording) {
  auto found = wordingIndex_.find(wording);
  if (found != wordingIndex_.end()) {
    return found->second;
  }
  // Taken before the push below, so the index is the wording's position in wordings_, the order in
  // which write() lists them.
  const int32_t index = static_cast<int32_t>(wordings_.size());
  auto inserted = wordingIndex_.emplace(wording, index).first;
  // Points at the map's own key instead of copying it. This relies on keys staying in place while
  // the map grows, and on entries not being erased.
  wordings_.push_back(&inserted->first);
  return index;
}

// Appends one row: [number, [faces], [results], [decisions]]. A decision of track 3, kind "new",
// with the text "640 over 500" becomes [3,5,0,640,500] if its wording was the first one stored.
void TracePage::add(const recording::ReplayedFrame &frame,
                    const TracedFrame &traced,
                    const std::vector<Decision> &decisions) {
  std::string &o = frames_;
  // The separator goes before each frame but the first, so frames_ is a valid list body at any
  // time; write() adds the brackets.
  if (frameCount_ > 0) {
    o += ",\n";
  }
  ++frameCount_;
  o += "[" + std::to_string(frame.number) + ",[";
  bool first = true;
  // The first flag is shared by all calls for this frame, so the commas stay right when hardware
  // and supplementary faces are written by two loops.
  auto face = [&](int sw, int32_t x, int32_t y, int32_t size, int32_t conf,
                  const std::string &answer) {
    o += first ? "" : ",";
    first = false;
    o += "[" + std::to_string(sw) + "," + std::to_string(x) + "," +
         std::to_string(y) + "," + std::to_string(size) + "," +
         std::to_string(conf) + "," + answer + "]";
  };
  // A complete trace without faces writes an empty list. Only an incomplete trace without faces
  // falls back to the recorded input, and with no input either the list stays empty.
  if (!traced.faces.empty() || traced.complete) {
    // The faces as the tracker saw them, after the merge, with the
    // filter's answer where it was asked.
    for (size_t k = 0; k < traced.faces.size(); ++k) {
      const TracedFace &f = traced.faces[k];
      std::string answer = "null";
      for (const TrackStep &s : traced.steps) {
        // Steps name a face by its index in traced.faces. A skipped filter gives no answer, and if
        // several steps match, the last one counts, with new tracks looked at after the existing
        // ones.
        if (s.link == static_cast<int32_t>(k) && s.filter && !s.filterSkipped) {
          answer = std::to_string(s.filter->conf);
        }
      }
      for (const NewTrackStep &s : traced.newTracks) {
        if (s.face == static_cast<int32_t>(k) && s.filter) {
          answer = std::to_string(s.filter->conf);
        }
      }
      face(f.isHw != 0 ? 0 : 1, f.x, f.y, f.size, f.conf, answer);
    }
  } else if (frame.input != nullptr) {
    // Without the trace, the only filter answers at hand are those recorded with hardware faces;
    // supplementary ones get null.
    for (const recording::RecordedFace &f : frame.input->hardware) {
      face(0, f.face.CenterX, f.face.CenterY, f.face.Size, f.face.Conf,
           f.hasFilterConf ? std::to_string(f.filterConf) : "null");
    }
    for (const recording::RecordedFace &f : frame.input->supplementary) {
      face(1, f.face.CenterX, f.face.CenterY, f.face.Size, f.face.Conf, "null");
    }
  }
  o += "],[";
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    o += i ? "," : "";
    o += "[" + std::to_string(r.TrackID) + "," + std::to_string(r.CenterX) +
         "," + std::to_string(r.CenterY) + "," + std::to_string(r.Size) + "," +
         std::to_string(r.Status) + "]";
  }
  o += "],[";
  for (size_t i = 0; i < decisions.size(); ++i) {
    const Decision &d = decisions[i];
    o += i ? "," : "";
    std::string wording;
    std::string numbers;
    splitNumbers(d.text, &wording, &numbers);
    // numbers is empty or starts with its own comma, so it can follow the wording's index
    // directly.
    o += "[" + std::to_string(d.track) + "," +
         std::to_string(kindCode(d.kind)) + "," +
         std::to_string(wordingOf(wording)) + numbers + "]";
  }
  o += "]]";
}

// Each call adds an entry without looking for an earlier one, and the frame becomes a key in the
// JSON, so give a frame only once.
void TracePage::setThumbnail(int32_t frame, std::string dataUrl) {
  thumbnails_.emplace_back(frame, std::move(dataUrl));
}

void TracePage::write(std::FILE *out, const std::string &title) const {
  std::fputs("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<link rel=\"icon\" href=\"data:,\">\n<title>",
             out);
  std::fputs(htmlText(title).c_str(), out);
  std::fprintf(out, " - hwtracker %s</title>\n<style>%s</style></head>\n",
               HWT_VERSION, kStyle);
  // This is a format string: its two %s take the title and the extra legend, which is shown only
  // when there are events. A literal percent sign added to the markup must be doubled.
  std::fprintf(
      out,
      "<body><h1>%s</h1>\n"
      "<div id=\"controls\"><button id=\"frameButton\">explain the "
      "frame</button><span id=\"frameNumber\"></span>"
      "<input id=\"slider\" type=\"range\" min=\"0\" max=\"0\" value=\"0\">"
      "<span class=\"legend\"><span style=\"background:#e0b000\">DELAY</span>"
      "<span style=\"background:#2a9d3a\">CONSIST</span>"
      "<span style=\"background:#e07020\">LOST_HW</span>"
      "<span style=\"background:#d03030\">LOST_SW</span>"
      "<span style=\"background:#888\">INVALID</span>%s</span></div>\n"
      "<div id=\"top\"><canvas id=\"frameView\" width=\"560\" "
      "height=\"400\"></canvas>\n<div id=\"side\"><div "
      "id=\"explanation\"></div><table id=\"answers\"></table></div></div>\n"
      "<canvas id=\"strip\" width=\"1000\" height=\"20\"></canvas>\n"
      "<div id=\"timelineBox\"><canvas id=\"timeline\" width=\"1000\" "
      "height=\"40\"></canvas></div>\n"
      "<div class=\"hint\">Keys: left/right one frame (shift: ten), page "
      "up/down a hundred, home/end, escape explains the frame. Click or drag "
      "on the strip above the tracks (or on them) to scrub; click a track's "
      "row or box for its story.</div>\n",
      htmlText(title).c_str(),
      events_.empty()
          ? ""
          : "<span style=\"background:#8e24aa\">switch</span>"
            "<span style=\"background:#d03030\">miss</span>"
            "<span style=\"background:#1e6fd0\">false positive</span>");
  // The JSON type keeps the browser from running this block. The script comes after it and after
  // the markup, so both are already in the page when it runs.
  std::fputs("<script type=\"application/json\" id=\"data\">{\"frames\":[\n",
             out);
  std::fputs(frames_.c_str(), out);
  std::fputs("\n],\"events\":[", out);
  for (size_t i = 0; i < events_.size(); ++i) {
    const PageEvent &e = events_[i];
    // One event is [frame,"kind",truthId,resultId]. The kind is a single character written without
    // escaping.
    std::fprintf(out, "%s[%d,\"%c\",%d,%d]", i ? "," : "", e.frame, e.kind,
                 e.truthId, e.resultId);
  }
  std::fputs("],\n\"wordings\":[", out);
  for (size_t i = 0; i < wordings_.size(); ++i) {
    std::string text;
    // Escaped only here, so wordingOf compares the plain text.
    appendEscapedJson(&text, *wordings_[i]);
    std::fprintf(out, "%s%s\n", i ? "," : "", text.c_str());
  }
  std::fputs("]", out);
  // The member is left out altogether when there are no thumbnails. Its keys are frame numbers in
  // quotes, as JSON allows only strings as keys.
  if (!thumbnails_.empty()) {
    std::fputs(",\"thumbnails\":{", out);
    for (size_t i = 0; i < thumbnails_.size(); ++i) {
      std::string url;
      appendEscapedJson(&url, thumbnails_[i].second);
      std::fprintf(out, "%s\"%d\":%s", i ? "," : "", thumbnails_[i].first,
                   url.c_str());
    }
    std::fputs("}", out);
  }
  std::fputs("}</script>\n<script>\n", out);
  // Written as it stands, without escaping, so the script must not contain a closing script tag,
  // even inside a string.
  std::fputs(kScript, out);
  std::fputs("</script></body></html>\n", out);
}

} // namespace tracelog
