// The page's script: plain JavaScript, no library. Reads the data block,
// draws the timeline and the frame, and shows the decisions.
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("data").textContent);
  var frames = data.frames; // [number, dets, tracks, decisions]
  var STATUS = ["", "DELAY", "CONSIST", "LOST_HW", "LOST_SW", "INVALID"];
  var COLOUR = ["#999", "#e0b000", "#2a9d3a", "#e07020", "#d03030", "#888"];
  var KINDS = ["faces", "pairing", "filter", "good-face", "status", "new",
               "suppressed", "end"];
  var EVENT_COLOUR = { s: "#8e24aa", m: "#d03030", f: "#1e6fd0" };
  var EVENT_NAME = { s: "identity switch", m: "miss", f: "false positive" };
  var ROW = 14, LABEL = 46;
  // A decision is [track, kind, wording, numbers...]: its text is the
  // wording with the numbers put back where '`' stands.
  function textOf(d) {
    var parts = data.wordings[d[2]].split("`"), out = parts[0];
    for (var i = 1; i < parts.length; ++i) out += d[2 + i] + parts[i];
    return out;
  }

  // Every track: its row, first and last frame, status per frame as runs.
  var tracks = {}, order = [];
  var extent = { x0: 0, y0: 0, x1: 1, y1: 1 };
  frames.forEach(function (f, i) {
    f[2].forEach(function (t) {
      var id = t[0];
      if (id < 0) return;
      var tr = tracks[id];
      if (!tr) {
        tr = tracks[id] = { id: id, first: i, last: i, runs: [] };
        order.push(id);
      }
      var run = tr.runs[tr.runs.length - 1];
      if (run && run.end === i - 1 && run.status === t[4]) run.end = i;
      else tr.runs.push({ start: i, end: i, status: t[4] });
      tr.last = i;
    });
    f[1].concat(f[2]).forEach(function (b) {
      var x = b[1], y = b[2], h = b[3] / 2;
      extent.x1 = Math.max(extent.x1, x + h);
      extent.y1 = Math.max(extent.y1, y + h);
      extent.x0 = Math.min(extent.x0, x - h);
      extent.y0 = Math.min(extent.y0, y - h);
    });
  });
  order.forEach(function (id, row) { tracks[id].row = row; });
  var byFrame = {};
  frames.forEach(function (f, i) { byFrame[f[0]] = i; });

  var current = 0, selected = null;
  var slider = document.getElementById("slider");
  var timeline = document.getElementById("timeline");
  var strip = document.getElementById("strip"); // events and cursor, never scrolled
  var view = document.getElementById("frameView");
  var explanation = document.getElementById("explanation");
  var frameNumber = document.getElementById("frameNumber");
  var answers = document.getElementById("answers");
  slider.max = String(Math.max(0, frames.length - 1));

  function timelineWidth() { return timeline.width - LABEL; }
  function xOf(i) { return LABEL + (i / Math.max(1, frames.length)) * timelineWidth(); }
  function frameAt(px) {
    var i = Math.floor((px - LABEL) / timelineWidth() * frames.length);
    return Math.max(0, Math.min(frames.length - 1, i));
  }

  function drawCursor(g, height) {
    g.strokeStyle = "#000";
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(xOf(current) + 0.5, 0);
    g.lineTo(xOf(current) + 0.5, height);
    g.stroke();
  }

  function drawTimeline() {
    var height = order.length * ROW + 4;
    if (timeline.height !== height) timeline.height = height;
    var g = timeline.getContext("2d");
    g.clearRect(0, 0, timeline.width, timeline.height);
    g.font = "10px sans-serif";
    var w = Math.max(1, timelineWidth() / Math.max(1, frames.length));
    order.forEach(function (id) {
      var tr = tracks[id], y = tr.row * ROW;
      if (selected === id) {
        g.fillStyle = "#dde8ff";
        g.fillRect(0, y, timeline.width, ROW);
      }
      g.fillStyle = "#333";
      g.fillText("id " + id, 2, y + 10);
      tr.runs.forEach(function (r) {
        g.fillStyle = COLOUR[r.status] || "#999";
        g.fillRect(xOf(r.start), y + 2, Math.max(w, xOf(r.end + 1) - xOf(r.start)), ROW - 4);
      });
    });
    drawCursor(g, timeline.height);
    var s = strip.getContext("2d");
    s.clearRect(0, 0, strip.width, strip.height);
    s.fillStyle = "#eee";
    s.fillRect(LABEL, 0, timelineWidth(), strip.height);
    s.font = "10px sans-serif";
    s.fillStyle = "#333";
    s.fillText(data.events && data.events.length ? "events" : "frames", 2, 14);
    (data.events || []).forEach(function (e) {
      var i = byFrame[e[0]];
      if (i === undefined) return;
      s.fillStyle = EVENT_COLOUR[e[1]] || "#000";
      s.fillRect(xOf(i), e[1] === "s" ? 2 : 8, Math.max(1, w), e[1] === "s" ? 16 : 8);
    });
    drawCursor(s, strip.height);
  }

  function scale() {
    var sx = view.width / (extent.x1 - extent.x0);
    var sy = view.height / (extent.y1 - extent.y0);
    return Math.min(sx, sy);
  }
  function box(g, b, s) {
    var h = b[3] / 2;
    g.strokeRect((b[1] - h - extent.x0) * s, (b[2] - h - extent.y0) * s, b[3] * s, b[3] * s);
  }

  function drawFrame() {
    var f = frames[current], g = view.getContext("2d"), s = scale();
    g.clearRect(0, 0, view.width, view.height);
    g.fillStyle = "#f6f6f6";
    g.fillRect(0, 0, (extent.x1 - extent.x0) * s, (extent.y1 - extent.y0) * s);
    var thumb = data.thumbnails && data.thumbnails[f[0]];
    if (thumb && thumb.complete) {
      g.drawImage(thumb, -extent.x0 * s, -extent.y0 * s, thumb.naturalWidth * s, thumb.naturalHeight * s);
    }
    g.setLineDash([]);
    f[1].forEach(function (d) {
      g.strokeStyle = d[0] ? "#1e6fd0" : "#555";
      g.setLineDash(d[0] ? [4, 3] : []);
      g.lineWidth = 1;
      box(g, d, s);
    });
    g.setLineDash([]);
    g.font = "bold 12px sans-serif";
    f[2].forEach(function (t) {
      g.strokeStyle = COLOUR[t[4]] || "#999";
      g.lineWidth = t[0] === selected ? 4 : 2;
      box(g, [0, t[1], t[2], t[3] + 8], s);
      g.fillStyle = g.strokeStyle;
      g.fillText((t[0] < 0 ? "-" : "id " + t[0]) + " " + STATUS[t[4]],
                 (t[1] - t[3] / 2 - 4 - extent.x0) * s, (t[2] - t[3] / 2 - 6 - extent.y0) * s);
    });
    frameNumber.textContent = "frame " + f[0] + " (" + (current + 1) + " of " + frames.length + ")";
    slider.value = String(current);
    var rows = f[1].map(function (d, k) {
      return "<tr><td>" + k + "</td><td>" + (d[0] ? "supplementary" : "hardware") +
        "</td><td>" + d[1] + "," + d[2] + "</td><td>" + d[3] + "</td><td>" + d[4] +
        "</td><td>" + (d[5] === null ? "not asked" : d[5]) + "</td></tr>";
    });
    answers.innerHTML = "<tr><th>face</th><th>detector</th><th>centre</th><th>size</th>" +
      "<th>confidence</th><th>filter answer</th></tr>" + rows.join("");
  }

  function esc(s) {
    return String(s).replace(/[&<>]/g, function (c) {
      return c === "&" ? "&amp;" : c === "<" ? "&lt;" : "&gt;";
    });
  }

  function explain() {
    var out = [];
    if (selected === null) {
      var f = frames[current];
      out.push("<h3>Frame " + f[0] + "</h3>");
      f[3].forEach(function (d) {
        out.push('<div class="d ' + KINDS[d[1]] + '">' + esc(textOf(d)) + "</div>");
      });
      if (!f[3].length) out.push("<div>nothing happened in this frame</div>");
    } else {
      var tr = tracks[selected];
      out.push("<h3>Track " + selected + ": frames " + frames[tr.first][0] + " to " +
               frames[tr.last][0] + '</h3><div class="hint">click a frame number to go there</div>');
      var shown = 0;
      for (var i = tr.first; i <= tr.last && i < frames.length; ++i) {
        var lines = frames[i][3].filter(function (d) { return d[0] === selected; });
        if (!lines.length) continue;
        if (++shown > 300) { out.push("<div>... (more frames: move the cursor)</div>"); break; }
        out.push('<div class="f"><a href="#" data-frame="' + i + '">frame ' + frames[i][0] + "</a>" +
          (i === current ? " (shown)" : "") + "</div>");
        lines.forEach(function (d) {
          out.push('<div class="d ' + KINDS[d[1]] + '">' + esc(textOf(d)) + "</div>");
        });
      }
    }
    explanation.innerHTML = out.join("");
  }

  function show(i) {
    current = Math.max(0, Math.min(frames.length - 1, i));
    drawTimeline();
    drawFrame();
    if (selected === null) explain();
  }
  function select(id) {
    selected = id;
    drawTimeline();
    drawFrame();
    explain();
  }

  var dragging = false;
  function pointOn(canvas, e) {
    var r = canvas.getBoundingClientRect();
    return { x: (e.clientX - r.left) * canvas.width / r.width, y: e.clientY - r.top };
  }
  strip.addEventListener("mousedown", function (e) {
    dragging = true;
    show(frameAt(pointOn(strip, e).x));
  });
  timeline.addEventListener("mousedown", function (e) {
    dragging = true;
    var p = pointOn(timeline, e);
    var row = Math.floor(p.y / ROW);
    select(row >= 0 && row < order.length ? order[row] : null);
    show(frameAt(p.x));
  });
  window.addEventListener("mousemove", function (e) {
    if (dragging) show(frameAt(pointOn(strip, e).x));
  });
  window.addEventListener("mouseup", function () { dragging = false; });
  view.addEventListener("click", function (e) {
    var r = view.getBoundingClientRect(), s = scale();
    var x = (e.clientX - r.left) * view.width / r.width / s + extent.x0;
    var y = (e.clientY - r.top) * view.height / r.height / s + extent.y0;
    var hit = null;
    frames[current][2].forEach(function (t) {
      var h = t[3] / 2 + 4;
      if (t[0] >= 0 && Math.abs(x - t[1]) <= h && Math.abs(y - t[2]) <= h) hit = t[0];
    });
    select(hit);
  });
  slider.addEventListener("input", function () { show(Number(slider.value)); });
  explanation.addEventListener("click", function (e) {
    var a = e.target.closest ? e.target.closest("a[data-frame]") : null;
    if (a) { e.preventDefault(); show(Number(a.getAttribute("data-frame"))); explain(); }
  });
  document.getElementById("frameButton").addEventListener("click", function () { select(null); });
  document.addEventListener("keydown", function (e) {
    var step = e.shiftKey ? 10 : 1;
    if (e.key === "ArrowRight") show(current + step);
    else if (e.key === "ArrowLeft") show(current - step);
    else if (e.key === "PageDown") show(current + 100);
    else if (e.key === "PageUp") show(current - 100);
    else if (e.key === "Home") show(0);
    else if (e.key === "End") show(frames.length - 1);
    else if (e.key === "Escape") select(null);
    else return;
    e.preventDefault();
  });
  if (data.thumbnails) {
    Object.keys(data.thumbnails).forEach(function (k) {
      var img = new Image();
      img.onload = function () { if (frames[current][0] === Number(k)) drawFrame(); };
      img.src = data.thumbnails[k];
      data.thumbnails[k] = img;
    });
  }
  function fit() {
    timeline.width = Math.max(400, document.getElementById("timelineBox").clientWidth - 4);
    strip.width = timeline.width;
    drawTimeline();
  }
  window.addEventListener("resize", fit);
  fit();
  show(0);
  explain();
})();
