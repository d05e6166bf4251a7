#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the Windows
# suite need on a fresh Debian 12 machine. Run as root; safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config python3 \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  clang llvm libclang-rt-14-dev \
  sox ffmpeg espeak-ng hyperfine \
  asterisk-core-sounds-fr-wav asterisk-moh-opsound-wav >/dev/null

here="$(cd "$(dirname "$0")" && pwd)"
if [ -x "$here/install-windows-tools.sh" ]; then
  "$here/install-windows-tools.sh"
fi
