#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the Windows
# suite need on a fresh Debian 12 machine. Run as root; safe to run again.
# With --if-missing it installs the Debian packages only when one of them is
# missing, and does nothing otherwise: the Quick start scripts call it so.
set -euo pipefail

# What the build, the tests and the benchmarks take from Debian.
packages=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang llvm libclang-rt-14-dev
  sox ffmpeg espeak-ng hyperfine
  nlohmann-json3-dev python3-pytest python3-pexpect man-db
  libsndfile1-dev libsoxr-dev libebur128-dev  # the preparation layer: reading, resampling, loudness
  abigail-tools  # the ABI check of libnuvaudio.so against library/abi
  asterisk-core-sounds-fr-wav asterisk-moh-opsound-wav  # real recordings for the benchmarks
)

only_missing=false
if [ "${1:-}" = "--if-missing" ]; then
  only_missing=true
  command -v dpkg-query >/dev/null || exit 0  # not Debian: nothing to check against
  missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && exit 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}; run scripts/install-deps.sh as root" >&2
    exit 1
  fi
  echo "install-deps: installing the missing packages: ${missing[*]}" >&2
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

here="$(cd "$(dirname "$0")" && pwd)"
if ! $only_missing && [ -x "$here/install-windows-tools.sh" ]; then
  "$here/install-windows-tools.sh"
fi
