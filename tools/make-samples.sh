#!/bin/sh
# `make samples`: the sample images the README's examples open, written into
# BUILD/samples/ by make_sample (the same options always give the same bytes):
#   stars.raw  1024 x 4096, Motorola order, no header
#   frame.raw  1024 x 1024, Intel order, no header
#   scan.raw   1024 x 4096, Motorola order, behind a 512-byte header
#   sky.fits   800 x 600, BITPIX 16 with BZERO 32768, one header block
set -eu
build=${1:-build}
samples="$build/samples"
make_sample="$build/bin/make_sample"
mkdir -p "$samples"
"$make_sample" --out "$samples/stars.raw" --width 1024 --height 4096 --order M
"$make_sample" --out "$samples/frame.raw" --width 1024 --height 1024 --order I
"$make_sample" --out "$samples/scan.raw" --width 1024 --height 4096 --order M --header 512
"$make_sample" --out "$samples/sky.fits" --width 800 --height 600 --fits
echo "Samples written into $samples/: stars.raw frame.raw scan.raw sky.fits"
