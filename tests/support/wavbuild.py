"""Builds WAV and ADPCM container bytes, good and broken: the one Python
builder of the test suites, the benchmarks and the scripts. Its fields agree
with the C++ builders of tests/builders/file_builders.cpp.

Every function is pure and returns bytes. Chunks are framed exactly as
asked: nothing is padded or fixed up, so a test can build a file that breaks
any rule on purpose.
"""

import struct

PCM = 1
FLOAT = 3
EXTENSIBLE = 0xFFFE

# The tail of every KSDATAFORMAT_SUBTYPE GUID; the first two bytes are the
# format tag.
_SUBTYPE_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


def block_align(channels, bits):
    """Bytes of one frame: channels * bits / 8, rounded up (a 4-bit mono
    frame takes one byte)."""
    return (channels * bits + 7) // 8


def byte_rate(channels, rate, bits):
    """Bytes of one second of payload: rate * channels * bits / 8."""
    return rate * channels * bits // 8


def chunk(tag, body, size=None):
    """A chunk: tag, little-endian size (the body's unless `size` is given)
    and body, with no pad byte."""
    return tag + struct.pack("<I", len(body) if size is None else size) + body


def fmt_body(channels, rate, bits, format_tag=PCM, extra=b""):
    """The body of a "fmt " chunk; `extra` follows the 16 bytes."""
    return struct.pack("<HHIIHH", format_tag, channels, rate & 0xFFFFFFFF,
                       byte_rate(channels, rate, bits) & 0xFFFFFFFF,
                       block_align(channels, bits) & 0xFFFF, bits) + extra


def pcm_bytes(samples, bits):
    """PCM payload of interleaved signed 16-bit samples at 16 bits, 8 bits
    (unsigned) or 4 bits (unsigned, two a byte, the first in the high nibble;
    an odd count ends on a silent nibble)."""
    if bits == 16:
        return struct.pack("<%dh" % len(samples), *samples)
    if bits == 8:
        return bytes((s >> 8) + 128 for s in samples)
    if bits == 4:
        nibbles = [(s >> 12) + 8 for s in samples]
        if len(nibbles) % 2:
            nibbles.append(8)
        return bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
    raise ValueError("no PCM packing for %d bits" % bits)


def to_pcm16(values):
    """Values in [-1, 1] as signed 16-bit samples, clipped."""
    return [max(-32768, min(32767, int(round(v * 32767)))) for v in values]


def wav(channels, rate, bits, payload, format_tag=PCM, fmt_extra=b"", before_fmt=b"",
        before_data=b"", after_data=b"", riff=True, data_size=None, riff_size=None):
    """A WAV file: [RIFF size] WAVE, `before_fmt`, "fmt ", `before_data`,
    "data", `after_data`. The extra parts are framed chunks (see chunk());
    `data_size` and `riff_size` override the sizes declared."""
    chunks = (before_fmt + chunk(b"fmt ", fmt_body(channels, rate, bits, format_tag, fmt_extra))
              + before_data + chunk(b"data", payload, data_size) + after_data)
    if not riff:
        return b"WAVE" + chunks
    return b"RIFF" + struct.pack("<I", 4 + len(chunks) if riff_size is None else riff_size) \
        + b"WAVE" + chunks


def wav_header(channels, rate, bits, data_length):
    """The 44 bytes before the payload of a plain WAV of `data_length`
    payload bytes: for writing a large file in pieces."""
    return wav(channels, rate, bits, b"", data_size=data_length,
               riff_size=(36 + data_length) & 0xFFFFFFFF)


def extensible_wav(sub_format=PCM, channels=2, rate=48000, bits=16, payload=b"\x00" * 64,
                   valid_bits=None, channel_mask=None):
    """A WAVE_FORMAT_EXTENSIBLE file (fmt of 40 bytes) whose sub-format GUID
    begins with `sub_format` (1 PCM, 3 float)."""
    if channel_mask is None:
        channel_mask = 3 if channels == 2 else 4
    extra = struct.pack("<HHIH", 22, bits if valid_bits is None else valid_bits, channel_mask,
                        sub_format) + _SUBTYPE_TAIL
    return wav(channels, rate, bits, payload, format_tag=EXTENSIBLE, fmt_extra=extra)


def container_header(format_code, channels, bit_width, rate, data_length):
    """The 16-byte header of an "Audi" container (big-endian fields)."""
    return b"Audi" + struct.pack(">HBBHHI", format_code, channels, bit_width, rate & 0xFFFF, 0,
                                 data_length & 0xFFFFFFFF)


def container(payload, format_code=0x8001, channels=1, bit_width=4, rate=8000,
              data_length=None):
    """An "Audi" container; `data_length` overrides the length declared."""
    length = len(payload) if data_length is None else data_length
    return container_header(format_code, channels, bit_width, rate, length) + payload


def read_pcm16(data):
    """(channels, rate, bits, interleaved samples) of a 44-byte-header 16-bit
    WAV such as the converter writes."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE" or data[36:40] != b"data":
        raise ValueError("not a 44-byte-header WAV: %r" % data[:16])
    channels, rate = struct.unpack_from("<HI", data, 22)
    bits = struct.unpack_from("<H", data, 34)[0]
    size = struct.unpack_from("<I", data, 40)[0]
    payload = data[44:44 + size]
    return channels, rate, bits, list(struct.unpack("<%dh" % (len(payload) // 2), payload))
