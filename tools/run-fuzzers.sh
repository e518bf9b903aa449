#!/bin/sh
# Runs every fuzz target the fuzz build produced (build-fuzz/bin/fuzz_*) for a
# bounded time each, starting from its seed corpus in fuzz/corpus/<name>/.
# New inputs go to a scratch corpus in the build folder, so the repo's seeds
# stay as they are.
set -eu
build=${1:-build-fuzz}
seconds=${2:-60}
found=0
failed=0
passed_targets=0
failed_targets=0
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "=== $name for ${seconds}s"
  log="$build/$name.log"
  status=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1 || status=$?
  tail -n 25 "$log"
  if [ "$status" -ne 0 ]; then
    echo "$name failed with status $status (log: $log)"
    failed=1
    failed_targets=$((failed_targets + 1))
  else
    passed_targets=$((passed_targets + 1))
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
echo "fuzz: $passed_targets passed, $failed_targets failed"
exit "$failed"
