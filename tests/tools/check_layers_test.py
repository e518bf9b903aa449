#!/usr/bin/env python3
"""tools/check_layers.py on small trees of its own: what the folder table
allows passes, and each way out of it (an include up a layer, into a folder
its row names for other files alone, into a folder with no row, an include
cycle) fails, naming the file and line.

Usage: check_layers_test.py CHECK_LAYERS
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

CHECKER = None

TABLE = """# Folders

| Folder | Holds | May include |
|---|---|---|
| `low/` | the bottom layer | the C library; POSIX |
| `low/platform/` | the system | `low/platform/` alone; SDL only in `window.cpp` |
| `mid/` | the middle | `low/`; `low/platform/` only in `main.cpp` and `run.cpp` |
| `top/` | the programs | `mid/`, `low/platform/window.h` |
| `tests/` | the tests | anything |

Text after the table.
"""


def run_checker(files, table=TABLE):
    """Writes `files` (path -> text) and the table into a new folder and runs
    the checker over it: (exit status, what it printed)."""
    with scratch_folder.scratch("check_layers_") as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "architecture.md"), "w") as out:
            out.write(table)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout + done.stderr


# A tree whose includes all keep to TABLE.
GOOD = {
    "low/a.h": "#pragma once\n",
    "low/a.cpp": '#include "low/a.h"\n#include <stdio.h>\n',
    "low/platform/window.h": "#pragma once\n",
    "low/platform/window.cpp": '#include "low/platform/window.h"\n#include <SDL2/SDL.h>\n',
    "mid/b.h": '#pragma once\n#include "low/a.h"\n',
    "mid/main.cpp": '#include "low/platform/window.h"\n#include "mid/b.h"\n',
    "mid/run.cpp": '#include "low/platform/window.h"\n',
    "mid/helper.h": "#pragma once\n",
    "mid/b.cpp": '#include "helper.h"\n#include "mid/b.h"\n',
    "top/c.cpp": '#include "low/platform/window.h"\n#include "mid/b.h"\n',
    "tests/t.cpp": '#include "top/nowhere.h"\n#include "mid/b.h"\n#include "low/platform/window.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_table_passes(self):
        status, output = run_checker(GOOD)
        self.assertEqual(status, 0, output)
        self.assertIn("11 files", output)

    def test_each_include_outside_the_table_fails_naming_its_line(self):
        cases = [
            # (what, file, text, expected in the output)
            ("up a layer", "low/a.cpp", '#include "low/a.h"\n#include "mid/b.h"\n',
             'low/a.cpp:2: includes "mid/b.h" (mid/)'),
            ("a platform folder reaching out", "low/platform/window.cpp",
             '#include "low/a.h"\n', 'low/platform/window.cpp:1: includes "low/a.h" (low/)'),
            ("a folder its row allows other files alone", "mid/b.cpp",
             '#include "mid/b.h"\n#include "low/platform/window.h"\n',
             'mid/b.cpp:2: includes "low/platform/window.h" (low/platform/)'),
            ("a folder two layers down, not named", "top/c.cpp", '#include "low/a.h"\n',
             'top/c.cpp:1: includes "low/a.h" (low/)'),
            ("a header of the folder beside the one named", "top/c.cpp",
             '#include "low/platform/other.h"\n', 'top/c.cpp:1: includes "low/platform/other.h"'),
            ("a file of no row's folder", "elsewhere/d.cpp", "int d;\n",
             "elsewhere/d.cpp:1: its folder has no row"),
            ("a header that is not there", "mid/b.cpp", '#include "mid/gone.h"\n',
             'mid/b.cpp:1: "mid/gone.h" is no file of the tree'),
            ("a cycle through a header's source", "mid/helper.h",
             '#pragma once\n#include "mid/b.h"\n', "an include cycle"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                files = dict(GOOD, **{path: text})
                files.setdefault("low/platform/other.h", "#pragma once\n")
                status, output = run_checker(files)
                self.assertEqual(status, 1, output)
                self.assertIn(expected, output)

    def test_a_table_naming_a_folder_without_a_row_is_refused(self):
        table = TABLE.replace("`mid/`, `low/platform/window.h`", "`mid/`, `side/`")
        status, output = run_checker(GOOD, table)
        self.assertEqual(status, 2, output)
        self.assertIn("names side/, which has no row", output)

    def test_no_table_is_refused(self):
        status, output = run_checker(GOOD, "# Architecture\n\nNo table here.\n")
        self.assertEqual(status, 2, output)
        self.assertIn("no table", output)


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
