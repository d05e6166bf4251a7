"""Publishing a conversion's output to a path: the output is written to a
temporary file and takes the path's place only once it is complete, so a
failure leaves the old file, or no file, never a cut or empty one."""

import os
import shutil
import stat
import tempfile


def _umask():
    """The process's umask, read where reading it does not change it (the
    only portable way, os.umask, sets it for every thread meanwhile)."""
    try:
        with open("/proc/self/status", "rb") as status:
            for line in status:
                if line.startswith(b"Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    return 0o022


class Output:
    """Where a conversion to path `named` (bytes) writes: `self.path`, a
    temporary beside the file the path names or, where there is nothing to
    replace by renaming, the path itself. publish() puts the finished
    temporary in place; discard() removes it."""

    def __init__(self, named):
        self.path = named
        self._temporary = None
        self._copy_to = None
        # Through symbolic links: the file a link names is what is replaced,
        # the link stays (a dangling link's file is created).
        target = os.path.realpath(named)
        try:
            current = os.stat(target)
        except FileNotFoundError:
            current = None
        except OSError:
            return  # what cannot be looked at is opened as it is, and reported so
        if current is not None and not stat.S_ISREG(current.st_mode):
            return  # a device, a FIFO: nothing to replace, written as it is
        # Another name of the same file (a hard link) would keep the old
        # content after a rename: the finished output is copied in place.
        folders = [os.path.dirname(target) or b"."]
        if current is not None and current.st_nlink > 1:
            self._copy_to = target
        if current is not None:
            folders.append(os.fsencode(tempfile.gettempdir()))
        for folder in folders:
            try:
                handle, temporary = tempfile.mkstemp(
                    prefix=b"." + os.path.basename(target) + b".", suffix=b".part", dir=folder)
            except OSError:
                continue
            os.close(handle)
            break
        else:
            return  # nowhere to write beside it: as it is, its failure reported by the writer
        if folder != folders[0]:
            self._copy_to = target  # a folder the process cannot write to: copied in place
        self._temporary = temporary
        self._target = target
        self.path = temporary
        try:
            if current is None:
                os.chmod(temporary, 0o666 & ~_umask())
            else:
                # owner first: a change of owner clears the set-id bits
                if (current.st_uid, current.st_gid) != (os.getuid(), os.getgid()):
                    try:
                        os.chown(temporary, current.st_uid, current.st_gid)
                    except OSError:
                        pass
                os.chmod(temporary, stat.S_IMODE(current.st_mode))
        except OSError:
            pass  # an owner the process may not give: the mode bits are kept as far as may be

    def publish(self):
        if self._temporary is None:
            return
        try:
            if self._copy_to is not None:
                with open(self._temporary, "rb") as source, open(self._copy_to, "r+b") as sink:
                    shutil.copyfileobj(source, sink)
                    sink.truncate()
                os.unlink(self._temporary)
            else:
                os.replace(self._temporary, self._target)
        except BaseException:
            self.discard()
            raise
        self._temporary = None

    def discard(self):
        if self._temporary is not None:
            try:
                os.unlink(self._temporary)
            except OSError:
                pass
            self._temporary = None
