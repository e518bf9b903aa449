"""Scratch folders for the Python tests, made one way, as the C++ tests make
theirs (scratch_folder.h): fresh from mkdtemp under the temporary folder
(TMPDIR, else /tmp), so the name is new and the mode 0700 whoever runs the
test, and removed with all they hold, folders a test left unreadable or
unwritable too.

A test imports it with its own folder's sibling on the path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "support"))
"""

import contextlib
import os
import shutil
import stat
import tempfile


def make(prefix="morvik_"):
    """A new scratch folder's path; remove() takes it away."""
    return tempfile.mkdtemp(prefix=prefix)


def remove(path):
    """Removes `path` and all it holds, whatever modes a test gave them."""
    with contextlib.suppress(OSError):
        os.chmod(path, stat.S_IRWXU)
    # Each folder opened before the walk goes into it.
    for folder, names, _ in os.walk(path):
        for name in names:
            inner = os.path.join(folder, name)
            if not os.path.islink(inner):
                with contextlib.suppress(OSError):
                    os.chmod(inner, stat.S_IRWXU)
    shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def scratch(prefix="morvik_"):
    """A scratch folder for the `with` block, removed when it ends."""
    path = make(prefix)
    try:
        yield path
    finally:
        remove(path)
