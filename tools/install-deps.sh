#!/bin/sh
# Installs the Debian packages the build and the tests need, and only those
# that are missing: a machine that has them all is left alone.
set -eu

# The users' build needs only cmake make g++ libsdl2-dev libcfitsio-dev zlib1g-dev
# console-setup-linux (and gzip, always there); the rest is for the tests,
# benchmarks and fuzzers: mandoc and man-db lint the manual pages, dpkg-dev and
# file let CPack work out the Debian package's dependencies, and the window
# probe of the tests and benchmarks counts a window's frames (DAMAGE) and types
# into it (XTest); acl and attr read back the config file's ACL and extended
# attributes; lintian, hardening-check (devscripts), strings (binutils),
# desktop-file-validate with update-desktop-database (desktop-file-utils),
# shared-mime-info and gio (libglib2.0-bin) check the package; clang-tidy and
# cppcheck are `make lint`'s checkers.
packages="cmake make g++ clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev
libbenchmark-dev libsdl2-dev libx11-dev console-setup-linux gzip xvfb xdotool
imagemagick x11-utils python3 strace mandoc man-db dpkg-dev file libcfitsio-dev
libxdamage-dev libxtst-dev acl attr zlib1g-dev libcfitsio-bin
lintian devscripts binutils desktop-file-utils shared-mime-info libglib2.0-bin
clang-tidy cppcheck"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "Installing missing packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
