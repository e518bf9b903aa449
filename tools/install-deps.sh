#!/bin/sh
# Installs the Debian packages the build and the tests need, and only those
# that are missing: a machine that has them all is left alone.
set -eu

# The users' build needs only cmake make g++ libsdl2-dev libcfitsio-dev wcslib-dev zlib1g-dev
# console-setup-linux (and gzip, always there); the rest is for the tests,
# benchmarks and fuzzers: mandoc and man-db lint the manual pages, dpkg-dev and
# file let CPack work out the Debian package's dependencies, and the window
# probe of the tests and benchmarks counts a window's frames (DAMAGE) and types
# into it (XTest); acl and attr read back the config file's ACL and extended
# attributes; lintian, hardening-check (devscripts), strings (binutils),
# desktop-file-validate with update-desktop-database (desktop-file-utils),
# shared-mime-info and gio (libglib2.0-bin) check the package; clang-tidy and
# cppcheck are `make lint`'s checkers; libsep-dev measures stars beside ours in the tests.
packages="cmake make g++ clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev
libbenchmark-dev libsdl2-dev libx11-dev console-setup-linux gzip xvfb xdotool
imagemagick x11-utils python3 strace mandoc man-db dpkg-dev file libcfitsio-dev wcslib-dev
libxdamage-dev libxtst-dev acl attr zlib1g-dev libcfitsio-bin
lintian devscripts binutils desktop-file-utils shared-mime-info libglib2.0-bin
clang-tidy cppcheck libsep-dev"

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

# Another install or an upgrade (often at a machine's first boot) may hold
# the package manager's locks. apt-get then waits for them, up to
# APT_LOCK_TIMEOUT seconds, and this says so in one line instead of apt's
# line a second. apt-get update does not wait for its lock of the package
# lists itself: it is tried again until that lock is free.
lock_timeout=${APT_LOCK_TIMEOUT:-300}
said_busy=$(mktemp)
status_file=$(mktemp)
output=$(mktemp)
trap 'rm -f "$said_busy" "$status_file" "$output"' EXIT

say_busy() {
  if [ ! -s "$said_busy" ]; then
    echo "The package manager is busy (another install or upgrade runs);" \
      "waiting for it, up to $lock_timeout s..."
    echo yes >"$said_busy"
  fi
}

# apt-get with its output shown, but its waiting lines replaced by ours.
apt_get() {
  { $SUDO apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>&1; echo $? >"$status_file"; } |
    while IFS= read -r line; do
      case $line in
        "Waiting for cache lock"*) say_busy ;;
        *) printf '%s\n' "$line" ;;
      esac
    done
  return "$(cat "$status_file")"
}

waited=0
until apt_get update -q >"$output"; do
  if ! grep -q "Could not get lock" "$output" || [ "$waited" -ge "$lock_timeout" ]; then
    cat "$output"
    exit 1
  fi
  say_busy
  sleep 2
  waited=$((waited + 2))
done
cat "$output"
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $missing
