// WAV files for the JavaScript tests and the bench: written from samples,
// and read back to their samples. Browsers load this file too.

// `frames` frames of a deterministic test signal: two moving tones under an
// envelope, with noise, in the 16-bit range; interleaved, the channels
// differ.
export function signal(frames, channels, rate, seed) {
  const out = new Int16Array(frames * channels);
  let state = (seed * 2654435761) >>> 0;
  for (let n = 0; n < frames; n += 1) {
    const t = n / rate;
    const envelope = 0.55 + 0.45 * Math.sin(2 * Math.PI * 3.1 * t);
    for (let c = 0; c < channels; c += 1) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      const noise = (state / 2 ** 32 - 0.5) * 0.08;
      const tone = 0.5 * Math.sin(2 * Math.PI * (220 + 40 * c + 300 * t) * t) +
                   0.25 * Math.sin(2 * Math.PI * (1375 + 90 * c) * t);
      out[n * channels + c] = Math.max(-32768, Math.min(32767, Math.round(32767 * envelope * (tone + noise))));
    }
  }
  return out;
}

// A PCM WAV file of 16-bit samples, written as `bits` (8 or 16) wide; any
// other width gets a header only, over `samples` taken as raw bytes.
export function wav(channels, rate, bits, samples) {
  let payload;
  if (bits === 16) {
    payload = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  } else if (bits === 8) {
    payload = Uint8Array.from(samples, (v) => (v >> 8) + 128);
  } else {
    payload = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  }
  const out = new Uint8Array(44 + payload.length + (payload.length & 1));
  const view = new DataView(out.buffer);
  const tag = (at, text) => [...text].forEach((ch, i) => { out[at + i] = ch.charCodeAt(0); });
  const block = channels * (bits / 8);
  tag(0, 'RIFF'); view.setUint32(4, out.length - 8, true); tag(8, 'WAVE');
  tag(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true);
  view.setUint16(22, channels, true); view.setUint32(24, rate, true);
  view.setUint32(28, rate * block, true); view.setUint16(32, block, true); view.setUint16(34, bits, true);
  tag(36, 'data'); view.setUint32(40, payload.length, true);
  out.set(payload, 44);
  return out;
}

// The format and samples of a PCM WAV: `raw` is the data chunk's bytes,
// `samples` its values widened to 16 bits as the converter widens them.
export function pcmOf(bytes) {
  // A plain Uint8Array (a Node Buffer's slice() would share memory).
  const data = ArrayBuffer.isView(bytes)
    ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  let at = 12;
  let format = null;
  while (at + 8 <= data.length) {
    const id = String.fromCharCode(...data.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') {
      format = { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
                 bits: view.getUint16(at + 22, true) };
    } else if (id === 'data') {
      const raw = data.subarray(at + 8, at + 8 + Math.min(size, data.length - at - 8));
      const samples = format.bits === 8
        ? Int16Array.from(raw, (v) => (v - 128) << 8)
        : new Int16Array(raw.slice(0, raw.length & ~1).buffer);
      return { ...format, raw: globalThis.Buffer ? Buffer.from(raw) : raw, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}
