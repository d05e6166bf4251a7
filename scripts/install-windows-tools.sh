#!/usr/bin/env bash
# Installs what the Windows build and its Wine suite need on Debian 12, as
# root: the 32-bit MinGW-w64 cross compiler (win32 threads, so its runtime
# links statically), llvm for llvm-dlltool (the MSVC import library) and
# llvm-readobj, 32-bit Wine, and Xvfb with xdotool for the message box
# test. Safe to run again: it does nothing when everything is there.
set -euo pipefail

packages=(g++-mingw-w64-i686-win32 llvm wine wine32:i386 xvfb xdotool)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "Windows build tools already installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-windows-tools.sh: run as root (missing: ${missing[*]})" >&2
  exit 1
fi

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
