"""Conversions from and to paths, bytes and file objects, the failures they
raise, and header information."""

import io
import os
import socket
import threading

import pytest

import nuvaudio
from conftest import tone, wav_bytes


@pytest.fixture(scope="module")
def pair(tmp_path_factory):
    """(WAV bytes, their container by the path form, that container's WAV)."""
    folder = tmp_path_factory.mktemp("pair")
    wav = wav_bytes(tone(5000, 2, rate=16000), 2, rate=16000)
    (folder / "in.wav").write_bytes(wav)
    nuvaudio.convert(folder / "in.wav", folder / "out.adp", mode=1)
    nuvaudio.convert(folder / "out.adp", str(folder / "back.wav"))
    return wav, (folder / "out.adp").read_bytes(), (folder / "back.wav").read_bytes()


def test_every_form_gives_the_path_forms_bytes(pair, tmp_path):
    wav, adp, back = pair
    assert nuvaudio.convert_bytes(wav, mode=1) == adp
    assert nuvaudio.convert_bytes(adp) == back
    assert nuvaudio.convert_bytes(bytearray(adp), mode=4) == back  # the container's own mode counts

    out = io.BytesIO()
    result = nuvaudio.convert(wav, out, mode=1)
    assert out.getvalue() == adp
    assert (result.kind, result.channels, result.sample_rate, result.bits, result.codec_mode) == \
        (nuvaudio.Kind.WAV, 2, 16000, 16, 1)
    assert (result.bytes_read, result.bytes_written) == (len(wav) - 44, len(adp) - 16)

    (tmp_path / "in.adp").write_bytes(adp)
    with open(tmp_path / "in.adp", "rb") as src, open(tmp_path / "o.wav", "wb") as dst:
        assert nuvaudio.convert(src, dst).kind is nuvaudio.Kind.CONTAINER
    assert (tmp_path / "o.wav").read_bytes() == back
    nuvaudio.convert(io.BytesIO(adp), tmp_path / "p.wav")
    assert (tmp_path / "p.wav").read_bytes() == back
    out = io.BytesIO()
    nuvaudio.convert(tmp_path / "in.adp", out)
    assert out.getvalue() == back


def test_file_objects_are_read_and_written_from_where_they_stand(pair):
    wav, adp, back = pair
    src = io.BytesIO(b"junk" + wav + adp)
    src.seek(4)
    dst = io.BytesIO()
    dst.write(b"head")
    nuvaudio.convert(src, dst, mode=1)
    assert src.tell() == 4 + len(wav)  # a WAV is read as far as its header says
    nuvaudio.convert(src, dst)
    dst.write(b"tail")
    assert dst.getvalue() == b"head" + adp + back + b"tail"


class Unseekable(io.RawIOBase):
    """A stream that only reads or writes, in small pieces, as a socket or a
    pipe does."""

    def __init__(self, data=b""):
        self.data, self.at, self.out = data, 0, bytearray()

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        piece = self.data[self.at:self.at + min(len(buffer), 1000)]
        buffer[:len(piece)] = piece
        self.at += len(piece)
        return len(piece)

    def write(self, buffer):
        taken = bytes(buffer[:777])
        self.out += taken
        return len(taken)


def test_streams_that_cannot_seek(pair, tmp_path):
    wav, adp, back = pair
    sink = Unseekable()
    nuvaudio.convert(Unseekable(adp), sink)
    assert bytes(sink.out) == back
    # a socket pair, read and written as Python's socket files
    left, right = socket.socketpair()
    received = []
    reader = threading.Thread(target=lambda: received.append(right.makefile("rb").read()))
    reader.start()
    with left.makefile("wb") as sink:
        nuvaudio.convert(wav, sink, mode=1)
    left.close()
    reader.join()
    right.close()
    assert received == [adp]
    # an output in append mode is written whole, at its end
    path = tmp_path / "log.bin"
    path.write_bytes(b"x")
    with open(path, "ab") as sink:
        nuvaudio.convert(wav, sink, mode=1)
    assert path.read_bytes() == b"x" + adp


def test_an_output_that_is_the_input_is_refused_before_anything_is_written(pair, tmp_path):
    wav, _, _ = pair
    path = tmp_path / "x.wav"
    path.write_bytes(wav)
    for dst in (path, str(path)):
        with open(path, "rb") as src, pytest.raises(nuvaudio.CreateOutputError) as raised:
            nuvaudio.convert(src, dst)
        assert raised.value.detail is nuvaudio.Detail.SAME_FILE
    with open(path, "rb") as src, open(path, "r+b") as dst, pytest.raises(nuvaudio.CreateOutputError):
        nuvaudio.convert(src, dst)
    both = io.BytesIO(wav)
    with pytest.raises(nuvaudio.CreateOutputError):
        nuvaudio.convert(both, both)
    assert both.getvalue() == wav
    with pytest.raises(nuvaudio.CreateOutputError) as raised:
        nuvaudio.convert(path, path)  # the library's own refusal
    assert raised.value.status is nuvaudio.Status.CREATE_OUTPUT
    assert path.read_bytes() == wav


def test_refused_inputs_carry_the_reason(tmp_path):
    float_wav = bytearray(wav_bytes(tone(100)))
    float_wav[20:22] = (3).to_bytes(2, "little")  # format tag: IEEE float
    cases = [
        (bytes(float_wav), nuvaudio.Reason.FMT_FLOAT, "fmt-float"),
        (b"OggS" + bytes(40), nuvaudio.Reason.UNKNOWN_TAG, "unknown-tag"),
        (b"RI", nuvaudio.Reason.SHORT_TAG, "short-tag"),
    ]
    for data, reason, code in cases:
        for convert in (lambda: nuvaudio.convert_bytes(data),
                        lambda: nuvaudio.convert(io.BytesIO(data), io.BytesIO()),
                        lambda: nuvaudio.convert(data, tmp_path / "o.adp")):
            with pytest.raises(nuvaudio.InvalidFormatError) as raised:
                convert()
            error = raised.value
            assert (error.status, error.reason, error.reason_code) == \
                (nuvaudio.Status.INVALID_FORMAT, reason, code)
            assert reason.text in str(error)
        information = nuvaudio.info(data)
        assert not information.accepted and information.reason is reason
        assert information.reason_code == code == reason.code


def test_failures_of_paths_and_libraries(pair, tmp_path):
    wav, _, _ = pair
    (tmp_path / "in.wav").write_bytes(wav)
    missing = tmp_path / "none.wav"
    for call in (lambda: nuvaudio.convert(missing, tmp_path / "o.adp"),
                 lambda: nuvaudio.convert(missing, io.BytesIO()),
                 lambda: nuvaudio.info(missing)):
        with pytest.raises(nuvaudio.OpenInputError) as raised:
            call()
        assert raised.value.status is nuvaudio.Status.OPEN_INPUT
    for dst in (tmp_path / "no" / "o.adp", str(tmp_path / "no" / "o.adp")):
        with pytest.raises(nuvaudio.CreateOutputError):
            nuvaudio.convert(tmp_path / "in.wav", dst)
        with pytest.raises(nuvaudio.CreateOutputError):
            nuvaudio.convert(io.BytesIO(wav), dst)
    empty = tmp_path / "codecs"
    empty.mkdir()
    with pytest.raises(nuvaudio.LoadLibrariesError) as raised:
        nuvaudio.encode([0] * 10, 8000, 1, codec_directory=empty)
    assert raised.value.detail is nuvaudio.Detail.ENCODER_LIBRARY
    assert nuvaudio.codec_folder(empty).rstrip("/") == str(empty)
    assert os.path.exists(os.path.join(nuvaudio.codec_folder(), "libNuvAdpcmEnc.so"))
    with pytest.raises(TypeError, match="binary"):
        with open(tmp_path / "in.wav") as text:
            nuvaudio.convert(text, io.BytesIO())
    with pytest.raises(TypeError):
        nuvaudio.convert(wav, 42)


def test_progress_reports_and_stops(pair):
    wav = wav_bytes(tone(200000), 1)
    seen = []
    nuvaudio.convert(wav, io.BytesIO(), progress=lambda done, declared: seen.append((done, declared)))
    assert seen and seen[-1] == (len(wav) - 44, len(wav) - 44)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)

    with pytest.raises(nuvaudio.CancelledError) as raised:
        nuvaudio.convert(wav, io.BytesIO(), progress=lambda done, declared: False)
    assert raised.value.status is nuvaudio.Status.CANCELLED

    class Stop(Exception):
        pass

    def stop(done, declared):
        raise Stop(done)
    with pytest.raises(Stop):
        nuvaudio.convert_bytes(wav, progress=stop)


def test_a_failing_file_object_is_a_file_access_error(pair):
    wav, _, _ = pair

    class Broken(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() > 100:
                raise OSError(5, "Input/output error")
            return super().readinto(memoryview(buffer)[:200])

    with pytest.raises(nuvaudio.FileAccessError) as raised:
        nuvaudio.convert(Broken(wav), io.BytesIO())
    assert isinstance(raised.value.__cause__, OSError)
    assert raised.value.detail is nuvaudio.Detail.READ_ERROR

    class Full(io.BytesIO):
        def write(self, data):
            if self.tell() + len(data) > 1000:
                raise OSError(28, "No space left on device")
            return super().write(data)

    with pytest.raises(nuvaudio.FileAccessError) as raised:
        nuvaudio.convert(wav, Full())
    assert "No space left" in str(raised.value)


def test_info_of_paths_bytes_and_file_objects(pair, tmp_path):
    wav, adp, _ = pair
    (tmp_path / "in.adp").write_bytes(adp)
    expected = nuvaudio.Info(kind=nuvaudio.Kind.CONTAINER, channels=2, sample_rate=16000, bits=5,
                             codec_mode=1, payload_bytes=len(adp) - 16,
                             duration=(len(adp) - 16) * 8 // 5 // 2 / 16000, accepted=True,
                             reason=nuvaudio.Reason.NONE, reason_code="", format_code=0x8000)
    assert nuvaudio.info(tmp_path / "in.adp") == expected
    assert nuvaudio.info(adp) == expected
    stream = io.BytesIO(b"pre" + adp)
    stream.seek(3)
    assert nuvaudio.info(stream) == expected
    assert stream.tell() == 3
    assert nuvaudio.info(Unseekable(adp)) == expected

    information = nuvaudio.info(wav)
    assert (information.kind, information.channels, information.sample_rate, information.bits,
            information.codec_mode, information.format_tag) == (nuvaudio.Kind.WAV, 2, 16000, 16,
                                                                 None, 1)
    assert information.duration == 5000 / 16000
    assert information.kind == "wav"
    unknown = nuvaudio.info(b"")
    assert unknown.kind is nuvaudio.Kind.UNKNOWN and unknown.channels is None
    assert unknown.duration is None and not unknown.accepted


class Reader:
    """A file object of `read` alone (no readinto), over `data`, whose reads
    hand back what `answer(data, position, size)` gives."""

    def __init__(self, data, answer):
        self._data, self._position, self._answer = data, 0, answer

    def read(self, size):
        out = self._answer(self._data, self._position, size)
        if isinstance(out, (bytes, bytearray)):
            self._position += min(len(out), size)
        return out


class Filler(io.RawIOBase):
    """A file object whose readinto fills what it is given and reports
    `count(size)` bytes."""

    def __init__(self, data, count):
        self._data, self._count = io.BytesIO(data), count

    def readable(self):
        return True

    def readinto(self, buffer):
        self._data.readinto(buffer)
        return self._count(len(buffer))


@pytest.mark.parametrize("source, error, cause", [
    # more bytes than asked for: the library's buffer holds only `size`
    (lambda wav: Reader(wav, lambda data, at, size: data[at:at + size] + bytes(200000)),
     nuvaudio.FileAccessError, OSError),
    (lambda wav: Reader(wav, lambda data, at, size: data),
     nuvaudio.FileAccessError, OSError),
    (lambda wav: Filler(wav, lambda size: size + 1), nuvaudio.FileAccessError, OSError),
    (lambda wav: Filler(wav, lambda size: -5), nuvaudio.FileAccessError, OSError),
    # a text stream in binary clothing
    (lambda wav: Reader(wav, lambda data, at, size: data[at:at + size].decode("latin-1")),
     TypeError, None),
    (lambda wav: Filler(wav, lambda size: float(size)), TypeError, None),
], ids=["read-longer", "read-whole", "readinto-more", "readinto-negative", "read-str",
        "readinto-float"])
def test_a_file_object_answering_past_the_request_is_refused(pair, source, error, cause):
    wav, adp, _ = pair
    for data in (wav, adp):
        for call in (lambda: nuvaudio.convert(source(data), io.BytesIO()),
                     lambda: nuvaudio.info(source(data))):
            with pytest.raises(error) as raised:
                call()
            if cause is not None:
                assert isinstance(raised.value.__cause__, cause)
                assert "read" in str(raised.value.__cause__)
            assert not isinstance(raised.value, nuvaudio.InvalidFormatError)
    # the same objects answering as asked convert as ever
    exact = Reader(wav, lambda data, at, size: data[at:at + size])
    out = io.BytesIO()
    nuvaudio.convert(exact, out, mode=1)
    assert out.getvalue() == adp


def test_a_file_object_writing_past_its_data_is_refused(pair):
    wav, _, _ = pair

    class Liar(io.BytesIO):
        def write(self, data):
            super().write(data)
            return len(data) + 1

    with pytest.raises(nuvaudio.FileAccessError) as raised:
        nuvaudio.convert(wav, Liar())
    assert isinstance(raised.value.__cause__, OSError)


def test_a_path_with_a_nul_is_refused_as_open_refuses_it(pair, tmp_path, monkeypatch):
    wav, adp, _ = pair
    monkeypatch.chdir(tmp_path)
    (tmp_path / "in.wav").write_bytes(wav)
    (tmp_path / "in.adp").write_bytes(adp)
    with pytest.raises(ValueError):
        open("victim.adp\0.txt", "wb")
    calls = [
        lambda: nuvaudio.convert("in.wav", "victim.adp\0.txt"),
        lambda: nuvaudio.convert(wav, "victim.adp\0.txt"),
        lambda: nuvaudio.convert("in.wav\0.txt", "victim.adp"),
        lambda: nuvaudio.convert(tmp_path / "in.wav", tmp_path / "victim.adp\0.txt"),
        lambda: nuvaudio.info("in.adp\0.txt"),
        lambda: nuvaudio.decode("in.adp\0.txt"),
        lambda: nuvaudio.encode([0, 0], 8000, 1, codec_directory=str(tmp_path) + "\0/x"),
        lambda: nuvaudio.codec_folder("codecs\0"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="null"):
            call()
    assert sorted(os.listdir(tmp_path)) == ["in.adp", "in.wav"]


BAD = b"OggS" + bytes(60)


@pytest.mark.parametrize("src", ["path", "bytes", "file"])
def test_a_failed_conversion_to_a_path_leaves_no_output_or_the_old_file(pair, tmp_path, src):
    wav, adp, _ = pair

    def source(data):
        (tmp_path / "in.bin").write_bytes(data)
        return {"path": tmp_path / "in.bin", "bytes": data, "file": io.BytesIO(data)}[src]

    def stop(read, declared):
        return read < declared // 2

    for attempt in (lambda out: nuvaudio.convert(source(BAD), out),
                    lambda out: nuvaudio.convert(source(wav), out, progress=stop)):
        with pytest.raises((nuvaudio.InvalidFormatError, nuvaudio.CancelledError)):
            attempt(tmp_path / "new.adp")
        (tmp_path / "old.adp").write_bytes(b"the old file")
        with pytest.raises((nuvaudio.InvalidFormatError, nuvaudio.CancelledError)):
            attempt(str(tmp_path / "old.adp"))
        assert (tmp_path / "old.adp").read_bytes() == b"the old file"
        assert sorted(os.listdir(tmp_path)) == ["in.bin", "old.adp"]


def test_a_path_output_replaced_keeps_its_place_and_mode(pair, tmp_path):
    wav, adp, _ = pair
    (tmp_path / "in.wav").write_bytes(wav)
    private = tmp_path / "private.adp"
    private.write_bytes(b"old")
    os.chmod(private, 0o600)
    nuvaudio.convert(tmp_path / "in.wav", private, mode=1)
    assert private.read_bytes() == adp and os.stat(private).st_mode & 0o7777 == 0o600
    # a link is written through: the file it points to is replaced
    (tmp_path / "target.adp").write_bytes(b"old")
    os.symlink("target.adp", tmp_path / "link.adp")
    os.symlink("missing.adp", tmp_path / "dangling.adp")
    for link, target in (("link.adp", "target.adp"), ("dangling.adp", "missing.adp")):
        nuvaudio.convert(wav, tmp_path / link, mode=1)
        assert os.path.islink(tmp_path / link)
        assert (tmp_path / target).read_bytes() == adp
    # what is no regular file is written as it is
    nuvaudio.convert(tmp_path / "in.wav", os.devnull, mode=1)
    assert sorted(os.listdir(tmp_path)) == ["dangling.adp", "in.wav", "link.adp", "missing.adp",
                                            "private.adp", "target.adp"]


def test_calls_and_their_failures_cross_process_boundaries(pair, tmp_path):
    import pickle
    from concurrent.futures import ProcessPoolExecutor
    import multiprocessing

    wav, adp, _ = pair
    for data in (b"OggS" + bytes(40), b"Audi\x00"):
        with pytest.raises(nuvaudio.InvalidFormatError) as raised:
            nuvaudio.convert_bytes(data)
        back = pickle.loads(pickle.dumps(raised.value))
        assert type(back) is nuvaudio.InvalidFormatError and str(back) == str(raised.value)
        assert (back.status, back.reason, back.reason_code, back.detail, back.os_error) == \
            (raised.value.status, raised.value.reason, raised.value.reason_code,
             raised.value.detail, raised.value.os_error)
    # spawn: the worker imports the package afresh and finds every callable by its name
    sources = []
    for n in range(3):
        (tmp_path / ("in%d.wav" % n)).write_bytes(wav)
        sources.append(str(tmp_path / ("in%d.wav" % n)))
    with ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        done = list(pool.map(nuvaudio.convert, sources, [s[:-4] + ".adp" for s in sources],
                             [1] * 3))
        assert [result.codec_mode for result in done] == [1] * 3
        assert all((tmp_path / ("in%d.adp" % n)).read_bytes() == adp for n in range(3))
        assert pool.submit(nuvaudio.info, adp).result() == nuvaudio.info(adp)
        with pytest.raises(nuvaudio.InvalidFormatError) as raised:
            pool.submit(nuvaudio.convert_bytes, b"OggS" + bytes(40)).result()
        assert raised.value.reason is nuvaudio.Reason.UNKNOWN_TAG


def test_encoding_defaults_to_the_best_delay_and_zero_gives_the_dlls_bytes(tmp_path, lib_path):
    import ctypes
    values = tone(6000, 2, rate=11025, seed=4)
    wav = wav_bytes(values, 2, rate=11025)
    (tmp_path / "in.wav").write_bytes(wav)
    # The DLL's own export, Encode, is the reference for delay 0.
    ctypes.CDLL(lib_path).Encode(str(tmp_path / "in.wav").encode(), str(tmp_path / "dll.adp").encode())
    dll = (tmp_path / "dll.adp").read_bytes()

    nuvaudio.convert(tmp_path / "in.wav", tmp_path / "best.adp")
    best = (tmp_path / "best.adp").read_bytes()
    assert len(best) == len(dll) and best != dll
    enc = nuvaudio.Encoder(0, 2)
    assert best[16:] == enc.encode(values) + enc.finish()
    for delay in (nuvaudio.DEFAULT_DECISION_DELAY, 0, 1000):
        want = {nuvaudio.DEFAULT_DECISION_DELAY: best, 0: dll}.get(delay)
        got = [nuvaudio.convert_bytes(wav, decision_delay=delay),
               nuvaudio.encode(values, 11025, 2, decision_delay=delay)]
        out = io.BytesIO()
        nuvaudio.convert(io.BytesIO(wav), out, decision_delay=delay)
        got.append(out.getvalue())
        nuvaudio.convert(tmp_path / "in.wav", tmp_path / "d.adp", decision_delay=delay)
        got.append((tmp_path / "d.adp").read_bytes())
        assert got[1:] == got[:-1], delay
        if want is not None:
            assert got[0] == want, delay
        assert nuvaudio.encode_payload(values, 2, decision_delay=delay) == got[0][16:], delay
    assert nuvaudio.convert_bytes(wav, decision_delay=nuvaudio.DLL_COMPATIBLE) == dll


@pytest.mark.parametrize("delay", [-1, nuvaudio.MAX_DECISION_DELAY + 1, True, 1.5, "128", None])
def test_a_delay_out_of_range_is_refused_before_any_work(delay, tmp_path):
    wav = wav_bytes(tone(100), 1)
    for call in (lambda: nuvaudio.convert_bytes(wav, decision_delay=delay),
                 lambda: nuvaudio.convert(wav, tmp_path / "x.adp", decision_delay=delay),
                 lambda: nuvaudio.encode(tone(100), 8000, 1, decision_delay=delay),
                 lambda: nuvaudio.encode_payload(tone(100), decision_delay=delay),
                 lambda: nuvaudio.Encoder(decision_delay=delay)):
        with pytest.raises(nuvaudio.InvalidArgumentError):
            call()
    assert not (tmp_path / "x.adp").exists()


def test_the_delay_buys_signal_on_speech(recording):
    values, rate = recording
    values = values[:rate * 6]
    snr = {}
    for delay in (0, nuvaudio.DEFAULT_DECISION_DELAY):
        back, _, _ = nuvaudio.decode(nuvaudio.encode(values, rate, 1, decision_delay=delay),
                                     numpy=False)
        noise = sum((a - b) ** 2 for a, b in zip(values, back)) or 1
        snr[delay] = sum(v * v for v in values) / noise
    assert snr[nuvaudio.DEFAULT_DECISION_DELAY] > snr[0]
