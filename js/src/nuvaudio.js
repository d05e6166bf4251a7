// NuvAudio in WebAssembly: conversions between PCM WAV and the NuvAudio
// ADPCM container, header probes, ADPCM coding of 16-bit samples in every
// codec mode, the streaming coders, the standard formats and CPython
// audioop's forms, on the library's C API (nuvaudio_api.h) compiled with
// its codec pair into nuvaudio.wasm (and nuvaudio-simd.wasm, the same with
// WebAssembly SIMD, which init() loads where the engine has it). The same
// module runs in Node.js and in browsers; docs/javascript.md documents it.
//
// Binding another C API call takes its name in js/CMakeLists.txt's export
// list and a function here on the helpers below (call, input, taken,
// checked): they marshal bytes in and out of the module's memory and turn
// a nuv_result into values or a NuvAudioError.

/** Codec modes, each with the bits per code it writes. */
export const MODES = Object.freeze({ 0: 4, 1: 5, 2: 6, 3: 7, 4: 8, 5: 4, 13: 2 });

const STATUS = [
  'ok', 'open-input', 'create-output', 'invalid-format', 'load-libraries', 'file-access',
  'invalid-argument', 'cancelled',
];
const KINDS = ['unknown', 'wav', 'container'];
const NUV_PAYLOAD_ONLY = 0x1;
const FIELD = {
  formatTag: 0x01, subFormat: 0x02, channels: 0x04, sampleRate: 0x08, bits: 0x10,
  formatCode: 0x20, dataLength: 0x40,
};

// ---- wasm32 struct layouts, member by member as nuvaudio_api.h declares
// them (the structs grow only at their end, so these stay valid).

const SIZES = { i32: 4, u32: 4, ptr: 4, u64: 8 };

function layout(members) {
  let offset = 0;
  let align = 1;
  const fields = {};
  for (const [name, type] of members) {
    const size = SIZES[type];
    offset = Math.ceil(offset / size) * size;
    fields[name] = { offset, type };
    offset += size;
    align = Math.max(align, size);
  }
  return { fields, size: Math.ceil(offset / align) * align };
}

const OPTIONS = layout([
  ['size', 'u32'], ['codec_mode', 'i32'], ['codec_directory', 'ptr'], ['progress', 'ptr'],
  ['progress_user', 'ptr'],
]);
// Both option structs are filled by the library's own init call first, so a
// member added at their end keeps its default here; the scratch given to
// them is larger than either declares for that.
const OPTIONS_ROOM = 256;
const FORMAT_OPTIONS = layout([
  ['size', 'u32'], ['format', 'i32'], ['arithmetic', 'i32'], ['encoder', 'i32'],
  ['block_align', 'u32'], ['samples_per_block', 'u32'],
]);
const CODER_OPTIONS = layout([
  ['size', 'u32'], ['decision_delay', 'u32'], ['arithmetic', 'i32'], ['encoder', 'i32'],
  ['block_align', 'u32'], ['samples_per_block', 'u32'],
]);
const RESULT = layout([
  ['size', 'u32'], ['status', 'i32'], ['reason', 'i32'], ['detail', 'i32'], ['os_error', 'i32'],
  ['kind', 'i32'], ['fields', 'u32'], ['format_tag', 'u32'], ['sub_format', 'u32'],
  ['channels', 'u32'], ['sample_rate', 'u32'], ['bits_per_sample', 'u32'], ['format_code', 'u32'],
  ['data_length', 'u32'], ['codec_mode', 'i32'], ['bytes_read', 'u64'], ['bytes_written', 'u64'],
]);

// ---- Loading

let wasm = null;
let loading = null;

function defaultSource() {
  return {
    simd: new URL('./nuvaudio-simd.wasm', import.meta.url),
    plain: new URL('./nuvaudio.wasm', import.meta.url),
  };
}

// The smallest module that needs SIMD: one function returning a v128
// (i32.const 0, i32x4.splat). An engine without SIMD refuses it.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
  0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x11, 0x0b,
]);

/** Whether this engine runs WebAssembly SIMD, which nuvaudio-simd.wasm needs. */
export function simdSupported() {
  return WebAssembly.validate(SIMD_PROBE);
}

// A source given as the two builds is the one this engine runs.
function chosen(source) {
  if (source && typeof source === 'object' && ('simd' in source || 'plain' in source)
      && !(source instanceof URL) && !ArrayBuffer.isView(source)) {
    const pick = source.simd !== undefined && simdSupported() ? source.simd : source.plain;
    if (pick === undefined) throw new Error('nuvaudio: this engine runs no SIMD and no plain build was given');
    return pick;
  }
  return source;
}

async function bytesOf(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  if (typeof Response !== 'undefined' && source instanceof Response) {
    return new Uint8Array(await source.arrayBuffer());
  }
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  // Node's fetch reads no file: URL, so Node reads the file itself.
  if (url.protocol === 'file:' && typeof process !== 'undefined' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`nuvaudio: cannot load ${url}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The module imports four calls of the C library's start-up; none is ever
// reached by a conversion but proc_exit (an abort, from a failed
// allocation, which then surfaces as an exception).
function imports() {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) { throw new Error(`nuvaudio: the module stopped (${code})`); },
      environ_sizes_get(count, size) {
        const view = new DataView(wasm.memory.buffer);
        view.setUint32(count, 0, true);
        view.setUint32(size, 0, true);
        return 0;
      },
      environ_get() { return 0; },
    },
  };
}

/**
 * Loads the WebAssembly module; every other call needs it done. Without an
 * argument it loads nuvaudio-simd.wasm beside this file where the engine
 * runs SIMD, else nuvaudio.wasm; `source` may be another URL, the module's
 * bytes, a compiled WebAssembly.Module, or `{ simd, plain }` of two such
 * (the one the engine runs is loaded). Loading again returns the same module.
 */
export function init(source) {
  if (wasm) return Promise.resolve();
  if (!loading) {
    loading = (async () => {
      const code = await bytesOf(chosen(source ?? defaultSource()));
      const instance = code instanceof WebAssembly.Module
        ? await WebAssembly.instantiate(code, imports())
        : (await WebAssembly.instantiate(code, imports())).instance;
      wasm = instance.exports;
      wasm._initialize();
    })().catch((error) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

function api() {
  if (!wasm) throw new Error('nuvaudio: call `await init()` first');
  return wasm;
}

// ---- Memory helpers

function view() {
  return new DataView(api().memory.buffer);
}

function read(base, struct, name) {
  const { offset, type } = struct.fields[name];
  const v = view();
  switch (type) {
    case 'i32': return v.getInt32(base + offset, true);
    case 'u64': return Number(v.getBigUint64(base + offset, true));
    default: return v.getUint32(base + offset, true);
  }
}

function write(base, struct, name, value) {
  const { offset, type } = struct.fields[name];
  if (type === 'i32') view().setInt32(base + offset, value, true);
  else view().setUint32(base + offset, value, true);
}

function text(pointer) {
  const bytes = new Uint8Array(api().memory.buffer);
  let end = pointer;
  while (bytes[end] !== 0) end += 1;
  return new TextDecoder().decode(bytes.subarray(pointer, end));
}

function asBytes(data, what) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a typed array`);
}

// Runs `body(frame)` with scratch memory the call needs (options, result,
// output pointers), released afterwards however the call ends. `frame.input`
// copies bytes in; `frame.alloc` reserves room.
function call(body) {
  const m = api();
  const owned = [];
  const frame = {
    alloc(size) {
      const pointer = m.malloc(Math.max(size, 1));
      if (!pointer) throw new RangeError('nuvaudio: out of memory');
      owned.push(pointer);
      new Uint8Array(m.memory.buffer, pointer, Math.max(size, 1)).fill(0);
      return pointer;
    },
    input(bytes) {
      const pointer = frame.alloc(bytes.byteLength);
      new Uint8Array(m.memory.buffer, pointer, bytes.byteLength).set(bytes);
      return pointer;
    },
    options(mode) {
      const pointer = frame.alloc(OPTIONS.size);
      write(pointer, OPTIONS, 'size', OPTIONS.size);
      write(pointer, OPTIONS, 'codec_mode', mode);
      return pointer;
    },
    result() {
      const pointer = frame.alloc(RESULT.size);
      write(pointer, RESULT, 'size', RESULT.size);
      return pointer;
    },
    // nuv_format_options as nuv_format_options_init makes them, with the
    // members given (undefined leaves the library's default).
    formatOptions(values) {
      const pointer = frame.alloc(OPTIONS_ROOM);
      m.nuv_format_options_init(pointer);
      for (const [name, value] of Object.entries(values)) {
        if (value !== undefined) write(pointer, FORMAT_OPTIONS, name, value);
      }
      return pointer;
    },
  };
  try {
    return body(frame, m);
  } finally {
    for (const pointer of owned) m.free(pointer);
  }
}

// Copies out a buffer the library returned through `pointerAt` (a void**)
// and releases it.
function taken(m, pointerAt, bytes) {
  const pointer = view().getUint32(pointerAt, true);
  if (!pointer) return new Uint8Array(0);
  const copy = new Uint8Array(m.memory.buffer, pointer, bytes).slice();
  m.nuv_free(pointer);
  return copy;
}

function nameOf(table, value) {
  return Object.keys(table).find((key) => table[key] === value) ?? String(value);
}

// A table's number for a name, or a number as it is: the library decides
// whether it knows it, so a format a newer library adds needs no change here.
function numberOf(table, value, what) {
  if (typeof value === 'number' && Number.isInteger(value)) return value;
  if (typeof value === 'string' && Object.hasOwn(table, value)) return table[value];
  throw argumentError(`${what} ${JSON.stringify(value)} is none of ${Object.keys(table).join(', ')}`);
}

/** A failure the library reported, with its values. */
export class NuvAudioError extends Error {
  constructor(message, status, reason = 0, detail = 0) {
    super(message);
    this.name = 'NuvAudioError';
    /** The nuv_status number, and its name ("invalid-format"). */
    this.status = status;
    this.code = STATUS[status] ?? String(status);
    /** Why the input's header was refused (nuv_reason), and its stable code. */
    this.reason = reason;
    this.reasonCode = reason ? text(api().nuv_reason_code(reason)) : '';
    this.detail = detail;
  }
}

function failure(m, result) {
  const status = read(result, RESULT, 'status');
  const reason = read(result, RESULT, 'reason');
  const detail = read(result, RESULT, 'detail');
  const parts = [text(m.nuv_strerror(status)).replace(/\.$/, '')];
  if (reason) parts.push(text(m.nuv_reason_text(reason)));
  if (detail) parts.push(text(m.nuv_detail_text(detail)));
  return new NuvAudioError(parts.join(': '), status, reason, detail);
}

function checked(m, status, result) {
  if (status !== 0) throw failure(m, result);
}

// A call that returns a status and no nuv_result (the streaming coders, the
// audioop forms).
function statusChecked(m, status, what) {
  if (status !== 0) {
    throw new NuvAudioError(`${what}: ${text(m.nuv_strerror(status)).replace(/\.$/, '')}`, status);
  }
}

function argumentError(message) {
  return new NuvAudioError(message, 6);
}

function checkMode(mode) {
  if (!Object.hasOwn(MODES, mode)) {
    throw argumentError(`codec mode ${mode} is none of ${Object.keys(MODES).join(', ')}`);
  }
  return Number(mode);
}

function checkChannels(channels) {
  if (channels !== 1 && channels !== 2) {
    throw argumentError(`channels must be 1 or 2, not ${channels}`);
  }
  return channels;
}

function field(result, bit, name) {
  return read(result, RESULT, 'fields') & bit ? read(result, RESULT, name) : null;
}

// ---- The calls

/** Whether the loaded module is the SIMD build (its search runs the vector kernel). */
export function simd() {
  return api().nuv_wasm_simd?.() === 1;
}

/** The library's version, as [major, minor, patch]. */
export function version() {
  const v = api().nuv_version();
  return [Math.floor(v / 10000), Math.floor(v / 100) % 100, v % 100];
}

/** Bits per code of a codec mode, or 0 for none. */
export function modeBits(mode) {
  return api().nuv_mode_bits(mode);
}

/** The codec mode of a code width (4 gives 0), or -1 for none. */
export function modeForBits(bits) {
  return api().nuv_mode_for_bits(bits);
}

/**
 * Converts a whole file held in memory: PCM WAV to a container in `mode`,
 * or a container to PCM WAV, as the input's first four bytes say.
 */
export function convert(data, { mode = 0 } = {}) {
  const bytes = asBytes(data, 'data');
  const codecMode = checkMode(mode);
  return call((frame, m) => {
    const input = frame.input(bytes);
    const out = frame.alloc(8);
    const result = frame.result();
    const status = m.nuv_convert_memory(input, bytes.byteLength, out, out + 4,
                                        frame.options(codecMode), result);
    checked(m, status, result);
    return taken(m, out, view().getUint32(out + 4, true));
  });
}

/**
 * Reads a header only. A refused header is no error here: `accepted` is
 * false and `reason`, `reasonCode` tell why. Fields the header did not
 * reach are null.
 */
export function info(data) {
  const bytes = asBytes(data, 'data');
  return call((frame, m) => {
    const result = frame.result();
    const status = m.nuv_probe_memory(frame.input(bytes), bytes.byteLength, result);
    if (status !== 0 && status !== 3) checked(m, status, result);
    const kind = KINDS[read(result, RESULT, 'kind')] ?? 'unknown';
    const channels = field(result, FIELD.channels, 'channels');
    const sampleRate = field(result, FIELD.sampleRate, 'sample_rate');
    const bits = field(result, FIELD.bits, 'bits_per_sample');
    const payloadBytes = field(result, FIELD.dataLength, 'data_length');
    const accepted = status === 0;
    const reason = read(result, RESULT, 'reason');
    return {
      kind,
      channels,
      sampleRate,
      bits,
      codecMode: kind === 'container' && accepted ? read(result, RESULT, 'codec_mode') : null,
      payloadBytes,
      duration: channels && sampleRate && bits && payloadBytes !== null
        ? Math.floor(Math.floor((payloadBytes * 8) / bits) / channels) / sampleRate : null,
      accepted,
      reason,
      reasonCode: reason ? text(m.nuv_reason_code(reason)) : '',
      formatTag: field(result, FIELD.formatTag, 'format_tag'),
      formatCode: field(result, FIELD.formatCode, 'format_code'),
    };
  });
}

function samplesIn(samples, channels) {
  if (!(samples instanceof Int16Array)) {
    throw new TypeError('samples must be an Int16Array of interleaved 16-bit values');
  }
  if (samples.length % channels !== 0) {
    throw argumentError(`${samples.length} values are no whole number of ${channels}-channel frames`);
  }
  return new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
}

/**
 * Encodes interleaved 16-bit samples: a whole container (header and
 * payload), or with `payloadOnly` the bare ADPCM payload.
 */
export function encode(samples, { sampleRate, channels = 1, mode = 0, payloadOnly = false } = {}) {
  checkChannels(channels);
  const codecMode = checkMode(mode);
  const rate = payloadOnly ? (sampleRate ?? 0) : sampleRate;
  if (!(Number.isInteger(rate) && rate >= 0 && rate <= 0xFFFFFFFF)) {
    throw argumentError(`sampleRate must be an integer from 0 to 4294967295, not ${sampleRate}`);
  }
  const bytes = samplesIn(samples, channels);
  return call((frame, m) => {
    const input = frame.input(bytes);
    const out = frame.alloc(8);
    const result = frame.result();
    const status = m.nuv_encode_samples(input, samples.length / channels, channels,
                                        rate,
                                        payloadOnly ? NUV_PAYLOAD_ONLY : 0,
                                        frame.options(codecMode), out, out + 4, result);
    checked(m, status, result);
    return taken(m, out, view().getUint32(out + 4, true));
  });
}

/**
 * Decodes a container, or with `payloadOnly` a bare payload of `mode` and
 * `channels`, to interleaved 16-bit samples.
 */
export function decode(data, { payloadOnly = false, channels = 1, mode = 0 } = {}) {
  const bytes = asBytes(data, 'data');
  if (payloadOnly) {
    checkChannels(channels);
    checkMode(mode);
  }
  return call((frame, m) => {
    const input = frame.input(bytes);
    const out = frame.alloc(8);
    const result = frame.result();
    const status = m.nuv_decode_samples(input, bytes.byteLength, payloadOnly ? channels : 0,
                                        payloadOnly ? NUV_PAYLOAD_ONLY : 0,
                                        frame.options(payloadOnly ? Number(mode) : 0),
                                        out, out + 4, result);
    checked(m, status, result);
    const decodedChannels = read(result, RESULT, 'channels');
    const frames = view().getUint32(out + 4, true);
    const raw = taken(m, out, frames * decodedChannels * 2);
    return {
      samples: new Int16Array(raw.buffer, raw.byteOffset, raw.byteLength / 2),
      sampleRate: read(result, RESULT, 'sample_rate'),
      channels: decodedChannels,
      mode: read(result, RESULT, 'codec_mode'),
    };
  });
}


// ---- The standard formats (nuv_format_encode, nuv_format_decode)

/** The formats of nuv_format (nuvaudio_api.h), by the names the tool uses. */
export const FORMATS = Object.freeze({
  auto: 0, 'pcm-wav': 1, 'ima-wav': 2, 'ulaw-wav': 3, 'alaw-wav': 4, ima: 5, 'ima-le': 6,
  ulaw: 7, alaw: 8, payload: 9, 'ms-wav': 10,
});
/** Which decoder IMA (and MS ADPCM) codes are chosen for (NUV_IMA_*, NUV_MS_*). */
export const ARITHMETICS = Object.freeze({
  product: 0, 'shift-add': 1, either: 2, floor: 3, truncate: 4,
});

function formatValues({ format, arithmetic, greedy, blockAlign, samplesPerBlock }) {
  return {
    format: numberOf(FORMATS, format, 'format'),
    arithmetic: arithmetic === undefined || arithmetic === null
      ? undefined : numberOf(ARITHMETICS, arithmetic, 'arithmetic'),
    encoder: greedy === undefined ? undefined : (greedy ? 1 : 0),
    block_align: blockAlign,
    samples_per_block: samplesPerBlock,
  };
}

function checkRate(rate) {
  if (!(Number.isInteger(rate) && rate >= 0 && rate <= 0xFFFFFFFF)) {
    throw argumentError(`sampleRate must be an integer from 0 to 4294967295, not ${rate}`);
  }
  return rate;
}

/**
 * Encodes interleaved 16-bit samples into a whole file (WAV forms) or raw
 * stream of a standard format (nuv_format_encode).
 */
export function formatEncode(samples, {
  format = 'ima-wav', channels = 1, sampleRate = 8000, arithmetic, greedy = false, blockAlign = 0,
  samplesPerBlock = 0,
} = {}) {
  checkChannels(channels);
  checkRate(sampleRate);
  const bytes = samplesIn(samples, channels);
  const values = formatValues({ format, arithmetic, greedy, blockAlign, samplesPerBlock });
  return call((frame, m) => {
    const input = frame.input(bytes);
    const out = frame.alloc(8);
    const result = frame.result();
    const status = m.nuv_format_encode(input, samples.length / channels, channels, sampleRate,
                                       frame.formatOptions(values), out, out + 4, result);
    checked(m, status, result);
    return taken(m, out, view().getUint32(out + 4, true));
  });
}

/**
 * Decodes a standard format (nuv_format_decode): `auto` takes any WAV form
 * by its tag; a raw stream takes `channels`. WAV fields are null for raw.
 */
export function formatDecode(data, { format = 'auto', channels = 1, arithmetic } = {}) {
  const bytes = asBytes(data, 'data');
  const values = formatValues({ format, arithmetic });
  return call((frame, m) => {
    const input = frame.input(bytes);
    const out = frame.alloc(8);
    const result = frame.result();
    const status = m.nuv_format_decode(input, bytes.byteLength, channels,
                                       frame.formatOptions(values), out, out + 4, result);
    checked(m, status, result);
    const isWav = read(result, RESULT, 'kind') === 1;
    const decodedChannels = isWav ? read(result, RESULT, 'channels') : channels;
    const frames = view().getUint32(out + 4, true);
    const raw = taken(m, out, frames * decodedChannels * 2);
    return {
      samples: new Int16Array(raw.buffer, raw.byteOffset, raw.byteLength / 2),
      channels: decodedChannels,
      frames,
      sampleRate: isWav ? read(result, RESULT, 'sample_rate') : null,
      formatTag: isWav ? read(result, RESULT, 'format_tag') : null,
      bits: isWav ? read(result, RESULT, 'bits_per_sample') : null,
    };
  });
}

// ---- The streaming coders (nuv_encoder_*, nuv_decoder_*)

/** Values per channel the encoder's search may see past a code (NUV_DECISION_DELAY_*). */
export const DECISION_DELAY_BEST = 128;
export const DECISION_DELAY_MAX = 16384;

// A coder not freed is destroyed when it is collected; free() is the way
// to give its memory back at once.
const coders = typeof FinalizationRegistry === 'undefined'
  ? null
  : new FinalizationRegistry(({ destroy, handle }) => api()[destroy](handle));

class Coder {
  constructor(side, {
    format = 'payload', mode = 0, channels = 1, sampleRate = 8000, decisionDelay, arithmetic, greedy,
    blockAlign, samplesPerBlock,
  }, delay) {
    const m = api();
    this.format = numberOf(FORMATS, format, 'format');
    const values = formatValues({ format, arithmetic, greedy, blockAlign, samplesPerBlock });
    this.mode = mode;
    this.channels = channels;
    this.sampleRate = checkRate(sampleRate);
    this.side = side;
    this.handle = call((frame) => {
      const at = frame.alloc(4);
      const options = frame.alloc(OPTIONS_ROOM);
      m.nuv_coder_options_init(options);
      if (delay !== undefined) {
        if (!(Number.isInteger(delay) && delay >= 0 && delay <= DECISION_DELAY_MAX)) {
          throw argumentError(`decisionDelay must be an integer from 0 to ${DECISION_DELAY_MAX}, not ${decisionDelay}`);
        }
        write(options, CODER_OPTIONS, 'decision_delay', delay);
      }
      for (const name of ['arithmetic', 'encoder', 'block_align', 'samples_per_block']) {
        if (values[name] !== undefined) write(options, CODER_OPTIONS, name, values[name]);
      }
      const status = m[`nuv_${side}_create`](at, this.format, mode, channels, this.sampleRate,
                                             options);
      statusChecked(m, status, `nuv_${side}_create refused format ${nameOf(FORMATS, this.format)}, `
                                + `mode ${mode}, ${channels} channel(s)`);
      return view().getUint32(at, true);
    });
    this.token = {};
    coders?.register(this, { destroy: `nuv_${side}_destroy`, handle: this.handle }, this.token);
  }

  live() {
    if (!this.handle) throw new Error(`nuvaudio: the ${this.side} is freed`);
    return this.handle;
  }

  /** Ends the stream: what is left becomes ready to read; pushes are refused afterwards. */
  finish() {
    const m = api();
    statusChecked(m, m[`nuv_${this.side}_finish`](this.live()), `nuv_${this.side}_finish`);
  }

  // Every ready unit (byte or value), moved out in one read.
  drain(unit) {
    const m = api();
    return call((frame) => {
      const size = frame.alloc(4);
      const readFn = m[`nuv_${this.side}_read`];
      statusChecked(m, readFn(this.live(), 0, 0, size), `nuv_${this.side}_read`);
      const ready = view().getUint32(size, true);
      if (!ready) return new Uint8Array(0);
      const buffer = frame.alloc(ready * unit);
      statusChecked(m, readFn(this.handle, buffer, ready, size), `nuv_${this.side}_read`);
      return new Uint8Array(m.memory.buffer, buffer, view().getUint32(size, true) * unit).slice();
    });
  }

  /** Gives the coder's memory back; the coder is unusable afterwards. Freeing twice is harmless. */
  free() {
    if (!this.handle) return;
    coders?.unregister(this.token);
    api()[`nuv_${this.side}_destroy`](this.handle);
    this.handle = 0;
  }
}

/**
 * A streaming encoder (nuv_encoder_create): interleaved 16-bit values in,
 * in any amounts, bytes of `format` out. How the input is cut never changes
 * the bytes. `decisionDelay` 0 gives the bytes of encode() with
 * payloadOnly; the default, DECISION_DELAY_BEST, as the tool and the Python
 * package.
 */
export class Encoder extends Coder {
  constructor(options = {}) {
    // The standard formats default to the delay of formatEncode() (their
    // blocks restart the decoder, so a delay buys little there).
    const payload = numberOf(FORMATS, options.format ?? 'payload', 'format') === FORMATS.payload;
    const delay = options.decisionDelay ?? (payload ? DECISION_DELAY_BEST : 0);
    super('encoder', options, delay);
    this.decisionDelay = delay;
  }

  /**
   * A WAV form's header (nuv_encoder_header): before finish() the one the
   * stream began with, afterwards the final one, which an output that can
   * seek writes over the first bytes (plus one zero byte after odd data) to
   * hold formatEncode()'s file. Empty for the raw forms.
   */
  header() {
    const handle = this.live();
    if (![1, 2, 3, 4, 10].includes(this.format)) return new Uint8Array(0);
    return call((frame, m) => {
      const size = frame.alloc(4);
      statusChecked(m, m.nuv_encoder_header(handle, 0, 0, size), 'nuv_encoder_header');
      const bytes = view().getUint32(size, true);
      if (!bytes) return new Uint8Array(0);
      const buffer = frame.alloc(bytes);
      statusChecked(m, m.nuv_encoder_header(handle, buffer, bytes, size), 'nuv_encoder_header');
      return new Uint8Array(m.memory.buffer, buffer, view().getUint32(size, true)).slice();
    });
  }

  /** Encodes more values (an Int16Array; not necessarily whole frames). */
  push(samples) {
    if (!(samples instanceof Int16Array)) {
      throw new TypeError('samples must be an Int16Array of interleaved 16-bit values');
    }
    const handle = this.live();
    call((frame, m) => {
      const input = frame.input(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
      statusChecked(m, m.nuv_encoder_push(handle, input, samples.length), 'nuv_encoder_push');
    });
  }

  /** The bytes ready so far (after finish(), the rest of the stream). */
  read() {
    return this.drain(1);
  }
}

/**
 * A streaming decoder (nuv_decoder_create): bytes of `format` in, in any
 * amounts, interleaved 16-bit values out.
 */
export class Decoder extends Coder {
  constructor(options = {}) {
    super('decoder', options, undefined);
  }

  /** Decodes more bytes; a code cut by their end waits for the next push. */
  push(data) {
    const bytes = asBytes(data, 'data');
    const handle = this.live();
    call((frame, m) => {
      statusChecked(m, m.nuv_decoder_push(handle, frame.input(bytes), bytes.byteLength),
                    'nuv_decoder_push');
    });
  }

  /** The values ready so far, interleaved. */
  read() {
    const raw = this.drain(2);
    return new Int16Array(raw.buffer, raw.byteOffset, raw.byteLength / 2);
  }
}

// ---- CPython 3.11 audioop's forms (nuv_audioop_*)

function checkWidth(width) {
  if (![1, 2, 3, 4].includes(width)) throw argumentError(`width must be 1, 2, 3 or 4, not ${width}`);
  return width;
}

// Runs an audioop call on `fragment` with an output of `size(n)` bytes for
// n bytes in, and a state [predictor, step index] (null: audioop's None)
// where `state` is not undefined; gives the output, and the state after.
function audioopCall(name, fragment, width, size, state, args) {
  const bytes = asBytes(fragment, 'fragment');
  checkWidth(width);
  return call((frame, m) => {
    const input = frame.input(bytes);
    const outSize = size(bytes.byteLength);
    const output = frame.alloc(outSize);
    let at = 0;
    if (state !== undefined) {
      at = frame.alloc(8);
      const [predictor, index] = state ?? [0, 0];
      view().setInt32(at, predictor, true);
      view().setInt32(at + 4, index, true);
    }
    statusChecked(m, m[name](...args(input, bytes.byteLength, at, output)), name);
    const out = new Uint8Array(m.memory.buffer, output, outSize).slice();
    return state === undefined ? out : [out, [view().getInt32(at, true), view().getInt32(at + 4, true)]];
  });
}

/**
 * CPython 3.11 audioop's ADPCM and G.711 calls, byte for byte: fragments
 * are bytes of signed `width`-byte samples (little-endian, as WebAssembly
 * is); a state is [predictor, step index], null for audioop's None.
 */
export const audioop = Object.freeze({
  /** [ADPCM bytes, state]; `search` chooses the codes by the search under audioop's decoder. */
  lin2adpcm(fragment, width, state = null, search = false) {
    return audioopCall('nuv_audioop_lin2adpcm', fragment, width, (n) => Math.floor(n / width / 2),
      state, (input, n, at, output) => [input, n, width, at, search ? 1 : 0, output]);
  },
  /** [samples of `width` bytes, state]. */
  adpcm2lin(fragment, width, state = null) {
    return audioopCall('nuv_audioop_adpcm2lin', fragment, width, (n) => 2 * n * width, state,
      (input, n, at, output) => [input, n, width, at, output]);
  },
  lin2ulaw(fragment, width) {
    return audioopCall('nuv_audioop_lin2g711', fragment, width, (n) => Math.floor(n / width),
      undefined, (input, n, at, output) => [0, input, n, width, output]);
  },
  lin2alaw(fragment, width) {
    return audioopCall('nuv_audioop_lin2g711', fragment, width, (n) => Math.floor(n / width),
      undefined, (input, n, at, output) => [1, input, n, width, output]);
  },
  ulaw2lin(fragment, width) {
    return audioopCall('nuv_audioop_g7112lin', fragment, width, (n) => n * width, undefined,
      (input, n, at, output) => [0, input, n, width, output]);
  },
  alaw2lin(fragment, width) {
    return audioopCall('nuv_audioop_g7112lin', fragment, width, (n) => n * width, undefined,
      (input, n, at, output) => [1, input, n, width, output]);
  },
});

export default init;
