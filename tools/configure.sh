#!/bin/sh
# Configures a build folder for the Makefile: a new folder as a release
# build with debug information, and an existing one again only when a
# setting given to make (NAME=VALUE) differs from the one it holds, so that
# `make BUILD_TESTING=OFF` once and `make install` later stay a users' build.
set -eu
build=$1
shift
cache=$build/CMakeCache.txt
if [ -f "$cache" ]; then
  differs=
  for setting in "$@"; do
    grep -q "^${setting%%=*}:[A-Z]*=${setting#*=}\$" "$cache" || differs=1
  done
  [ -n "$differs" ] || exit 0
  set -- $(for setting in "$@"; do printf -- '-D%s ' "$setting"; done)
else
  set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo $(for setting in "$@"; do printf -- '-D%s ' "$setting"; done)
fi
echo cmake -S . -B "$build" "$@"
exec cmake -S . -B "$build" "$@"
