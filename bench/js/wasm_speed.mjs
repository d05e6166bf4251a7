// The npm package's speed against the native library's, one thread each,
// encoding real recordings (music on hold, a French prompt) in every codec
// mode, and decoding them.
//
// Encoding, per file and mode, in milliseconds:
//   native scalar / native best   the native encoder in-process
//                                 (nuv_native_paths: the plain search, and
//                                 the widest path the processor has, AVX2
//                                 here), 64-value calls as the codec entry
//   wasm SIMD / wasm plain        encode(samples) in Node on the two builds
//                                 (nuv_encode_samples: the same calls, and
//                                 the container around them)
//   tool                          the native tool converting the file, a
//                                 whole process
// and the ratios native time / wasm SIMD time against both native paths.
// The goal, at least 1/3, is held to the stricter one: the native best path.
// Decoding: the tool's whole process against convert() of the container.
// Best of two after a warm-up each.
//
// Run: cmake --build build --target bench_wasm
//  or: NUV_NPM_DIR=build/wasm/npm NUVAUDIO_TOOL=build/bin/nuvaudio
//      NUV_NATIVE_PATHS=build/bin/nuv_native_paths node bench/js/wasm_speed.mjs [WAV...]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { pcmOf } from '../../tests/js/wav.mjs';

const url = pathToFileURL(join(process.env.NUV_NPM_DIR, 'nuvaudio.js')).href;
const simd = await import(url);
const plain = await import(`${url}?plain`);
await simd.init();
await plain.init(readFileSync(join(process.env.NUV_NPM_DIR, 'nuvaudio.wasm')));
if (!simd.simd()) throw new Error('this engine loaded the plain build: no SIMD');
const TOOL = process.env.NUVAUDIO_TOOL;
const PATHS = process.env.NUV_NATIVE_PATHS;
const MODES = [0, 1, 2, 3, 4, 5, 13];

function inputs() {
  if (process.argv.length > 2) return process.argv.slice(2);
  const moh = '/usr/share/asterisk/moh';
  const found = existsSync(moh) ? readdirSync(moh).filter((f) => f.endsWith('.wav')).sort().map((f) => join(moh, f)) : [];
  const prompt = '/usr/share/asterisk/sounds/fr/conf-onlyperson.wav';
  const list = found.slice(0, 2);
  if (existsSync(prompt)) list.push(prompt);
  if (!list.length) throw new Error('no recordings: name WAV files on the command line');
  return list;
}

function best(run, runs = 2) {
  run();
  let least = Infinity;
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    run();
    least = Math.min(least, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return least;
}

const work = mkdtempSync(join(tmpdir(), 'nuv-bench-js-'));
const totals = Object.fromEntries(MODES.map((m) => [m, { scalar: 0, best: 0, simd: 0, plain: 0, tool: 0 }]));
const fmt = (x, w) => x.toFixed(1).padStart(w);
const ratio = (x, w) => x.toFixed(2).padStart(w);
let nativePath = '';
console.log('file                            seconds mode  native-scalar  native-best  wasm-SIMD  wasm-plain     tool  best/SIMD  scalar/SIMD  SIMD-gain');
for (const path of inputs()) {
  const wav = readFileSync(path);
  const header = simd.info(wav);
  const { samples: pcm, channels, rate: sampleRate } = pcmOf(wav);
  const native = execFileSync(PATHS, [path, ...MODES.map(String)], { encoding: 'utf8' })
    .trim().split('\n').map((line) => JSON.parse(line));
  const name = path.split('/').pop();
  for (const mode of MODES) {
    const n = native.find((r) => r.mode === mode);
    nativePath = n.path;
    const options = { sampleRate, channels, mode };
    const s = best(() => simd.encode(pcm, options));
    const p = best(() => plain.encode(pcm, options), 1);
    const tool = best(() => execFileSync(TOOL, ['convert', '-q', '-j', '1', '-m', String(mode), '-o', work, path]));
    Object.entries({ scalar: n.scalar, best: n.best, simd: s, plain: p, tool })
      .forEach(([k, v]) => { totals[mode][k] += v; });
    console.log(`${name.padEnd(32)}${fmt(header.duration, 7)}${String(mode).padStart(5)}${fmt(n.scalar, 15)}${fmt(n.best, 13)}${fmt(s, 11)}${fmt(p, 12)}${fmt(tool, 9)}${ratio(n.best / s, 11)}${ratio(n.scalar / s, 13)}${ratio(p / s, 11)}`);
  }
  // Decoding: the tool's whole process against convert() in the module.
  execFileSync(TOOL, ['convert', '-q', '-m', '2', '-o', work, path]);
  const adpPath = join(work, name.replace(/\.wav$/, '.adp'));
  const adp = readFileSync(adpPath);
  const nativeDecode = best(() => execFileSync(TOOL, ['convert', '-q', '-j', '1', '-o', join(work, 'back'), adpPath]));
  const wasmDecode = best(() => simd.convert(adp));
  console.log(`${name.padEnd(32)} decode mode 2: tool ${fmt(nativeDecode, 0)} ms, wasm SIMD ${fmt(wasmDecode, 0)} ms, tool/wasm ${ratio(nativeDecode / wasmDecode, 0)}`);
}
rmSync(work, { recursive: true, force: true });

console.log(`\nper mode, all files (native best path: ${nativePath})`);
console.log('mode  native-scalar  native-best  wasm-SIMD  wasm-plain  best/SIMD  scalar/SIMD  best/plain');
const all = { scalar: 0, best: 0, simd: 0, plain: 0 };
let worst = Infinity;
for (const mode of MODES) {
  const t = totals[mode];
  for (const k of Object.keys(all)) all[k] += t[k];
  worst = Math.min(worst, t.best / t.simd);
  console.log(`${String(mode).padStart(4)}${fmt(t.scalar, 15)}${fmt(t.best, 13)}${fmt(t.simd, 11)}${fmt(t.plain, 12)}${ratio(t.best / t.simd, 11)}${ratio(t.scalar / t.simd, 13)}${ratio(t.best / t.plain, 12)}`);
}
console.log(`all ${fmt(all.scalar, 15)}${fmt(all.best, 13)}${fmt(all.simd, 11)}${fmt(all.plain, 12)}${ratio(all.best / all.simd, 11)}${ratio(all.scalar / all.simd, 13)}${ratio(all.best / all.plain, 12)}`);
console.log(`lowest native-best/wasm-SIMD of a mode: ${worst.toFixed(2)}; in total ${(all.best / all.simd).toFixed(2)} (goal: at least 0.33)`);
