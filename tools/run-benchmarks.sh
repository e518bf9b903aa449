#!/bin/sh
# Runs every benchmark the build produced (build/bin/bench_*).
set -eu
build=${1:-build}
found=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "=== $(basename "$b")"
  "$b"
done
if [ "$found" -eq 0 ]; then
  echo "no benchmarks built" >&2
  exit 1
fi
