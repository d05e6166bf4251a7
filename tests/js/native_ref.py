"""The native library's answers for the npm package's tests (test_node.mjs):
reads a JSON list of calls on stdin, makes each call on libnuvaudio (the
file NUVAUDIO_LIBRARY names) through ctypes, and writes a JSON list of what
each gave. Bytes travel in base64. The calls are the C API's own, argument
for argument, so the module's answers can be held to them byte for byte.

Calls ("op"):
  format_encode  samples, channels, rate, options{format, arithmetic,
                 encoder, block_align, samples_per_block} -> status, reason, bytes
  format_decode  data, channels, options -> status, reason, samples, channels,
                 sample_rate, format_tag, bits
  stream_encode  format, mode, channels, rate, delay, samples, pieces
                 -> status (of create), bytes
  stream_decode  format, mode, channels, rate, data, pieces -> status, samples
  audioop        name, fragment, width, [law], [state], [search]
                 -> status, bytes, state
"""

import base64
import ctypes
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
from nuvaudio import _audioop_native, _native  # noqa: E402

P = ctypes.c_void_p
SIZE = ctypes.c_size_t


# Both option structs are filled by the library's init call, which writes
# its own sizeof: the room after the members takes what a newer header adds.
class CoderOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("decision_delay", ctypes.c_uint32),
                ("room", ctypes.c_uint8 * 248)]


class FormatOptions(ctypes.Structure):
    _fields_ = _audioop_native.FormatOptions._fields_ + [("room", ctypes.c_uint8 * 232)]


def b64(data):
    return base64.b64encode(bytes(data)).decode("ascii")


def unb64(text):
    return base64.b64decode(text)


def lib():
    library = _audioop_native.lib()
    for side in ("encoder", "decoder"):
        create = getattr(library, "nuv_%s_create" % side)
        create.restype = ctypes.c_int
        create.argtypes = [ctypes.POINTER(P), ctypes.c_int, ctypes.c_int, ctypes.c_uint32,
                           ctypes.c_uint32, P]
        for name, args in (("push", [P, P, SIZE]), ("finish", [P]),
                           ("read", [P, P, SIZE, ctypes.POINTER(SIZE)])):
            fn = getattr(library, "nuv_%s_%s" % (side, name))
            fn.restype = ctypes.c_int
            fn.argtypes = args
        getattr(library, "nuv_%s_destroy" % side).argtypes = [P]
    library.nuv_coder_options_init.argtypes = [ctypes.POINTER(CoderOptions)]
    library.nuv_free.argtypes = [P]
    return library


def format_options(library, values):
    options = FormatOptions()
    library.nuv_format_options_init(ctypes.cast(ctypes.byref(options),
                                                ctypes.POINTER(_audioop_native.FormatOptions)))
    for name, value in values.items():
        setattr(options, name, value)
    return options


def result_struct():
    result = _native.Result()
    result.size = ctypes.sizeof(result)
    return result


def format_encode(library, call):
    samples = unb64(call["samples"])
    options = format_options(library, call["options"])
    out, size, result = P(), SIZE(), result_struct()
    fo = ctypes.cast(ctypes.byref(options), ctypes.POINTER(_audioop_native.FormatOptions))
    status = library.nuv_format_encode(samples, len(samples) // 2 // call["channels"],
                                       call["channels"], call["rate"], fo,
                                       ctypes.byref(out), ctypes.byref(size), ctypes.byref(result))
    data = ctypes.string_at(out, size.value) if status == 0 else b""
    library.nuv_free(out)
    return {"status": status, "reason": result.reason, "bytes": b64(data)}


def format_decode(library, call):
    data = unb64(call["data"])
    options = format_options(library, call["options"])
    out, frames, result = ctypes.POINTER(ctypes.c_int16)(), SIZE(), result_struct()
    fo = ctypes.cast(ctypes.byref(options), ctypes.POINTER(_audioop_native.FormatOptions))
    status = library.nuv_format_decode(data, len(data), call["channels"], fo,
                                       ctypes.byref(out), ctypes.byref(frames),
                                       ctypes.byref(result))
    channels = result.channels if result.kind == 1 else call["channels"]
    samples = ctypes.string_at(out, frames.value * channels * 2) if status == 0 else b""
    library.nuv_free(ctypes.cast(out, P))
    return {"status": status, "reason": result.reason, "samples": b64(samples),
            "channels": channels, "sample_rate": result.sample_rate,
            "format_tag": result.format_tag, "bits": result.bits_per_sample}


def stream(library, call, side, data, unit_in, unit_out):
    options = CoderOptions()
    library.nuv_coder_options_init(ctypes.byref(options))
    options.decision_delay = call.get("delay", 0)
    handle = P()
    status = getattr(library, "nuv_%s_create" % side)(
        ctypes.byref(handle), call["format"], call["mode"], call["channels"], call["rate"],
        ctypes.byref(options))
    if status:
        return {"status": status}
    out = bytearray()

    def drain():
        ready = SIZE()
        getattr(library, "nuv_%s_read" % side)(handle, None, 0, ctypes.byref(ready))
        buffer = ctypes.create_string_buffer(max(ready.value * unit_out, 1))
        getattr(library, "nuv_%s_read" % side)(handle, buffer, ready.value, ctypes.byref(ready))
        out.extend(buffer.raw[:ready.value * unit_out])

    at = 0
    for piece in call["pieces"]:
        chunk = data[at * unit_in:(at + piece) * unit_in]
        at += piece
        status = getattr(library, "nuv_%s_push" % side)(handle, chunk, piece)
        if status:
            break
        drain()
    if not status:
        status = getattr(library, "nuv_%s_finish" % side)(handle)
        drain()
    getattr(library, "nuv_%s_destroy" % side)(handle)
    return {"status": status, "bytes" if side == "encoder" else "samples": b64(out)}


def audioop(library, call):
    fragment = unb64(call["fragment"])
    width, name = call["width"], call["name"]
    n = len(fragment)
    size = {"lin2adpcm": n // width // 2, "adpcm2lin": 2 * n * width,
            "lin2g711": n // max(width, 1), "g7112lin": n * width}[name]
    output = ctypes.create_string_buffer(max(size, 1))
    state = (ctypes.c_int32 * 2)(*(call.get("state") or (0, 0)))
    fn = getattr(library, "nuv_audioop_" + name)
    if name == "lin2adpcm":
        status = fn(fragment, n, width, state, int(call.get("search", False)), output)
    elif name == "adpcm2lin":
        status = fn(fragment, n, width, state, output)
    else:
        status = fn(call["law"], fragment, n, width, output)
    return {"status": status, "bytes": b64(output.raw[:size] if status == 0 else b""),
            "state": list(state)}


def main():
    library = lib()
    answers = []
    for call in json.load(sys.stdin):
        op = call["op"]
        if op == "format_encode":
            answers.append(format_encode(library, call))
        elif op == "format_decode":
            answers.append(format_decode(library, call))
        elif op == "stream_encode":
            answers.append(stream(library, call, "encoder", unb64(call["samples"]), 2, 1))
        elif op == "stream_decode":
            answers.append(stream(library, call, "decoder", unb64(call["data"]), 1, 2))
        elif op == "audioop":
            answers.append(audioop(library, call))
        else:
            raise SystemExit("unknown call " + op)
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main()
