#!/usr/bin/env bash
# Compares the built libnuvaudio.so with the ABI baseline in the tree.
# Any difference fails, additions too: a new entry goes into the baseline
# on purpose (scripts/abi-baseline.sh), with its version node.
#
# usage: check_abi.sh <libnuvaudio.so> <baseline.abi>
set -euo pipefail
library="$1" baseline="$2"
if ! command -v abidiff >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "check_abi.sh: abidiff (Debian package abigail-tools) is missing" >&2
    exit 1
  fi
  echo "check_abi.sh: skipped, abidiff (Debian package abigail-tools) is not installed"
  exit 77
fi
status=0
# The baseline holds only what the public headers declare; the library side
# is read whole, and only what its exported functions reach is compared.
abidiff "$baseline" "$library" || status=$?
if [ "$status" -ne 0 ]; then
  echo "check_abi.sh: libnuvaudio.so differs from $baseline (abidiff status $status);" \
    "if the change is intended, run scripts/abi-baseline.sh" >&2
  exit 1
fi
echo "check_abi.sh: libnuvaudio.so matches $baseline"
