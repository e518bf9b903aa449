"""The viewer's two help screens, as it prints them, read from the golden
file that the in-memory viewer tests read too: what Morvik prints when run
with no arguments (argc=1)."""

import os

_GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer",
                       "morvik_help.txt")
_FIRST_ENDS_WITH = "Press a key..."

with open(_GOLDEN, encoding="ascii", newline="") as _golden:
    _TEXT = _golden.read()

_SPLIT = _TEXT.index(_FIRST_ENDS_WITH) + len(_FIRST_ENDS_WITH)

# The first screen, with %d for argc.
FIRST_SCREEN = _TEXT[:_SPLIT].replace("%", "%%").replace("(argc=1)", "(argc=%d)", 1)
SECOND_SCREEN = _TEXT[_SPLIT:]
