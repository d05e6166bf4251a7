"""Python binary file objects as the C API's nuv_io streams."""

import ctypes
import io
import os

from . import _native


def binary_file(value, need):
    """`value` when it is a binary file object with method `need`."""
    if isinstance(value, io.TextIOBase):
        raise TypeError("a binary file object is needed, not a text one: open it with 'b'")
    if not callable(getattr(value, need, None)):
        return None
    return value


def seekable(file):
    try:
        return bool(file.seekable())
    except (AttributeError, ValueError, OSError):
        return False


def appends(file):
    """Whether every write to `file` goes to its end, whatever its position."""
    if "a" in str(getattr(file, "mode", "")):
        return True
    try:
        import fcntl
        return bool(fcntl.fcntl(file.fileno(), fcntl.F_GETFL) & os.O_APPEND)
    except (AttributeError, ImportError, OSError, ValueError, io.UnsupportedOperation):
        return False


def write_all(sink, data):
    view = memoryview(data)
    while view:
        count = counted(sink.write(view), len(view), "write()")
        if count is None:
            raise BlockingIOError("the output took nothing")
        view = view[count:]


def counted(count, asked, what):
    """The byte count a file object's call returned, checked against what it
    was given room for, as Python's io checks a raw stream's: never more,
    and an int (None passes, for a stream with nothing to give now)."""
    if count is None:
        return None
    if isinstance(count, float) or not hasattr(count, "__index__"):
        raise TypeError("%s returned %s, not an int: a binary file object is needed"
                        % (what, type(count).__name__))
    count = count.__index__()
    if not 0 <= count <= asked:
        raise OSError("%s returned %d for %d bytes: a file object never gives more than "
                      "it is asked for" % (what, count, asked))
    return count


def position(value, what):
    """A seek() or tell() result: an int from 0 on."""
    if isinstance(value, float) or not hasattr(value, "__index__"):
        raise TypeError("%s returned %s, not an int" % (what, type(value).__name__))
    return value.__index__()


class Streams:
    """nuv_io callbacks over Python binary file objects. A callback's
    exception is kept for the caller and reported to the library as a failed
    read or write."""

    def __init__(self, call, source, sink):
        self._call = call
        self._source = source
        self._sink = sink
        self.end = 0  # where the output written so far ends
        self.input = _native.Io()
        self.output = _native.Io()
        if source is not None:
            self._read = _native.READ_FN(self.read)
            self.input.read = self._read
            if seekable(source):
                self._in_seek = _native.SEEK_FN(lambda user, offset, whence:
                                                self._seek(source, offset, whence))
                self._in_tell = _native.TELL_FN(lambda user: self._tell(source))
                self.input.seek, self.input.tell = self._in_seek, self._in_tell
        if sink is not None:
            self._write = _native.WRITE_FN(self.write)
            self._out_seek = _native.SEEK_FN(lambda user, offset, whence:
                                             self._seek(sink, offset, whence))
            self._out_tell = _native.TELL_FN(lambda user: self._tell(sink))
            self.output.write = self._write
            self.output.seek, self.output.tell = self._out_seek, self._out_tell

    def read(self, user, buffer, size):
        try:
            target = (ctypes.c_char * size).from_address(buffer)
            if hasattr(self._source, "readinto"):
                count = counted(self._source.readinto(target), size, "readinto()")
                return -1 if count is None else count
            data = self._source.read(size)
            if data is None:
                return -1
            try:
                view = memoryview(data).cast("B")
            except TypeError:
                raise TypeError("read() returned %s, not bytes: a binary file object is needed"
                                % type(data).__name__) from None
            count = counted(view.nbytes, size, "read(%d)" % size)
            memoryview(target).cast("B")[:count] = view
            return count
        except TypeError as exception:
            self._call.misuse(exception)
            return -1
        except BaseException as exception:
            self._call.keep(exception)
            return -1

    def write(self, user, buffer, size):
        try:
            write_all(self._sink, memoryview((ctypes.c_char * size).from_address(buffer)))
            self.end = max(self.end, position(self._sink.tell(), "tell()"))
            return size
        except TypeError as exception:
            self._call.misuse(exception)
            return -1
        except BaseException as exception:
            self._call.keep(exception)
            return -1

    def _seek(self, file, offset, whence):
        try:
            moved = file.seek(offset, whence)
            # a seek() of a wrapper may return nothing: its position tells
            return position(file.tell() if moved is None else moved, "seek()")
        except TypeError as exception:
            self._call.misuse(exception)
            return -1
        except BaseException as exception:
            if not isinstance(exception, (OSError, ValueError)):
                self._call.keep(exception)
            return -1

    def _tell(self, file):
        try:
            return position(file.tell(), "tell()")
        except TypeError as exception:
            self._call.misuse(exception)
            return -1
        except BaseException as exception:
            if not isinstance(exception, (OSError, ValueError)):
                self._call.keep(exception)
            return -1
