// The live page: one WebSocket to /ws, the metadata object first, then one
// JSON line per tick. The profile is drawn as it comes, the numbers the
// lines carry beside their values (trends, metrics) as a strip chart over
// time. A token in the page's address (#token=...) goes with the socket.
"use strict";

const keptTrendPoints = 3600;
const plain = new Set(["time", "seconds", "sequence", "values"]);

const page = {
  metadata: null,
  shown: null,        // the line the profile plot shows now
  pending: null,      // the newest line not drawn yet
  paused: false,
  profile: null,
  trends: null,
  trendNames: [],
  trendRows: [],
  recent: [],         // [seconds, sequence] of the last lines, for the rates
};

function text(id, value) { document.getElementById(id).textContent = value; }

// The x axis: each column's wavelength when the stream is calibrated, else
// the column itself.
function axisOf(metadata) {
  const nm = metadata.wavelength_nm;
  if (Array.isArray(nm) && nm.length === metadata.last_column - metadata.first_column + 1)
    return { name: "wavelength (nm)", at: (i) => nm[i], range: [Math.min(nm[0], nm[nm.length - 1]),
                                                              Math.max(nm[0], nm[nm.length - 1])] };
  const first = metadata.first_column;
  return { name: "column", at: (i) => first + i, range: [first, metadata.last_column] };
}

function drawProfile(line) {
  page.shown = line;
  text("sequence", line.sequence === null ? "–" : line.sequence);
  if (!line.values) return;  // trends only
  const axis = axisOf(page.metadata);
  const rows = line.values.map((v, i) => [axis.at(i), v]);
  // Dygraphs wants its x values rising; a spectrum may run the other way.
  if (rows.length > 1 && rows[0][0] > rows[rows.length - 1][0]) rows.reverse();
  if (!page.profile) {
    const channel = page.metadata.channel || "value";
    // Codes run 0 to 255; the light's numbers (a "units" key) have no fixed range.
    const units = page.metadata.units;
    page.profile = new Dygraph(document.getElementById("profile"), rows, {
      labels: [axis.name, channel],
      xlabel: axis.name,
      ylabel: units ? channel + " (" + units + ")" : channel + " (0–255)",
      valueRange: units ? null : [0, 255],
      dateWindow: axis.range,
      colors: ["#ff0000"],
      strokeWidth: 2,
      drawGrid: true,
      gridLineColor: "#dddddd",
      connectSeparatedPoints: false,
      animatedZooms: false,
      interactionModel: {},
      showLabelsOnHighlight: false,
      legend: "never",
    });
  } else {
    page.profile.updateOptions({ file: rows });
  }
}

// Numbers of a line beyond its values: its own fields, and those of an
// object it carries (the metrics).
function numbersOf(line) {
  const found = [];
  for (const [key, value] of Object.entries(line)) {
    if (plain.has(key)) continue;
    if (typeof value === "number") found.push([key, value]);
    else if (value && typeof value === "object" && !Array.isArray(value))
      for (const [inner, v] of Object.entries(value))
        if (typeof v === "number") found.push([key + "." + inner, v]);
  }
  return found;
}

function addTrends(line) {
  const numbers = numbersOf(line);
  if (numbers.length === 0) return;
  const names = numbers.map(([k]) => k);
  if (names.join("\n") !== page.trendNames.join("\n")) {
    page.trendNames = names;
    page.trendRows = [];
    if (page.trends) { page.trends.destroy(); page.trends = null; }
  }
  page.trendRows.push([line.seconds, ...numbers.map(([, v]) => v)]);
  if (page.trendRows.length > keptTrendPoints) page.trendRows.shift();
}

function drawTrends() {
  if (page.trendRows.length === 0) return;
  const box = document.getElementById("trends");
  box.hidden = false;
  if (!page.trends) {
    page.trends = new Dygraph(box, page.trendRows, {
      labels: ["seconds", ...page.trendNames],
      xlabel: "seconds",
      legend: "always",
    });
  } else {
    page.trends.updateOptions({ file: page.trendRows });
  }
}

function noteRates(line) {
  page.recent.push([line.seconds, line.sequence]);
  while (page.recent.length > 2 && line.seconds - page.recent[0][0] > 2) page.recent.shift();
  if (page.recent.length < 2) return;
  const [t0, s0] = page.recent[0];
  const span = line.seconds - t0;
  if (span <= 0) return;
  text("lineRate", ((page.recent.length - 1) / span).toFixed(1));
  if (s0 !== null && line.sequence !== null)
    text("frameRate", ((line.sequence - s0) / span).toFixed(1));
}

function frame() {
  if (page.pending && !page.paused) {
    drawProfile(page.pending);
    drawTrends();
    page.pending = null;
  }
  requestAnimationFrame(frame);
}

function connect() {
  const token = new URLSearchParams(location.hash.slice(1)).get("token");
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const url = scheme + "//" + location.host + "/ws" + (token ? "?token=" + encodeURIComponent(token) : "");
  const socket = new WebSocket(url);
  socket.onopen = () => text("state", "");
  socket.onclose = () => {
    text("state", "connection lost; trying again");
    setTimeout(connect, 2000);
  };
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if ("reply" in message) return;
    if ("program" in message) {
      page.metadata = message;
      text("device", message.device + (message.node ? " (" + message.node + ")" : ""));
      text("format", message.format);
      if (page.profile) { page.profile.destroy(); page.profile = null; }
      page.recent = [];
      return;
    }
    if (!page.metadata) return;
    noteRates(message);
    addTrends(message);
    page.pending = message;
  };
}

document.getElementById("pause").addEventListener("click", (event) => {
  page.paused = !page.paused;
  event.target.textContent = page.paused ? "Resume" : "Pause";
});

connect();
requestAnimationFrame(frame);
