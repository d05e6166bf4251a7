// The review page: the table from NUV_ROWS, and per prompt its data file,
// loaded on demand by a script element (which works from the file system,
// where fetching does not).
"use strict";

const COL = { name: 0, seconds: 1, mode: 2, bytes: 3, snr: 4, peak: 5, lufs: 6, dlufs: 7,
              clipped: 8, warnings: 9, data: 10, status: 11 };

// The codec's decoder (docs/codec.md): width, shift and index moves per mode.
const STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
  55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
  371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707,
  1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132,
  7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
  27086, 29794, 32767];
function runs(list) {  // [value, count, value, count, ...] to a table
  const t = [];
  for (let i = 0; i < list.length; i += 2) for (let k = 0; k < list[i + 1]; k++) t.push(list[i]);
  return t;
}
const MODES = {
  0: [4, 3, [-1, -1, -1, -1, 2, 4, 6, 8]],
  5: [4, 3, [-1, -1, -1, 0, 2, 4, 6, 8]],
  1: [5, 4, [-1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 8, 9, 16]],
  2: [6, 5, runs([-1, 9, 0, 1, 1, 1, 2, 1, 3, 1, 4, 2, 5, 1, 6, 2, 7, 2, 8, 2, 9, 2, 10, 2, 11, 3,
    12, 1, 24, 2])],
  3: [7, 6, runs([-1, 15, 0, 2, 1, 1, 2, 2, 3, 2, 4, 3, 5, 2, 6, 3, 7, 3, 8, 3, 9, 4, 10, 4,
    11, 4, 12, 5, 13, 5, 14, 4, 32, 2])],
  4: [8, 6, runs([-1, 27, 0, 3, 1, 3, 2, 4, 3, 3, 4, 4, 5, 5, 6, 5, 7, 5, 8, 6, 9, 6, 10, 7,
    11, 8, 12, 9, 13, 9, 14, 11, 15, 11, 32, 2])],
  13: [2, 3, [-1, 2]],
};

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// Decodes `values` values of an interleaved payload.
function decodeAdpcm(bytes, mode, channels, values) {
  const [bits, shift, move] = MODES[mode];
  const sign = 1 << (bits - 1), out = new Int16Array(values);
  const pred = [0, 0], index = [0, 0];
  let held = 0, heldBits = 0, at = 0, n = 0;
  while (n < values) {
    if (heldBits < bits) {
      if (at >= bytes.length) break;
      held = (held << 8) | bytes[at++];
      heldBits += 8;
    }
    heldBits -= bits;
    const code = (held >> heldBits) & ((1 << bits) - 1);
    held &= (1 << heldBits) - 1;
    const c = channels === 2 ? n & 1 : 0, m = code & (sign - 1);
    const diff = ((2 * m + 1) * STEPS[index[c]]) >> shift;
    pred[c] = Math.max(-32768, Math.min(32767, code & sign ? pred[c] - diff : pred[c] + diff));
    index[c] = Math.max(0, Math.min(88, index[c] + move[m]));
    out[n++] = pred[c];
  }
  return out;
}

function samplesOf(audio, channels, frames) {
  const bytes = fromBase64(audio.data);
  if (audio.codec === "pcm16") return new Int16Array(bytes.buffer, 0, bytes.length >> 1);
  return decodeAdpcm(bytes, audio.mode, channels, frames * channels);
}

function wavUrl(samples, channels, rate) {
  const header = new DataView(new ArrayBuffer(44)), size = samples.length * 2;
  const text = (at, s) => { for (let i = 0; i < 4; i++) header.setUint8(at + i, s.charCodeAt(i)); };
  text(0, "RIFF"); header.setUint32(4, 36 + size, true); text(8, "WAVE"); text(12, "fmt ");
  header.setUint32(16, 16, true); header.setUint16(20, 1, true); header.setUint16(22, channels, true);
  header.setUint32(24, rate, true); header.setUint32(28, rate * channels * 2, true);
  header.setUint16(32, channels * 2, true); header.setUint16(34, 16, true); text(36, "data");
  header.setUint32(40, size, true);
  const body = new Int16Array(samples);  // host order is little-endian in every browser
  return URL.createObjectURL(new Blob([header.buffer, body.buffer], { type: "audio/wav" }));
}

// Canvases are drawn at the device's pixels, not the CSS ones.
function sized(canvas) {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  const g = canvas.getContext("2d");
  g.fillStyle = "#111";
  g.fillRect(0, 0, canvas.width, canvas.height);
  return g;
}

function envelopeOf(stored) {
  const raw = new Int8Array(fromBase64(stored.data).buffer), scale = stored.peak / 127;
  const lo = new Float32Array(stored.columns), hi = new Float32Array(stored.columns);
  for (let c = 0; c < stored.columns; c++) { lo[c] = raw[2 * c] * scale; hi[c] = raw[2 * c + 1] * scale; }
  return { lo, hi };
}

function envelopeFromSamples(samples, channels, columns) {
  const frames = samples.length / channels, lo = new Float32Array(columns), hi = new Float32Array(columns);
  for (let c = 0; c < columns; c++) {
    const begin = Math.floor(frames * c / columns), end = Math.max(begin + 1, Math.floor(frames * (c + 1) / columns));
    let a = Infinity, b = -Infinity;
    for (let f = begin; f < end && f < frames; f++) {
      const v = channels === 2 ? (samples[2 * f] + samples[2 * f + 1]) / 2 : samples[f];
      if (v < a) a = v;
      if (v > b) b = v;
    }
    lo[c] = a === Infinity ? 0 : a; hi[c] = b === -Infinity ? 0 : b;
  }
  return { lo, hi };
}

// Draws an envelope over the canvas width, `full` at the top edge.
function drawEnvelope(g, env, full, color) {
  const w = g.canvas.width, h = g.canvas.height, mid = h / 2, n = env.lo.length;
  g.fillStyle = color;
  for (let x = 0; x < w; x++) {
    const c0 = Math.floor(x * n / w), c1 = Math.max(c0 + 1, Math.floor((x + 1) * n / w));
    let lo = Infinity, hi = -Infinity;
    for (let c = c0; c < c1 && c < n; c++) { lo = Math.min(lo, env.lo[c]); hi = Math.max(hi, env.hi[c]); }
    if (lo === Infinity) continue;
    const top = mid - hi / full * mid, bottom = mid - lo / full * mid;
    g.fillRect(x, top, 1, Math.max(1, bottom - top));
  }
}

// The stored tile holds 16 gray levels; the page colours and scales them.
const PALETTE = Array.from({ length: 16 }, (_, i) => {
  const t = i / 15;
  return [Math.round(255 * Math.min(1, 1.8 * t)), Math.round(255 * Math.max(0, 1.6 * t - 0.5)),
          Math.round(255 * Math.max(0, Math.min(1, 3 * t - 2) + 0.35 * Math.sin(Math.PI * t)))];
});
function drawSpectrogram(canvas, uri) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const tile = document.createElement("canvas");
      tile.width = img.width; tile.height = img.height;
      const t = tile.getContext("2d");
      t.drawImage(img, 0, 0);
      const pixels = t.getImageData(0, 0, img.width, img.height);
      for (let i = 0; i < pixels.data.length; i += 4) {
        const [r, gg, b] = PALETTE[Math.round(pixels.data[i] / 17)];
        pixels.data[i] = r; pixels.data[i + 1] = gg; pixels.data[i + 2] = b; pixels.data[i + 3] = 255;
      }
      t.putImageData(pixels, 0, 0);
      const g = sized(canvas);
      g.imageSmoothingEnabled = true;
      g.drawImage(tile, 0, 0, canvas.width, canvas.height);
      resolve();
    };
    img.src = uri;
  });
}

const state = { rows: NUV_ROWS.slice(), key: COL.snr, down: false, open: null, urls: [] };
const tbody = document.querySelector("#prompts tbody");

function fmt(v, digits) {
  if (v === null) return "\u2014";
  if (v === Infinity) return "\u221e";
  if (v === -Infinity) return "\u2212\u221e";
  return v.toFixed(digits);
}

function render() {
  const filter = document.getElementById("filter").value.trim().toLowerCase();
  const k = state.key, sign = state.down ? -1 : 1;
  const rows = state.rows.filter((r) => !filter || r[COL.name].toLowerCase().includes(filter) ||
                                        r[COL.warnings].toLowerCase().includes(filter) ||
                                        (r[COL.status] || "").toLowerCase().includes(filter));
  rows.sort((a, b) => {
    let x = a[k], y = b[k];
    if (x === null) x = -Infinity;
    if (y === null) y = -Infinity;
    if (typeof x === "string") return sign * x.localeCompare(y) || a[0].localeCompare(b[0]);
    return sign * (x < y ? -1 : x > y ? 1 : 0) || a[0].localeCompare(b[0]);
  });
  const html = [];
  for (const r of rows) {
    const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
    // A placeholder and a failure under --strict are badges before the
    // warnings, and mark the row.
    const status = (r[COL.status] || "").split("; ").filter((s) => s);
    const badges = status.map((s) => `<span class="badge ${s.startsWith("fails") ? "failed" : "placeholder"}">${esc(s)}</span> `).join("");
    const classes = [state.open === r[COL.data] ? "open" : "",
                     status.some((s) => s.startsWith("fails")) ? "failed" : "",
                     status.includes("placeholder") ? "placeholder" : ""].filter((c) => c).join(" ");
    html.push(`<tr tabindex="0" data-file="${esc(r[COL.data])}"${classes ? ` class="${classes}"` : ""}>` +
      `<td>${esc(r[COL.name])}</td><td>${fmt(r[COL.seconds], 3)}</td>` +
      `<td>${r[COL.mode] < 0 ? "WAV" : r[COL.mode]}</td><td>${r[COL.bytes]}</td>` +
      `<td>${fmt(r[COL.snr], 2)}</td><td>${r[COL.peak]}</td>` +
      `<td>${fmt(r[COL.lufs], 1)}${r[COL.dlufs] !== null && isFinite(r[COL.dlufs]) ? ` (${r[COL.dlufs] >= 0 ? "+" : ""}${r[COL.dlufs].toFixed(1)})` : ""}</td>` +
      `<td>${r[COL.clipped]}</td><td>${badges}${esc(r[COL.warnings])}</td></tr>`);
  }
  tbody.innerHTML = html.join("");
  for (const th of document.querySelectorAll("th")) {
    th.classList.toggle("sorted", Number(th.dataset.key) === k);
    th.classList.toggle("down", Number(th.dataset.key) === k && state.down);
  }
  document.getElementById("summary").textContent =
    `${rows.length} of ${state.rows.length} prompts`;
}

document.querySelector("#prompts thead").addEventListener("click", (e) => {
  const th = e.target.closest("th");
  if (!th) return;
  const k = Number(th.dataset.key);
  state.down = state.key === k ? !state.down : false;
  state.key = k;
  render();
});
document.getElementById("filter").addEventListener("input", render);
tbody.addEventListener("click", (e) => {
  const tr = e.target.closest("tr");
  if (tr) { tr.focus({ preventScroll: true }); open(tr.dataset.file); }
});
// The rows from the keyboard: the arrows move between them (Home and End to
// the first and the last), Enter opens the one that has the focus.
tbody.addEventListener("keydown", (e) => {
  const tr = e.target.closest("tr");
  if (!tr) return;
  const rows = Array.from(tbody.querySelectorAll("tr"));
  const at = rows.indexOf(tr);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: rows.length - 1 }[e.key];
  if (to !== undefined) {
    if (to >= 0 && to < rows.length) rows[to].focus();
    e.preventDefault();
  } else if (e.key === "Enter") {
    open(tr.dataset.file);
    e.preventDefault();
  }
});

// Data files announce themselves here.
const pending = {};
window.nuvReview = {
  loaded(file, data) {
    const resolve = pending[file];
    delete pending[file];
    if (resolve) resolve(data);
  },
};
function load(path) {
  const file = path.slice(path.lastIndexOf("/") + 1);
  return new Promise((resolve, reject) => {
    pending[file] = resolve;
    const s = document.createElement("script");
    s.src = path;
    s.onload = () => s.remove();
    s.onerror = () => { s.remove(); delete pending[file]; reject(new Error("cannot load " + path)); };
    document.head.appendChild(s);
  });
}

async function open(path) {
  state.open = path;
  for (const tr of tbody.querySelectorAll("tr")) tr.classList.toggle("open", tr.dataset.file === path);
  const data = await load(path);
  if (state.open !== path) return;
  for (const url of state.urls) URL.revokeObjectURL(url);
  const detail = document.getElementById("detail");
  detail.hidden = false;
  document.getElementById("detail-name").textContent = data.name;
  const row = state.rows.find((r) => r[COL.data] === path);
  document.getElementById("detail-status").textContent = row[COL.status] || "";
  document.getElementById("detail-figures").textContent =
    `${data.frames} samples at ${data.rate} Hz, ${data.channels === 1 ? "mono" : "stereo"}; ` +
    `SNR ${fmt(row[COL.snr], 2)} dB, peak error ${row[COL.peak]}` +
    (row[COL.warnings] ? `; ${row[COL.warnings]}` : "");
  // The detail is above the table: brought into view from however far down
  // the row was.
  detail.scrollIntoView({ block: "start" });

  const decoded = samplesOf(data.decoded, data.channels, data.frames);
  const difference = samplesOf(data.difference, data.channels, decoded.length / data.channels);
  const a = document.getElementById("player-a"), b = document.getElementById("player-b"),
        d = document.getElementById("player-d"), m = document.getElementById("player-m");
  state.urls = [wavUrl(decoded, data.channels, data.rate), wavUrl(difference, data.channels, data.rate)];
  b.src = state.urls[0];
  d.src = state.urls[1];
  // A prepared set's A is what the encoder was given; its master plays
  // apart, as it was recorded.
  const master = document.getElementById("master");
  if (data.prepared) {
    state.urls.push(wavUrl(samplesOf(data.prepared, data.channels, data.frames), data.channels, data.rate));
    a.src = state.urls[2];
    m.src = data.original;
    document.getElementById("label-a").textContent = "A prepared";
    master.hidden = false;
  } else {
    a.src = data.original;
    m.removeAttribute("src");
    document.getElementById("label-a").textContent = "A original";
    master.hidden = true;
  }
  const gain = data.difference.gain;
  document.getElementById("gain").textContent = `(\u00d7${gain.toFixed(1)}, +${(20 * Math.log10(gain)).toFixed(1)} dB)`;

  const original = envelopeOf(data.envelope.original), error = envelopeOf(data.envelope.error);
  // Scaled to the original's peak, but never past -40 dBFS: near silence
  // shows as the little it is.
  const full = Math.max(328, data.envelope.original.peak);
  const wave = sized(document.getElementById("wave"));
  drawEnvelope(wave, original, full, "rgba(102, 204, 255, 0.9)");
  drawEnvelope(wave, envelopeFromSamples(decoded, data.channels, Math.min(4096, data.frames || 1)), full,
               "rgba(255, 187, 85, 0.55)");
  // The error at the original's scale, so its size reads against the signal's;
  // its own peak is in the figures.
  drawEnvelope(sized(document.getElementById("error")), error, full, "rgba(255, 110, 110, 0.95)");
  await Promise.all([
    drawSpectrogram(document.getElementById("spectrogram-original"), data.spectrogram.original),
    drawSpectrogram(document.getElementById("spectrogram-decoded"), data.spectrogram.decoded),
  ]);
  detail.dataset.ready = path;
}

// x switches between A and B where the one playing is; space plays or pauses.
document.addEventListener("keydown", (e) => {
  if (e.target.tagName === "INPUT") return;
  const a = document.getElementById("player-a"), b = document.getElementById("player-b");
  if (e.key === "x" || e.key === "X") {
    const [from, to] = !b.paused || (a.paused && b.dataset.last === "1") ? [b, a] : [a, b];
    const playing = !from.paused;
    from.pause();
    to.currentTime = from.currentTime;
    to.dataset.last = "1"; from.dataset.last = "";
    if (playing) to.play().catch(() => {});
    e.preventDefault();
  } else if (e.key === " ") {
    const current = b.dataset.last === "1" ? b : a;
    if (current.paused) current.play().catch(() => {}); else current.pause();
    e.preventDefault();
  }
});

render();
// When the table first showed, for the page-load benchmark.
performance.mark("nuv-table-shown");
