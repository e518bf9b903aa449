#!/bin/sh
# `make demo`: writes a synthetic star field (1024 x 4096 samples, Motorola
# order) and opens it in the viewer with the grey ramp over samples 0 to 4095.
#
# demo.sh --check-display succeeds when a window can be asked for (an X11 or
# Wayland display is named); otherwise it says so on one line and fails.
set -eu
if [ "${1:-}" = --check-display ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exit 0
  fi
  echo "make demo: the demo needs a graphical display (X11 or Wayland), and neither DISPLAY" \
    "nor WAYLAND_DISPLAY is set: run it in a desktop session's terminal, or over ssh -X."
  exit 1
fi
build=${1:-build}
mkdir -p "$build/demo"
sample="$build/demo/stars.raw"
"$build/bin/make_sample" --out "$sample" --width 1024 --height 4096 --order M
exec "$build/bin/Morvik" M 1024 4096 "$sample" 0 12
