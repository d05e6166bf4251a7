// Types of the nuvaudio ES module (nuvaudio.js); docs/javascript.md has the
// whole description.

/** A codec mode: 0 (4-bit IMA), 1, 2, 3, 4 (5 to 8 bits), 5 (4 bits), 13 (2 bits). */
export type Mode = 0 | 1 | 2 | 3 | 4 | 5 | 13;

/** Bytes in: a Uint8Array, an ArrayBuffer or any typed array's bytes. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** Codec modes and the bits per code each one writes. */
export const MODES: Readonly<Record<Mode, number>>;

/** One build of the module: a URL, a Response, its bytes or a compiled module. */
export type ModuleSource = URL | string | Response | BufferSource | WebAssembly.Module;

/**
 * Loads the WebAssembly module; every other call needs it done. Without an
 * argument it loads nuvaudio-simd.wasm beside nuvaudio.js where the engine
 * runs WebAssembly SIMD, else nuvaudio.wasm (by fetch in a browser, from the
 * file in Node); `source` may be one build, or both, of which the one the
 * engine runs is loaded.
 */
export function init(source?: ModuleSource | { simd?: ModuleSource; plain: ModuleSource }): Promise<void>;
export default init;

/** Whether this engine runs WebAssembly SIMD (nuvaudio-simd.wasm needs it). */
export function simdSupported(): boolean;
/** Whether the loaded module is the SIMD build. */
export function simd(): boolean;

/** The library's version, as [major, minor, patch]. */
export function version(): [number, number, number];

/** Bits per code of a codec mode, or 0 for none. */
export function modeBits(mode: number): number;
/** The codec mode of a code width (4 gives 0), or -1 for none. */
export function modeForBits(bits: number): number;

export interface ConvertOptions {
  /** The codec mode a WAV input is encoded in (default 0); a container's own mode decodes it. */
  mode?: Mode;
}

/** Converts a whole file: PCM WAV to a container, or a container to PCM WAV, by its first four bytes. */
export function convert(data: Bytes, options?: ConvertOptions): Uint8Array;

export interface Info {
  kind: 'wav' | 'container' | 'unknown';
  channels: number | null;
  sampleRate: number | null;
  /** WAV bits per sample, or the container's code width. */
  bits: number | null;
  /** The container's mode; null for WAV. */
  codecMode: number | null;
  /** The payload length the header states. */
  payloadBytes: number | null;
  /** Seconds, from payloadBytes. */
  duration: number | null;
  /** Whether a conversion would accept the input. */
  accepted: boolean;
  /** Why not (nuv_reason), 0 when accepted; reasonCode is its stable text ("fmt-bits"). */
  reason: number;
  reasonCode: string;
  formatTag: number | null;
  formatCode: number | null;
}

/** Reads a header only; a refused header is no error (see Info.accepted). */
export function info(data: Bytes): Info;

export interface EncodeOptions {
  /** Hz; stored in the container's header (not needed with payloadOnly). */
  sampleRate?: number;
  /** 1 or 2, interleaved (default 1). */
  channels?: 1 | 2;
  mode?: Mode;
  /** The bare ADPCM payload, no header. */
  payloadOnly?: boolean;
}

/** Encodes interleaved 16-bit samples to a container (or its bare payload). */
export function encode(samples: Int16Array, options?: EncodeOptions): Uint8Array;

export interface DecodeOptions {
  /** Input is a bare payload of `mode` and `channels`. */
  payloadOnly?: boolean;
  channels?: 1 | 2;
  mode?: Mode;
}

export interface Decoded {
  /** Interleaved 16-bit values. */
  samples: Int16Array;
  sampleRate: number;
  channels: number;
  mode: number;
}

/** Decodes a container (or a bare payload) to interleaved 16-bit samples. */
export function decode(data: Bytes, options?: DecodeOptions): Decoded;

/** A failure the library reported. */
export class NuvAudioError extends Error {
  /** nuv_status: 1 open-input ... 6 invalid-argument, 7 cancelled. */
  readonly status: number;
  /** The status's name: "invalid-format", "invalid-argument", ... */
  readonly code: string;
  /** Why the header was refused (nuv_reason), 0 for none. */
  readonly reason: number;
  /** The reason's stable text code ("fmt-bits"), "" for none. */
  readonly reasonCode: string;
  /** nuv_detail, 0 for none. */
  readonly detail: number;
}

/** A standard format's name (nuv_format); its number may be given as well. */
export type FormatName =
  | 'auto' | 'pcm-wav' | 'ima-wav' | 'ulaw-wav' | 'alaw-wav' | 'ima' | 'ima-le' | 'ulaw' | 'alaw'
  | 'payload' | 'ms-wav';
export type Format = FormatName | number;
export const FORMATS: Readonly<Record<FormatName, number>>;

/** Which decoder's arithmetic IMA (or MS ADPCM) codes are chosen for. */
export type Arithmetic = 'product' | 'shift-add' | 'either' | 'floor' | 'truncate';
export const ARITHMETICS: Readonly<Record<Arithmetic, number>>;

export interface FormatEncodeOptions {
  /** Default 'ima-wav'; 'auto' and 'payload' are refused. */
  format?: Format;
  channels?: 1 | 2;
  /** Hz, stated in WAV headers (default 8000). */
  sampleRate?: number;
  /** Default: the format's own (shift-add for IMA WAV, product for raw IMA, floor for MS). */
  arithmetic?: Arithmetic | null;
  /** IMA: the reference encoder's codes instead of the search. */
  greedy?: boolean;
  /** IMA and MS WAV: bytes per block; 0 from samplesPerBlock or the default. */
  blockAlign?: number;
  samplesPerBlock?: number;
}

/** Encodes interleaved 16-bit samples into a standard format's file or stream. */
export function formatEncode(samples: Int16Array, options?: FormatEncodeOptions): Uint8Array;

export interface FormatDecodeOptions {
  /** Default 'auto': any WAV form by its tag. */
  format?: Format;
  /** Raw streams' channels (default 1); a WAV states its own. */
  channels?: 1 | 2;
  arithmetic?: Arithmetic | null;
}

export interface FormatDecoded {
  samples: Int16Array;
  channels: number;
  frames: number;
  /** A WAV's fields; null for raw streams. */
  sampleRate: number | null;
  formatTag: number | null;
  bits: number | null;
}

/** Decodes a standard format's file or stream to interleaved 16-bit samples. */
export function formatDecode(data: Bytes, options?: FormatDecodeOptions): FormatDecoded;

/** NUV_DECISION_DELAY_BEST (128) and NUV_DECISION_DELAY_MAX (16384). */
export const DECISION_DELAY_BEST: number;
export const DECISION_DELAY_MAX: number;

export interface CoderOptions {
  /** Default 'payload', the container's bare ADPCM payload in `mode`. */
  format?: Format;
  mode?: number;
  channels?: 1 | 2;
  sampleRate?: number;
  /** Standard formats: which decoder's arithmetic, as for formatEncode(). */
  arithmetic?: Arithmetic | null;
}

export interface EncoderOptions extends CoderOptions {
  /**
   * Values per channel the search may see past a code: 0 gives encode()'s
   * payload bytes (and formatEncode()'s for the standard formats); default
   * 128 for the payload, 0 for the standard formats.
   */
  decisionDelay?: number;
  /** Standard formats, as for formatEncode(). */
  greedy?: boolean;
  blockAlign?: number;
  samplesPerBlock?: number;
}

/** A streaming encoder: push samples in any amounts, read bytes; free() when done. */
export class Encoder {
  constructor(options?: EncoderOptions);
  readonly format: number;
  readonly mode: number;
  readonly channels: number;
  readonly sampleRate: number;
  readonly decisionDelay: number;
  /** Encodes more interleaved values (not necessarily whole frames). */
  push(samples: Int16Array): void;
  /** Ends the stream; pushes are refused afterwards. */
  finish(): void;
  /** The bytes ready so far. */
  read(): Uint8Array;
  /**
   * A WAV form's header: before finish() the one the stream began with
   * (sizes 0xFFFFFFFF), afterwards the final one to write over the first
   * bytes of a seekable output (plus one zero byte after odd data). Empty
   * for the raw forms and the payload.
   */
  header(): Uint8Array;
  /** Gives the encoder's memory back; harmless twice. */
  free(): void;
}

/** A streaming decoder: push bytes in any amounts, read samples; free() when done. */
export class Decoder {
  constructor(options?: CoderOptions);
  readonly format: number;
  readonly mode: number;
  readonly channels: number;
  readonly sampleRate: number;
  push(data: Bytes): void;
  finish(): void;
  /** The interleaved values ready so far. */
  read(): Int16Array;
  free(): void;
}

/** audioop's state: [predictor, step index]; null for None. */
export type AudioopState = [number, number] | null;
export type Width = 1 | 2 | 3 | 4;

/** CPython 3.11 audioop's ADPCM and G.711 calls, byte for byte (little-endian fragments). */
export const audioop: {
  lin2adpcm(fragment: Bytes, width: Width, state?: AudioopState, search?: boolean): [Uint8Array, [number, number]];
  adpcm2lin(fragment: Bytes, width: Width, state?: AudioopState): [Uint8Array, [number, number]];
  lin2ulaw(fragment: Bytes, width: Width): Uint8Array;
  ulaw2lin(fragment: Bytes, width: Width): Uint8Array;
  lin2alaw(fragment: Bytes, width: Width): Uint8Array;
  alaw2lin(fragment: Bytes, width: Width): Uint8Array;
};
