#!/usr/bin/env python3
"""Holds the tree's layers: every `#include "..."` of the tree's C++ must be
one that the folder table of docs/architecture.md allows, and no header may
include itself through others: no include cycle, counting a header and its
source file (pager.h, pager.cpp) as one.

A file belongs to the deepest folder of the table that holds it. It may
include the headers of that folder, and the folders and headers its row's
last column names in backticks; "`folder/` only in `file.cpp`" lets only the
files so named include that folder, and "anything" lets the row's files
include any header. Every problem is printed as
    file:line: what is wrong
and the exit status is 1 when there is any, 2 when the table cannot be read.

Usage: check_layers.py [--root ROOT] [--table TABLE]
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")
TABLE_HEADER = re.compile(r"^\|\s*Folder\s*\|.*\|\s*May include\s*\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TICKED = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


class Row:
    """One row of the table: a folder and what its files may include."""

    def __init__(self, folder, line):
        self.folder = folder
        self.line = line
        self.anything = False
        self.folders = {}  # allowed folder -> the file names allowed it, or None for all
        self.headers = set()

    def allows(self, including, target, target_row):
        if self.anything or target_row is self or target in self.headers:
            return True
        if target_row.folder not in self.folders:
            return False
        only = self.folders[target_row.folder]
        return only is None or os.path.basename(including) in only

    def describe(self):
        if self.anything:
            return "anything"
        names = [self.folder + " (its own)"]
        for folder, only in sorted(self.folders.items()):
            names.append(folder + (" only in " + ", ".join(sorted(only)) if only else ""))
        names += sorted(self.headers)
        return "; ".join(names)


def read_rows(table_path):
    """The table's rows, keyed by folder ("viewer/display/")."""
    with open(table_path, encoding="utf-8") as table:
        lines = table.read().splitlines()
    start = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        raise TableError(f"{table_path}: no table with a 'Folder' and a 'May include' column")
    rows = {}
    for number, line in enumerate(lines[start + 2:], start + 3):
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        folder = TICKED.fullmatch(cells[0])
        if len(cells) < 3 or not folder or not folder.group(1).endswith("/"):
            raise TableError(f"{table_path}:{number}: a row's first cell must be a `folder/`")
        row = Row(folder.group(1), number)
        read_allowed(row, cells[-1])
        rows[row.folder] = row
    for row in rows.values():
        for folder in row.folders:
            if folder not in rows:
                raise TableError(f"{table_path}:{row.line}: {row.folder} names {folder}, "
                                 "which has no row of its own")
    return rows


def read_allowed(row, cell):
    """Fills a row's allowances from its last cell: clauses apart by commas
    and semicolons, each naming folders (`x/`), headers (`x/y.h`) and,
    after "only in", the files that alone may include what it names."""
    if re.search(r"\banything\b", cell):
        row.anything = True
        return
    for clause in re.split(r"[,;]", cell):
        before, only_in, after = clause.partition("only in")
        only = {name for name in TICKED.findall(after)} if only_in else None
        for name in TICKED.findall(before):
            if "/" not in name:
                continue  # a file named for a system library's confinement
            if name.endswith("/"):
                if name != row.folder:
                    row.folders[name] = only
            else:
                row.headers.add(name)


def tree_files(root):
    """The tree's C++ files, relative to the root: git's list (tracked and
    new files, not ignored ones) or, outside a git work tree, a walk that
    leaves out hidden folders and build folders."""
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True, check=True).stdout.decode().split("\0")
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                             capture_output=True, check=True, text=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            raise OSError("not the work tree's top")
        files = [f for f in listed if f and os.path.isfile(os.path.join(root, f))]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [s for s in subfolders
                             if not s.startswith(".") and not (folder == root and
                                                               s.startswith("build"))]
            relative = os.path.relpath(folder, root)
            files += [os.path.normpath(os.path.join(relative, n)) for n in names]
    return sorted({f for f in files if f.endswith(SOURCE_SUFFIXES)})


def row_of(path, rows):
    """The deepest row whose folder holds `path`, or None."""
    best = None
    for folder, row in rows.items():
        if path.startswith(folder) and (best is None or len(folder) > len(best.folder)):
            best = row
    return best


def resolve(including, name, known):
    """The tree file an include names: beside the including file first, as
    the compiler looks, then from the root; None when neither exists."""
    for candidate in (os.path.join(os.path.dirname(including), name), name):
        candidate = os.path.normpath(candidate)
        if candidate in known:
            return candidate
    return None


def find_cycle(edges):
    """One include cycle as a list of files (each without its suffix), the
    first repeated at the end, or None."""
    state = {}
    for start in sorted(edges):
        if start in state:
            continue
        stack = [(start, iter(sorted(edges.get(start, ()))))]
        path = [start]
        state[start] = "open"
        while stack:
            node, following = stack[-1]
            step = next(following, None)
            if step is None:
                state[node] = "done"
                stack.pop()
                path.pop()
            elif state.get(step) == "open":
                return path[path.index(step):] + [step]
            elif step not in state:
                state[step] = "open"
                path.append(step)
                stack.append((step, iter(sorted(edges.get(step, ())))))
    return None


def check(root, table_path):
    """The problems found, as "file:line: text" lines."""
    rows = read_rows(table_path)
    for row in rows.values():
        for header in row.headers:
            if not os.path.isfile(os.path.join(root, header)):
                raise TableError(f"{table_path}:{row.line}: {row.folder} names {header}, "
                                 "which is not in the tree")
    files = tree_files(root)
    known = set(files)
    problems = []
    edges = {}
    for path in files:
        row = row_of(path, rows)
        if row is None:
            problems.append(f"{path}:1: its folder has no row in {table_path}'s folder table")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                found = INCLUDE.match(line)
                if not found:
                    continue
                target = resolve(path, found.group(1), known)
                if target is None:
                    if not row.anything:
                        problems.append(f'{path}:{number}: "{found.group(1)}" is no file of '
                                        "the tree")
                    continue
                if os.path.splitext(target)[0] != os.path.splitext(path)[0]:
                    edges.setdefault(os.path.splitext(path)[0], set()).add(
                        os.path.splitext(target)[0])
                target_row = row_of(target, rows)
                if target_row is None or not row.allows(path, target, target_row):
                    into = target_row.folder if target_row else "a folder with no row"
                    problems.append(f'{path}:{number}: includes "{found.group(1)}" ({into}), '
                                    f"but {row.folder} may include only {row.describe()}")
    cycle = find_cycle(edges)
    if cycle:
        first = next(f for f in files if os.path.splitext(f)[0] == cycle[0])
        problems.append(f"{first}:1: an include cycle, each a header with its source: "
                        + " -> ".join(cycle))
    return problems, len(files)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", help="the folder table (ROOT/docs/architecture.md)")
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    table = options.table or os.path.join(root, "docs", "architecture.md")
    try:
        problems, count = check(root, table)
    except (TableError, OSError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) with the includes")
        return 1
    print(f"check_layers: the includes of {count} files keep to the folder table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
