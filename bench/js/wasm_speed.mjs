// The npm package's speed against the native tool's, one thread each:
// encoding and decoding real recordings (music on hold, French prompts)
// in a few modes. The native tool is timed as a process converting one
// file (one conversion runs on one thread); the module as calls in Node,
// best of three after a warm-up run. Prints one line per case and the
// ratio native time / module time (the goal: at least 1/3).
//
// Run: cmake --build build --target bench_wasm
//  or: NUV_NPM_DIR=build/wasm/npm NUVAUDIO_TOOL=build/bin/nuvaudio node bench/js/wasm_speed.mjs [WAV...]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const nuv = await import(pathToFileURL(join(process.env.NUV_NPM_DIR, 'nuvaudio.js')));
const TOOL = process.env.NUVAUDIO_TOOL;
await nuv.init();

function inputs() {
  if (process.argv.length > 2) return process.argv.slice(2);
  const moh = '/usr/share/asterisk/moh';
  const found = existsSync(moh) ? readdirSync(moh).filter((f) => f.endsWith('.wav')).map((f) => join(moh, f)) : [];
  const prompt = '/usr/share/asterisk/sounds/fr/conf-onlyperson.wav';
  if (existsSync(prompt)) found.push(prompt);
  if (!found.length) throw new Error('no recordings: name WAV files on the command line');
  return found.slice(0, 2).concat(found.slice(-1));
}

function best(run) {
  run();
  let best = Infinity;
  for (let i = 0; i < 3; i += 1) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return best;
}

const work = mkdtempSync(join(tmpdir(), 'nuv-bench-js-'));
let worst = Infinity;
console.log('file                              mode  direction  seconds  native ms  wasm ms  native/wasm');
for (const path of inputs()) {
  const wav = readFileSync(path);
  const seconds = nuv.info(wav).duration;
  for (const mode of [0, 2, 4]) {
    const adpPath = join(work, 'x.adp');
    const nativeEncode = best(() => execFileSync(TOOL, ['convert', '-q', '-j', '1', '-m', String(mode), '-o', work, path]));
    const adp = nuv.convert(wav, { mode });
    const wasmEncode = best(() => nuv.convert(wav, { mode }));
    execFileSync(TOOL, ['convert', '-q', '-m', String(mode), '-o', work, path]);
    const nativeAdp = join(work, path.split('/').pop().replace(/\.wav$/, '.adp'));
    const nativeDecode = best(() => execFileSync(TOOL, ['convert', '-q', '-j', '1', '-o', join(work, 'back'), nativeAdp]));
    const wasmDecode = best(() => nuv.convert(adp));
    for (const [direction, n, w] of [['encode', nativeEncode, wasmEncode], ['decode', nativeDecode, wasmDecode]]) {
      worst = Math.min(worst, n / w);
      console.log(`${path.split('/').pop().padEnd(34)}${String(mode).padStart(4)}  ${direction.padEnd(9)}  ${seconds.toFixed(1).padStart(7)}  ${n.toFixed(1).padStart(9)}  ${w.toFixed(1).padStart(7)}  ${(n / w).toFixed(2).padStart(11)}`);
    }
    rmSync(adpPath, { force: true });
  }
}
rmSync(work, { recursive: true, force: true });
console.log(`lowest native/wasm: ${worst.toFixed(2)} (goal: at least 0.33)`);
