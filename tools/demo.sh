#!/bin/sh
# `make demo`: writes a synthetic star field (1024 x 4096 samples, Motorola
# order) and opens it in the viewer with the grey ramp over samples 0 to 4095.
set -eu
build=${1:-build}
mkdir -p "$build/demo"
sample="$build/demo/stars.raw"
"$build/bin/make_sample" --out "$sample" --width 1024 --height 4096 --order M
exec "$build/bin/Morvik" M 1024 4096 "$sample" 0 12
