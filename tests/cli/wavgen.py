"""Builds WAV and ADPCM container files byte by byte, good and broken, for
driving nuvaudio as a user would."""

import math
import random
import struct


def pcm_samples(frames, channels, rate, seed=1, amplitude=0.6):
    """Interleaved signed 16-bit samples: a different tone per channel plus
    a little noise, so every file holds real, distinct audio."""
    rng = random.Random(seed)
    out = []
    for n in range(frames):
        for ch in range(channels):
            freq = 220.0 * (1 + ch) + 37 * (seed % 11)
            value = amplitude * math.sin(2 * math.pi * freq * n / max(rate, 1))
            value += rng.uniform(-0.02, 0.02)
            out.append(max(-32768, min(32767, int(value * 32767))))
    return out


def pack_payload(samples, bits):
    """PCM payload bytes at 16, 8 (unsigned) or 4 bits (high nibble first)."""
    if bits == 16:
        return struct.pack("<%dh" % len(samples), *samples)
    if bits == 8:
        return bytes((s >> 8) + 128 for s in samples)
    if bits == 4:
        nibbles = [(s >> 12) + 8 for s in samples]
        if len(nibbles) % 2:
            nibbles.append(8)
        return bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
    raise ValueError(bits)


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body


def fmt_body(channels, rate, bits, format_tag=1, extra=b""):
    block = channels * max(bits, 8) // 8
    return struct.pack("<HHIIHH", format_tag, channels, rate, rate * block, block, bits) + extra


def wav_bytes(channels=1, rate=8000, bits=16, frames=800, seed=1, payload=None,
              format_tag=1, fmt_extra=b"", before_data=(), riff=True, data_size=None):
    """A WAV file. `before_data` holds extra chunks (already framed) placed
    between "fmt " and "data"; `data_size` overrides the declared size."""
    if payload is None:
        payload = pack_payload(pcm_samples(frames, channels, rate, seed), bits)
    body = chunk(b"fmt ", fmt_body(channels, rate, bits, format_tag, fmt_extra))
    body += b"".join(before_data)
    size = len(payload) if data_size is None else data_size
    body += b"data" + struct.pack("<I", size) + payload
    if riff:
        return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body
    return b"WAVE" + body


def container_bytes(payload=b"\x00" * 100, channels=1, rate=8000, format_code=0x8001,
                    bit_width=4, data_length=None):
    length = len(payload) if data_length is None else data_length
    return (b"Audi" + struct.pack(">HBBHHI", format_code, channels, bit_width, rate & 0xFFFF, 0,
                                  length) + payload)


def read_wav_samples(data):
    """(channels, rate, bits, interleaved 16-bit samples) of a 44-byte-header
    16-bit WAV such as the converter writes."""
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:16]
    channels, rate = struct.unpack_from("<HI", data, 22)
    bits = struct.unpack_from("<H", data, 34)[0]
    size = struct.unpack_from("<I", data, 40)[0]
    payload = data[44:44 + size]
    return channels, rate, bits, list(struct.unpack("<%dh" % (len(payload) // 2), payload))


# The tail of every KSDATAFORMAT_SUBTYPE GUID; the first two bytes are the format tag.
_SUBTYPE_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


def extensible_wav_bytes(sub_format=1, channels=2, rate=48000, bits=16, payload=b"\x00" * 64):
    """A WAVE_FORMAT_EXTENSIBLE file (fmt of 40 bytes) whose sub-format GUID
    begins with `sub_format` (1 PCM, 3 float)."""
    extra = struct.pack("<HHI", 22, bits, 3 if channels == 2 else 4) + struct.pack("<H", sub_format)
    return wav_bytes(channels, rate, bits, payload=payload, format_tag=0xFFFE,
                     fmt_extra=extra + _SUBTYPE_TAIL)
