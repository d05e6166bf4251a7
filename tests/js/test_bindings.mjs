// The npm package's two builds and its bindings of the streaming coders, the
// standard formats and the audioop forms, held byte for byte to the native
// library (libnuvaudio through native_ref.py, the same C calls with the
// same arguments) on generated signals and, where installed, recordings.
//
// Run: NUV_NPM_DIR=build/wasm/npm NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so.1
//      node --test tests/js/test_bindings.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { pcmOf, signal } from './wav.mjs';

const NPM_DIR = process.env.NUV_NPM_DIR;
const HERE = dirname(fileURLToPath(import.meta.url));
const MODES = [0, 1, 2, 3, 4, 5, 13];
const moduleUrl = pathToFileURL(join(NPM_DIR, 'nuvaudio.js')).href;

// The package as it loads by default (the SIMD build where Node has SIMD),
// and a second instance of it on the plain build.
const nuv = await import(moduleUrl);
const plain = await import(`${moduleUrl}?plain`);
await nuv.init();
await plain.init(readFileSync(join(NPM_DIR, 'nuvaudio.wasm')));

const b64 = (bytes) => Buffer.from(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength).toString('base64');
const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));
const same = (a, b) => Buffer.from(a.buffer, a.byteOffset, a.byteLength).equals(
  Buffer.from(b.buffer, b.byteOffset, b.byteLength));

// The native library's answers to a list of calls (native_ref.py).
function native(calls) {
  const run = spawnSync(process.env.NUV_PYTHON ?? 'python3', [join(HERE, 'native_ref.py')], {
    input: JSON.stringify(calls), maxBuffer: 1 << 30, encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// Signals: speech-like tones, full-scale noise and a rail-to-rail square
// (the search's 64-bit fallback), silence; a recording where installed.
function noise(count, seed) {
  const out = new Int16Array(count);
  let state = seed >>> 0;
  for (let i = 0; i < count; i += 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    out[i] = (state >>> 16) - 32768;
  }
  return out;
}
function square(count) {
  return Int16Array.from({ length: count }, (_, i) => ((i >> 5) & 1 ? 32767 : -32768));
}
function vectors() {
  const list = [
    { name: 'mono8k', channels: 1, rate: 8000, samples: signal(8000, 1, 8000, 6) },
    { name: 'stereo-odd', channels: 2, rate: 11025, samples: signal(777, 2, 11025, 10) },
    { name: 'noise', channels: 1, rate: 8000, samples: noise(3001, 7) },
    { name: 'rails', channels: 2, rate: 16000, samples: square(2000) },
    { name: 'silence', channels: 1, rate: 8000, samples: new Int16Array(500) },
  ];
  const prompt = '/usr/share/asterisk/sounds/fr/conf-onlyperson.wav';
  if (existsSync(prompt)) {
    const { samples, channels, rate } = pcmOf(readFileSync(prompt));
    list.push({ name: 'prompt', channels, rate, samples });
  }
  return list;
}

// Irregular piece sizes that add up to `total`.
function pieces(total) {
  const out = [];
  const sizes = [1, 63, 64, 2, 1000, 7, 4096];
  for (let at = 0, i = 0; at < total; i += 1) {
    const n = Math.min(sizes[i % sizes.length], total - at);
    out.push(n);
    at += n;
  }
  return out;
}

function cut(data, sizes) {
  const out = [];
  let at = 0;
  for (const n of sizes) {
    out.push(data.subarray(at, at + n));
    at += n;
  }
  return out;
}

function concat(parts, Type) {
  const out = new Type(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

describe('the two builds', () => {
  test('the SIMD build loads where the engine has SIMD, and the plain one otherwise', async () => {
    assert.equal(nuv.simdSupported(), true, 'Node 20 runs WebAssembly SIMD');
    assert.equal(nuv.simd(), true);
    assert.equal(plain.simd(), false);
    const picked = await import(`${moduleUrl}?picked`);
    await picked.init({ simd: readFileSync(join(NPM_DIR, 'nuvaudio-simd.wasm')),
                        plain: readFileSync(join(NPM_DIR, 'nuvaudio.wasm')) });
    assert.equal(picked.simd(), true);
    const onlyPlain = await import(`${moduleUrl}?only-plain`);
    await onlyPlain.init({ plain: readFileSync(join(NPM_DIR, 'nuvaudio.wasm')) });
    assert.equal(onlyPlain.simd(), false);
  });

  // The SIMD search against the plain one: every mode, one path and several
  // per index (modes 0 and 13), the codec entry's blocks and the streaming
  // encoder's delay.
  for (const v of vectors()) {
    test(`SIMD and plain give the same bytes: ${v.name}`, () => {
      for (const mode of MODES) {
        const options = { sampleRate: v.rate, channels: v.channels, mode };
        assert.ok(same(nuv.encode(v.samples, options), plain.encode(v.samples, options)),
                  `encode, mode ${mode}`);
        for (const delay of [0, 128]) {
          const out = [nuv, plain].map((lib) => {
            const e = new lib.Encoder({ mode, channels: v.channels, decisionDelay: delay });
            e.push(v.samples);
            e.finish();
            const bytes = e.read();
            e.free();
            return bytes;
          });
          assert.ok(same(out[0], out[1]), `stream, mode ${mode}, delay ${delay}`);
        }
      }
      for (const format of ['ima-wav', 'ms-wav', 'ima']) {
        const options = { format, channels: v.channels, sampleRate: v.rate };
        assert.ok(same(nuv.formatEncode(v.samples, options), plain.formatEncode(v.samples, options)),
                  format);
      }
    });
  }
});

// Whole-buffer standard formats, every option that changes the bytes.
const FORMAT_CASES = [
  ['pcm-wav', {}], ['ulaw-wav', {}], ['alaw-wav', {}], ['ulaw', {}], ['alaw', {}],
  ['ima-wav', {}], ['ima-wav', { greedy: true }], ['ima-wav', { arithmetic: 'product' }],
  ['ima-wav', { arithmetic: 'either' }], ['ima-wav', { blockAlign: 256 }],
  ['ima-wav', { samplesPerBlock: 505 }], ['ima', {}], ['ima', { arithmetic: 'shift-add' }],
  ['ima', { greedy: true }], ['ima-le', {}], ['ms-wav', {}], ['ms-wav', { arithmetic: 'truncate' }],
  ['ms-wav', { arithmetic: 'either' }], ['ms-wav', { samplesPerBlock: 64 }],
];

function nativeFormatOptions(format, o) {
  const options = { format: nuv.FORMATS[format] };
  if (o.arithmetic) options.arithmetic = nuv.ARITHMETICS[o.arithmetic];
  if (o.greedy) options.encoder = 1;
  if (o.blockAlign) options.block_align = o.blockAlign;
  if (o.samplesPerBlock) options.samples_per_block = o.samplesPerBlock;
  return options;
}

describe('the standard formats, byte for byte as the native library', () => {
  for (const v of vectors()) {
    test(v.name, () => {
      const encodes = FORMAT_CASES.map(([format, o]) => ({
        op: 'format_encode', samples: b64(v.samples), channels: v.channels, rate: v.rate,
        options: nativeFormatOptions(format, o),
      }));
      const encoded = native(encodes);
      const decodes = [];
      FORMAT_CASES.forEach(([format, o], i) => {
        assert.equal(encoded[i].status, 0, `native ${format} ${JSON.stringify(o)}`);
        const ours = nuv.formatEncode(v.samples, { format, channels: v.channels, sampleRate: v.rate, ...o });
        assert.ok(same(ours, unb64(encoded[i].bytes)), `encode ${format} ${JSON.stringify(o)}`);
        const wavForm = format.endsWith('-wav');
        decodes.push({ op: 'format_decode', data: encoded[i].bytes, channels: v.channels,
                       options: { format: wavForm ? 0 : nuv.FORMATS[format],
                                  ...(o.arithmetic && !wavForm ? { arithmetic: nuv.ARITHMETICS[o.arithmetic] } : {}) } });
      });
      const decoded = native(decodes);
      FORMAT_CASES.forEach(([format, o], i) => {
        const wavForm = format.endsWith('-wav');
        const ours = nuv.formatDecode(unb64(encoded[i].bytes), {
          format: wavForm ? 'auto' : format, channels: v.channels,
          arithmetic: wavForm ? undefined : o.arithmetic,
        });
        const ref = decoded[i];
        assert.equal(ref.status, 0);
        assert.ok(same(ours.samples, unb64(ref.samples)), `decode ${format} ${JSON.stringify(o)}`);
        assert.equal(ours.channels, ref.channels);
        assert.equal(ours.frames * ours.channels, ours.samples.length);
        if (wavForm) {
          assert.deepEqual([ours.sampleRate, ours.formatTag, ours.bits],
                           [ref.sample_rate, ref.format_tag, ref.bits]);
        } else {
          assert.deepEqual([ours.sampleRate, ours.formatTag, ours.bits], [null, null, null]);
        }
      });
    });
  }

  test('refusals carry the library\'s status and reason', () => {
    const x = signal(100, 1, 8000, 1);
    const cases = [
      [() => nuv.formatEncode(x, { format: 'auto' }), 'invalid-argument', ''],
      [() => nuv.formatEncode(x, { format: 'payload' }), 'invalid-argument', ''],
      [() => nuv.formatEncode(x, { format: 'ima-wav', samplesPerBlock: 100 }), 'invalid-argument', ''],
      [() => nuv.formatEncode(x, { format: 'no-such' }), 'invalid-argument', ''],
      [() => nuv.formatDecode(new TextEncoder().encode('not a wav file at all')), 'invalid-format', 'unknown-tag'],
    ];
    for (const [call, code, reasonCode] of cases) {
      assert.throws(call, (e) => e instanceof nuv.NuvAudioError && e.code === code && e.reasonCode === reasonCode);
    }
    // A WAV whose codec is none of the standard formats' tags.
    const wav = nuv.formatEncode(x, { format: 'pcm-wav' });
    new DataView(wav.buffer).setUint16(20, 0x55, true);
    assert.throws(() => nuv.formatDecode(wav), (e) => e.code === 'invalid-format' && e.reasonCode === 'fmt-codec');
  });
});

// The streaming coders in every format: those the library does not stream
// (refused by nuv_encoder_create, here and natively alike) are skipped,
// except the payload, which must stream.
describe('the streaming coders, byte for byte as the native library', () => {
  const MANDATORY = new Set([nuv.FORMATS.payload]);
  const probe = native(Object.values(nuv.FORMATS).map((format) => ({
    op: 'stream_encode', format, mode: 0, channels: 1, rate: 8000, samples: '', pieces: [],
  })));
  Object.entries(nuv.FORMATS).forEach(([name, format], i) => {
    let streams = true;
    try {
      new nuv.Encoder({ format, mode: 0, decisionDelay: 0 }).free();
    } catch (error) {
      assert.ok(error instanceof nuv.NuvAudioError && error.code === 'invalid-argument', String(error));
      streams = false;
    }
    const nativeStreams = probe[i].status === 0;
    test(`${name}`, { skip: !streams && !MANDATORY.has(format) && nativeStreams === streams
      && 'the library does not stream this format' }, () => {
      assert.equal(streams, nativeStreams, 'the module and the native library accept the same formats');
      assert.ok(streams, `${name} must stream`);
      const modes = format === nuv.FORMATS.payload ? MODES : [0];
      for (const v of vectors()) {
        const calls = [];
        const cases = [];
        for (const mode of modes) {
          for (const delay of [0, 128]) {
            const sizes = pieces(v.samples.length);
            const e = new nuv.Encoder({ format, mode, channels: v.channels, sampleRate: v.rate, decisionDelay: delay });
            const parts = [];
            for (const piece of cut(v.samples, sizes)) {
              e.push(piece);
              parts.push(e.read());
            }
            e.finish();
            parts.push(e.read());
            e.free();
            const bytes = concat(parts, Uint8Array);
            cases.push({ mode, delay, bytes });
            calls.push({ op: 'stream_encode', format, mode, channels: v.channels, rate: v.rate, delay,
                         samples: b64(v.samples), pieces: sizes });
          }
        }
        const encoded = native(calls);
        const decodeCalls = [];
        cases.forEach((c, i) => {
          assert.equal(encoded[i].status, 0);
          assert.ok(same(c.bytes, unb64(encoded[i].bytes)), `${v.name}: encode, mode ${c.mode}, delay ${c.delay}`);
          if (format === nuv.FORMATS.payload && c.delay === 0) {
            assert.ok(same(c.bytes, nuv.encode(v.samples, { channels: v.channels, mode: c.mode, payloadOnly: true })),
                      `${v.name}: delay 0 is encode()'s payload, mode ${c.mode}`);
          }
          decodeCalls.push({ op: 'stream_decode', format, mode: c.mode, channels: v.channels, rate: v.rate,
                             data: b64(c.bytes), pieces: pieces(c.bytes.length) });
        });
        const decoded = native(decodeCalls);
        cases.forEach((c, i) => {
          const d = new nuv.Decoder({ format, mode: c.mode, channels: v.channels, sampleRate: v.rate });
          const parts = [];
          for (const piece of cut(c.bytes, pieces(c.bytes.length))) {
            d.push(piece);
            parts.push(d.read());
          }
          d.finish();
          parts.push(d.read());
          d.free();
          assert.equal(decoded[i].status, 0);
          assert.ok(same(concat(parts, Int16Array), unb64(decoded[i].samples)),
                    `${v.name}: decode, mode ${c.mode}, delay ${c.delay}`);
        });
      }
    });
  });

  test('a standard format streamed with its options, its header written back, is formatEncode()\'s file', () => {
    const cases = [
      { format: 'ima-wav', channels: 2, arithmetic: 'product', samplesPerBlock: 505 },
      { format: 'ms-wav', channels: 1, arithmetic: 'truncate', blockAlign: 256 },
      { format: 'ulaw-wav', channels: 1 },
    ];
    for (const c of cases) {
      const samples = signal(3001, c.channels, 8000, 5);
      const e = new nuv.Encoder({ ...c, sampleRate: 8000 });
      assert.equal(e.decisionDelay, 0);
      const parts = [];
      for (const piece of cut(samples, pieces(samples.length))) {
        e.push(piece);
        parts.push(e.read());
      }
      e.finish();
      parts.push(e.read());
      const head = e.header();
      e.free();
      const stream = concat(parts, Uint8Array);
      const file = new Uint8Array(stream.length + (stream.length & 1));
      file.set(stream);
      file.set(head);
      const whole = nuv.formatEncode(samples, { ...c, sampleRate: 8000 });
      assert.ok(same(file, whole), `${c.format}: the stream with its final header is the file`);
    }
    const raw = new nuv.Encoder({ format: 'ima' });
    assert.equal(raw.header().length, 0);
    raw.free();
  });

  test('misuse is refused, and free() is final', () => {
    const e = new nuv.Encoder({ mode: 2 });
    e.push(new Int16Array(10));
    e.finish();
    assert.ok(e.read().length > 0);
    assert.throws(() => e.push(new Int16Array(1)), (err) => err instanceof nuv.NuvAudioError && err.code === 'invalid-argument');
    e.free();
    e.free();
    assert.throws(() => e.read(), /freed/);
    assert.throws(() => new nuv.Encoder({ channels: 3 }), (err) => err.code === 'invalid-argument');
    assert.throws(() => new nuv.Encoder({ mode: 7 }), (err) => err.code === 'invalid-argument');
    assert.throws(() => new nuv.Encoder({ decisionDelay: nuv.DECISION_DELAY_MAX + 1 }), (err) => err.code === 'invalid-argument');
    assert.throws(() => new nuv.Encoder().push([1, 2]), TypeError);
    const d = new nuv.Decoder({ mode: 13, channels: 2 });
    d.finish();
    assert.throws(() => d.push(new Uint8Array(1)), (err) => err.code === 'invalid-argument');
    d.free();
  });
});

describe('audioop\'s forms, byte for byte as the native library', () => {
  test('ADPCM and G.711 in every width, from None and from a state, with and without the search', () => {
    const source = Buffer.from(signal(1001, 1, 8000, 3).buffer);
    const calls = [];
    const ours = [];
    for (const width of [1, 2, 3, 4]) {
      const fragment = new Uint8Array(source.subarray(0, Math.floor(source.length / width) * width));
      for (const state of [null, [1000, 40]]) {
        for (const search of [false, true]) {
          const [adpcm, after] = nuv.audioop.lin2adpcm(fragment, width, state, search);
          ours.push({ bytes: adpcm, state: after });
          calls.push({ op: 'audioop', name: 'lin2adpcm', fragment: b64(fragment), width, state, search });
          const [lin, back] = nuv.audioop.adpcm2lin(adpcm, width, state);
          ours.push({ bytes: lin, state: back });
          calls.push({ op: 'audioop', name: 'adpcm2lin', fragment: b64(adpcm), width, state });
        }
      }
      for (const law of [0, 1]) {
        const coded = law ? nuv.audioop.lin2alaw(fragment, width) : nuv.audioop.lin2ulaw(fragment, width);
        ours.push({ bytes: coded });
        calls.push({ op: 'audioop', name: 'lin2g711', law, fragment: b64(fragment), width });
        ours.push({ bytes: law ? nuv.audioop.alaw2lin(coded, width) : nuv.audioop.ulaw2lin(coded, width) });
        calls.push({ op: 'audioop', name: 'g7112lin', law, fragment: b64(coded), width });
      }
    }
    const answers = native(calls);
    answers.forEach((ref, i) => {
      const what = JSON.stringify({ ...calls[i], fragment: undefined });
      assert.equal(ref.status, 0, what);
      assert.ok(same(ours[i].bytes, unb64(ref.bytes)), what);
      if (ours[i].state) assert.deepEqual(ours[i].state, ref.state, what);
    });
  });

  test('widths, lengths and states out of range are refused', () => {
    const cases = [
      () => nuv.audioop.lin2adpcm(new Uint8Array(4), 5),
      () => nuv.audioop.lin2adpcm(new Uint8Array(3), 2),
      () => nuv.audioop.lin2adpcm(new Uint8Array(4), 2, [0, 89]),
      () => nuv.audioop.adpcm2lin(new Uint8Array(4), 2, [40000, 0]),
      () => nuv.audioop.lin2ulaw(new Uint8Array(5), 4),
    ];
    for (const call of cases) {
      assert.throws(call, (e) => e instanceof nuv.NuvAudioError && e.code === 'invalid-argument');
    }
  });
});
