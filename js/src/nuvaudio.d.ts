// Types of the nuvaudio ES module (nuvaudio.js); docs/javascript.md has the
// whole description.

/** A codec mode: 0 (4-bit IMA), 1, 2, 3, 4 (5 to 8 bits), 5 (4 bits), 13 (2 bits). */
export type Mode = 0 | 1 | 2 | 3 | 4 | 5 | 13;

/** Bytes in: a Uint8Array, an ArrayBuffer or any typed array's bytes. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** Codec modes and the bits per code each one writes. */
export const MODES: Readonly<Record<Mode, number>>;

/**
 * Loads the WebAssembly module; every other call needs it done. Without an
 * argument it loads nuvaudio.wasm beside nuvaudio.js (by fetch in a browser,
 * from the file in Node); `source` may be another URL, a Response, the
 * module's bytes or a compiled WebAssembly.Module.
 */
export function init(source?: URL | string | Response | BufferSource | WebAssembly.Module): Promise<void>;
export default init;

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
