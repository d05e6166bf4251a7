// NuvAudio in WebAssembly: conversions between PCM WAV and the NuvAudio
// ADPCM container, header probes, and ADPCM coding of 16-bit samples in
// every codec mode, on the library's C API (nuvaudio_api.h) compiled with
// its codec pair into nuvaudio.wasm. The same module runs in Node.js and in
// browsers; docs/javascript.md documents it.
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
  return new URL('./nuvaudio.wasm', import.meta.url);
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
 * argument it loads nuvaudio.wasm beside this file; `source` may be another
 * URL, the module's bytes or a compiled WebAssembly.Module. Loading again
 * returns the same module.
 */
export function init(source) {
  if (wasm) return Promise.resolve();
  if (!loading) {
    loading = (async () => {
      const code = await bytesOf(source ?? defaultSource());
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

export default init;
