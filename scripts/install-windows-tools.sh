#!/usr/bin/env bash
# Installs what the Windows build and its Wine suite need on Debian 12, as
# root: the windows group of scripts/install-deps.sh (MinGW-w64 for i686 and
# x86_64, llvm, 32-bit and 64-bit Wine, Xvfb, xdotool). Safe to run again: it does nothing when
# everything is there.
exec "$(dirname "$0")/install-deps.sh" --if-missing windows
