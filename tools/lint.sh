#!/bin/sh
# Static analysis of the tree's C++: clang-tidy with the checks .clang-tidy
# names, then cppcheck, both over the files CMake's compile_commands.json
# lists (the fuzz targets, built only by clang in a build of their own, with
# the flags of the libraries they drive). Prints each finding once as
#   file:line:column: message [check]
# and exits 1 when there is any, or when a checker cannot read a file.
# Usage: lint.sh BUILD-FOLDER (configured, as `make lint` does first).
set -eu
build=${1:-build}
jobs=${JOBS:-$(nproc)}
cd "$(dirname "$0")/.."
root=$(pwd -P)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ] || ! command -v cppcheck >/dev/null; then
  echo "lint: clang-tidy and cppcheck are needed (sh tools/install-deps.sh)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json: missing (configure $build first)" >&2
  exit 2
fi

# The checkers' copy of the build's commands: the tree's own sources only
# (not the font table the build generates), each once, with the fuzz targets
# added, and without the GCC-only flags clang cannot parse. A header read
# through a target's include tree (<build>/layers/<folder>/) is named by its
# place in the tree.
work=$build/lint
mkdir -p "$work/cppcheck"
rm -f "$work"/*.tidy "$work/tidy-failed"
python3 - "$root" "$build" "$work/compile_commands.json" <<'EOF'
import glob, json, os, sys

root, build, out = sys.argv[1:]
build = os.path.realpath(build)
gcc_only = ("-fvect-cost-model=",)
entries, seen = [], set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path in seen or path.startswith(build + os.sep) or not path.startswith(root + os.sep):
        continue
    seen.add(path)
    command = " ".join(w for w in entry["command"].split(" ") if not w.startswith(gcc_only))
    entries.append({"directory": entry["directory"], "file": path, "command": command})

# The fuzz targets take the flags of a target that sees the whole tree (a
# test's: each library sees only its layer's headers).
library = next(e for e in entries
               if any(w.startswith("-I") and os.path.realpath(w[2:]) == root
                      for w in e["command"].split(" ")))
for path in sorted(glob.glob(os.path.join(root, "fuzz", "*.cpp"))):
    words = library["command"].split(" ")
    words[words.index("-o") + 1] = os.path.join(build, "lint", os.path.basename(path) + ".o")
    words[words.index("-c") + 1] = path
    entries.append({"directory": library["directory"], "file": path, "command": " ".join(words)})
with open(out, "w") as database:
    json.dump(entries, database, indent=1)
with open(os.path.join(os.path.dirname(out), "files"), "w") as files:
    files.writelines(entry["file"] + "\n" for entry in entries)
EOF
files=$work/files

# clang-tidy, one process per file; a file it cannot compile makes it fail.
tidy_failed=0
# shellcheck disable=SC2016
xargs -P "$jobs" -n 1 sh -c '"$0" -p "$1" --quiet "$2" > "$1/$(echo "$2" | tr / _).tidy" 2>&1 \
  || echo "$2" >> "$1/tidy-failed"' "$tidy" "$work" < "$files" || true
[ ! -f "$work/tidy-failed" ] || tidy_failed=1

# cppcheck, all files at once. Its one check left out, useStlAlgorithm: a
# plain loop that fills a vector reads as well as std::transform does.
cppcheck_failed=0
cppcheck --project="$work/compile_commands.json" --cppcheck-build-dir="$work/cppcheck" \
  -j "$jobs" --std=c++20 --library=posix,googletest --inline-suppr --quiet \
  --enable=warning,style,performance,portability --suppress=useStlAlgorithm --error-exitcode=1 \
  --template='{file}:{line}:{column}: {message} [{id}]' 2> "$work/cppcheck.out" || cppcheck_failed=1

findings=$(
  {
    cat "$work"/*.tidy 2>/dev/null | sed -n 's/^\([^ :]*:[0-9]*:[0-9]*\): \(warning\|error\): /\1: /p'
    grep -E '^[^ :]+:[0-9]+:[0-9]+: ' "$work/cppcheck.out" || true
  } | sed "s|^$root/||; s|^[^ :]*/layers/[^/ :]*/||" | sort -u
)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  echo "lint: $(printf '%s\n' "$findings" | wc -l) finding(s)" >&2
  exit 1
fi
if [ "$tidy_failed" -ne 0 ] || [ "$cppcheck_failed" -ne 0 ]; then
  cat "$work"/*.tidy "$work/cppcheck.out" >&2
  echo "lint: a checker failed without a finding to show (its output is above)" >&2
  exit 1
fi
echo "lint: no findings in $(wc -l < "$files") files"
