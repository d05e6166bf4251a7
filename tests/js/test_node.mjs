// The npm package in Node: byte for byte what the native tool writes, in
// every codec mode, for generated signals and (where installed) real
// recordings; the sample calls against the same files; the errors; and the
// package as npm installs it from its tarball, offline, with its types.
//
// Run: NUV_NPM_DIR=build-wasm/npm NUV_NPM_TARBALL=build-wasm/nuvaudio-1.1.0.tgz
//      NUVAUDIO_TOOL=build/bin/nuvaudio node --test tests/js/test_node.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { wav, pcmOf, signal } from './wav.mjs';

const NPM_DIR = process.env.NUV_NPM_DIR;
const TOOL = process.env.NUVAUDIO_TOOL;
const TARBALL = process.env.NUV_NPM_TARBALL;
const RECORDINGS = '/usr/share/asterisk/sounds/fr';
const MODES = [0, 1, 2, 3, 4, 5, 13];

const nuv = await import(pathToFileURL(join(NPM_DIR, 'nuvaudio.js')));
const work = mkdtempSync(join(tmpdir(), 'nuv-js-'));
after(() => rmSync(work, { recursive: true, force: true }));

// What the native tool writes for a WAV in a mode at the library's
// default decision delay (0, which the tool asks for by name): the
// container, and the WAV it decodes that container to.
function native(name, wavBytes, mode) {
  const input = join(work, `${name}.wav`);
  writeFileSync(input, wavBytes);
  const out = join(work, `${name}-${mode}`);
  execFileSync(TOOL, ['convert', '-q', '-m', String(mode), '--decision-delay', '0', '-o', out, input]);
  const adp = join(out, `${name}.adp`);
  execFileSync(TOOL, ['convert', '-q', '-o', join(out, 'back'), adp]);
  return { adp: readFileSync(adp), back: readFileSync(join(out, 'back', `${name}.wav`)) };
}

function vectors() {
  const list = [
    { name: 'mono8k', channels: 1, rate: 8000, bits: 16, frames: 8000 },
    { name: 'stereo22k', channels: 2, rate: 22050, bits: 16, frames: 11025 },
    { name: 'odd', channels: 1, rate: 16000, bits: 16, frames: 4001 },
    { name: 'stereo-odd', channels: 2, rate: 11025, bits: 16, frames: 777 },
    { name: 'eight-bit', channels: 1, rate: 8000, bits: 8, frames: 3000 },
  ].map((v) => ({ ...v, bytes: wav(v.channels, v.rate, v.bits, signal(v.frames, v.channels, v.rate, v.name.length)) }));
  for (const file of ['privacy-prompt.wav', 'conf-onlyperson.wav']) {
    const path = join(RECORDINGS, file);
    if (existsSync(path)) list.push({ name: file.replace('.wav', ''), bytes: readFileSync(path), real: true });
  }
  return list;
}

before(() => nuv.init());

describe('byte for byte as the native build', () => {
  for (const vector of vectors()) {
    test(vector.name, () => {
      for (const mode of MODES) {
        const ref = native(vector.name, vector.bytes, mode);
        const adp = nuv.convert(vector.bytes, { mode });
        assert.ok(Buffer.from(adp).equals(ref.adp), `convert, mode ${mode}`);
        assert.ok(Buffer.from(nuv.convert(adp)).equals(ref.back), `decode, mode ${mode}`);

        const { samples: pcm, channels, rate, bits } = pcmOf(vector.bytes);
        const decoded = nuv.decode(adp);
        assert.deepEqual([decoded.channels, decoded.sampleRate, decoded.mode], [channels, rate, mode]);
        // The container holds codes, not frames: the WAV may end in a part
        // of a frame, which the samples leave out.
        const backRaw = pcmOf(ref.back).raw;
        assert.equal(decoded.samples.length, Math.floor(backRaw.length / 2 / channels) * channels);
        assert.ok(Buffer.from(decoded.samples.buffer).equals(backRaw.subarray(0, decoded.samples.byteLength)),
                  `samples, mode ${mode}`);
        const payload = adp.subarray(adp.length - nuv.info(adp).payloadBytes);
        const bare = nuv.decode(payload, { payloadOnly: true, channels, mode });
        assert.deepEqual(bare.samples, decoded.samples, `bare payload, mode ${mode}`);
        if (bits === 16) {
          assert.ok(Buffer.from(nuv.encode(pcm, { sampleRate: rate, channels, mode })).equals(ref.adp),
                    `encode, mode ${mode}`);
          assert.ok(Buffer.from(nuv.encode(pcm, { channels, mode, payloadOnly: true })).equals(payload),
                    `encode payload, mode ${mode}`);
        }
      }
    });
  }
});

test('info reads headers and says why one is refused', () => {
  const bytes = wav(2, 44100, 16, signal(4410, 2, 44100, 1));
  const wavInfo = nuv.info(bytes);
  assert.deepEqual([wavInfo.kind, wavInfo.channels, wavInfo.sampleRate, wavInfo.bits, wavInfo.accepted],
                   ['wav', 2, 44100, 16, true]);
  assert.equal(wavInfo.duration, 0.1);
  const adp = nuv.info(nuv.convert(bytes, { mode: 13 }));
  assert.deepEqual([adp.kind, adp.codecMode, adp.bits, adp.formatCode], ['container', 13, 2, 0x8000]);
  const refused = nuv.info(wav(1, 8000, 24, new Uint8Array(30)));
  assert.deepEqual([refused.kind, refused.accepted, refused.reasonCode], ['wav', false, 'fmt-bits']);
});

test('errors are values with the library\'s codes', () => {
  const cases = [
    [() => nuv.convert(new TextEncoder().encode('not audio at all')), 'invalid-format', 'unknown-tag'],
    [() => nuv.convert(new Uint8Array(2)), 'invalid-format', 'short-tag'],
    [() => nuv.decode(wav(1, 8000, 16, signal(100, 1, 8000, 1))), 'invalid-argument', ''],
    [() => nuv.convert(wav(1, 8000, 16, signal(100, 1, 8000, 1)), { mode: 7 }), 'invalid-argument', ''],
    [() => nuv.encode(new Int16Array(3), { sampleRate: 8000, channels: 2 }), 'invalid-argument', ''],
    [() => nuv.encode(new Int16Array(4), { sampleRate: 8000, channels: 3 }), 'invalid-argument', ''],
  ];
  for (const [call, code, reasonCode] of cases) {
    assert.throws(call, (error) => error instanceof nuv.NuvAudioError && error.code === code &&
                                   error.reasonCode === reasonCode && error.message.length > 0);
  }
  assert.throws(() => nuv.encode([1, 2, 3], { sampleRate: 8000 }), TypeError);
  // A failed call leaves the module as it was: the next one works.
  assert.equal(nuv.decode(nuv.encode(new Int16Array(64), { sampleRate: 8000 })).samples.length, 64);
});

test('the modes', () => {
  assert.deepEqual(MODES.map(nuv.modeBits), [4, 5, 6, 7, 8, 4, 2]);
  assert.deepEqual(MODES.map((m) => nuv.MODES[m]), [4, 5, 6, 7, 8, 4, 2]);
  assert.deepEqual([2, 4, 8, 3].map(nuv.modeForBits), [13, 0, 4, -1]);
  assert.deepEqual(nuv.version(), JSON.parse(readFileSync(join(NPM_DIR, 'package.json'))).version.split('.').map(Number));
});

test('npm installs the tarball offline, and its types check', { skip: !TARBALL && 'no NUV_NPM_TARBALL' }, () => {
  const project = join(work, 'project');
  execFileSync('mkdir', ['-p', project]);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'host', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', TARBALL], { cwd: project });
  const input = wav(1, 8000, 16, signal(800, 1, 8000, 4));
  writeFileSync(join(project, 'in.wav'), input);
  writeFileSync(join(project, 'host.mjs'), `
import { readFileSync, writeFileSync } from 'node:fs';
import { init, convert, simd } from 'nuvaudio';
await init();
writeFileSync('out.adp', convert(readFileSync('in.wav'), { mode: 2 }));
writeFileSync('build.txt', simd() ? 'simd' : 'plain');
`);
  execFileSync('node', ['host.mjs'], { cwd: project });
  assert.ok(readFileSync(join(project, 'out.adp')).equals(Buffer.from(nuv.convert(input, { mode: 2 }))));
  // The tarball carries the SIMD build, which Node 20 loads.
  assert.equal(readFileSync(join(project, 'build.txt'), 'utf8'), 'simd');

  // The types: a host in TypeScript, strict, against the installed package.
  writeFileSync(join(project, 'host.ts'), `
import init, { convert, decode, encode, info, MODES, NuvAudioError, type Mode, simd, simdSupported,
  Encoder, Decoder, formatEncode, formatDecode, audioop, FORMATS } from 'nuvaudio';
await init();
const mode: Mode = 13;
const adp: Uint8Array = convert(new Uint8Array(8), { mode });
const { samples, sampleRate }: { samples: Int16Array; sampleRate: number } = decode(adp);
const again: Uint8Array = encode(samples, { sampleRate, channels: 1, mode, payloadOnly: false });
const seconds: number | null = info(again).duration;
const bits: number = MODES[mode];
try { convert(again); } catch (error) { if (error instanceof NuvAudioError) console.log(error.code, error.reasonCode, seconds, bits); }
const simdBuild: boolean = simd() && simdSupported();
const encoder = new Encoder({ mode, channels: 2, decisionDelay: 0 });
encoder.push(samples);
encoder.finish();
const stream: Uint8Array = encoder.read();
encoder.free();
const decoder = new Decoder({ format: 'payload', mode });
decoder.push(stream);
const values: Int16Array = decoder.read();
decoder.free();
const imaWav: Uint8Array = formatEncode(values, { format: 'ima-wav', arithmetic: 'either', blockAlign: 256 });
const { frames, formatTag }: { frames: number; formatTag: number | null } = formatDecode(imaWav);
const [adpcm, state]: [Uint8Array, [number, number]] = audioop.lin2adpcm(imaWav, 2, null, true);
const ulaw: Uint8Array = audioop.lin2ulaw(adpcm, 1);
console.log(simdBuild, frames, formatTag, state, ulaw.length, FORMATS['ms-wav']);
`);
  writeFileSync(join(project, 'bad.ts'), `
import { encode } from 'nuvaudio';
encode(new Float32Array(4), { mode: 7 });
`);
  writeFileSync(join(project, 'bad-stream.ts'), `
import { Encoder } from 'nuvaudio';
new Encoder({ format: 'mp3' }).push(new Float32Array(4));
`);
  const tsc = ['--noEmit', '--strict', '--target', 'es2022', '--module', 'es2022', '--moduleResolution', 'node'];
  execFileSync('tsc', [...tsc, 'host.ts'], { cwd: project });
  // ... and they refuse what the module refuses: the check can fail.
  assert.throws(() => execFileSync('tsc', [...tsc, 'bad.ts'], { cwd: project, stdio: 'pipe' }));
  assert.throws(() => execFileSync('tsc', [...tsc, 'bad-stream.ts'], { cwd: project, stdio: 'pipe' }));
});
