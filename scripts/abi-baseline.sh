#!/usr/bin/env bash
# Writes the ABI baseline of libnuvaudio.so (core/library/abi/libnuvaudio.abi)
# from a release build, for tests/abi to compare every later build with.
#
# usage: scripts/abi-baseline.sh [build dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
abidw --no-corpus-path --no-show-locs --drop-private-types --drop-undefined-syms \
  --exported-interfaces-only --headers-dir include "$build/lib/libnuvaudio.so" \
  > core/library/abi/libnuvaudio.abi
echo "abi-baseline.sh: wrote core/library/abi/libnuvaudio.abi"
