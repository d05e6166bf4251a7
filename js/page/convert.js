// The in-browser converter: WAV files dropped on the page are converted by
// the npm package's module (nuvaudio.js), in the mode chosen, and decoded
// back; each row offers the container to download and A/B listening of the
// original against the decoded file. assemble.py puts this script, the
// module and its WebAssembly into convert.html, which then opens from the
// file system with nothing beside it.
import { init, convert, info, MODES, simdSupported } from '../src/nuvaudio.js';

const $ = (id) => document.getElementById(id);
const rows = [];

// The SIMD build where the browser runs it: only that one is decoded.
function wasmBytes() {
  const name = simdSupported() && document.querySelector('meta[name="nuvaudio-wasm-simd"]')
    ? 'nuvaudio-wasm-simd' : 'nuvaudio-wasm';
  const text = atob(document.querySelector(`meta[name="${name}"]`)?.content ?? '');
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function blobUrl(bytes, type) {
  return URL.createObjectURL(new Blob([bytes], { type }));
}

function show(entry) {
  $('detail').hidden = false;
  $('detail-name').textContent = entry.name;
  $('player-a').src = entry.original;
  $('player-b').src = entry.decoded;
  current = 'player-a';
  document.body.dataset.current = current;
  for (const row of rows) row.tr.classList.toggle('open', row === entry);
}

// A and B at the same position: the one listened to hands its position over
// to the other, which plays on if the first was playing.
let current = 'player-a';
function switchPlayers() {
  const from = $(current);
  current = current === 'player-a' ? 'player-b' : 'player-a';
  const to = $(current);
  to.currentTime = from.currentTime;
  if (!from.paused) {
    from.pause();
    to.play().catch(() => {});
  }
  document.body.dataset.current = current;
}

function convertFile(name, bytes) {
  const mode = Number($('mode').value);
  const tr = $('results').tBodies[0].insertRow();
  tr.dataset.name = name;
  cell(tr, name);
  const header = info(bytes);
  if (header.kind !== 'wav' || !header.accepted) {
    cell(tr, header.kind === 'wav' ? `refused: ${header.reasonCode}` : 'not a WAV file', 'error').colSpan = 9;
    return;
  }
  const started = performance.now();
  let container;
  let decoded;
  try {
    container = convert(bytes, { mode });
    decoded = convert(container);
  } catch (error) {
    cell(tr, error.message, 'error').colSpan = 9;
    return;
  }
  const ms = performance.now() - started;
  for (const value of [header.sampleRate, header.channels, header.duration.toFixed(2), mode, MODES[mode],
                       bytes.length, container.length, ms.toFixed(0)]) {
    cell(tr, String(value));
  }
  const entry = { name, tr, original: blobUrl(bytes, 'audio/wav'), decoded: blobUrl(decoded, 'audio/wav') };
  const links = tr.insertCell();
  const adp = document.createElement('a');
  adp.href = blobUrl(container, 'application/octet-stream');
  adp.download = name.replace(/\.wav$/i, '') + '.adp';
  adp.textContent = adp.download;
  adp.className = 'container';
  links.append(adp);
  rows.push(entry);
  tr.addEventListener('click', (event) => { if (event.target.tagName !== 'A') show(entry); });
  if (rows.length === 1) show(entry);
  $('summary').textContent = `${rows.length} converted in the browser.`;
}

async function take(files) {
  for (const file of files) convertFile(file.name, new Uint8Array(await file.arrayBuffer()));
}

async function main() {
  await init(document.querySelector('meta[name="nuvaudio-wasm"]') ? wasmBytes() : undefined);
  for (const [mode, bits] of Object.entries(MODES)) {
    const option = new Option(`${mode}: ${bits} bits${mode === '0' ? ' (IMA ADPCM)' : ''}`, mode);
    $('mode').append(option);
  }
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    take(event.dataTransfer.files);
  });
  $('files').addEventListener('change', (event) => take(event.target.files));
  $('switch').addEventListener('click', switchPlayers);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'x' && !event.target.closest('select')) switchPlayers();
  });
  document.body.dataset.ready = 'true';
}

main().catch((error) => {
  $('summary').textContent = `The converter could not start: ${error.message}`;
  throw error;
});
