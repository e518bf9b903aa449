"""A copy of a program that another user can run.

The build may lie under a folder only its owner may enter (a clone in a home
folder of mode 0700, or under `mktemp -d`), where a run as another user could
not even start the program. The copy lies in a fresh folder of the system's
temporary folder that every user may enter, and goes with it at the end.
"""

import contextlib
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)


@contextlib.contextmanager
def reachable_copy(program):
    folder = scratch_folder.make("program_copy_")
    try:
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, 0o755)
        yield copy
    finally:
        scratch_folder.remove(folder)
