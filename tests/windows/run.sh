#!/usr/bin/env bash
# The Windows suite: cross-builds the 32-bit DLLs and nuvhost.exe with MinGW
# and packs the zip, then runs them under Wine and compares every output
# with what the Linux build writes for the same input (tests/windows/suite.py
# has the checks).
#
# usage: tests/windows/run.sh [--win-build DIR] [--linux-build DIR]
#   --win-build DIR    the MinGW build tree (default: build-win); configured
#                      with cmake/mingw-i686.cmake when it has no cache yet
#   --linux-build DIR  the Linux build tree whose bin/nuvaudio writes the
#                      reference outputs (default: build); configured when
#                      it has no cache yet
# Environment:
#   CI=true            a missing tool is a failure, not a skip
#   NUV_SCREENSHOT=F   keep a screenshot of the message box test in F
#                      (needs ImageMagick's import or xwd)
#   NUV_KEEP_WORK=1    keep the work folder with every input and output
#
# Closes with "N passed, N failed"; exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win_build=$root/build-win
linux_build=$root/build

usage() { sed -n '6,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case $1 in
    --win-build) win_build=$2; shift 2 ;;
    --linux-build) linux_build=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
win_build=$(realpath -m "$win_build")
linux_build=$(realpath -m "$linux_build")

setup_failed() {
  echo "Windows suite: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || missing+=(cmake)
have python3 || missing+=(python3)
have i686-w64-mingw32-g++-win32 || have i686-w64-mingw32-g++ || missing+=(i686-w64-mingw32-g++)
have i686-w64-mingw32-objdump || missing+=(i686-w64-mingw32-objdump)
have llvm-readobj || missing+=(llvm-readobj)
have llvm-dlltool || have llvm-dlltool-14 || missing+=(llvm-dlltool)
for tool in wine wineboot wineserver Xvfb xdotool; do have "$tool" || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "${CI:-}" = true ]; then
    setup_failed "missing ${missing[*]}; scripts/install-windows-tools.sh installs them"
  fi
  echo "Skipping the Windows suite: ${missing[*]} not installed" \
       "(scripts/install-windows-tools.sh installs them)."
  exit 0
fi

echo "== Windows build in $win_build"
if [ ! -f "$win_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$win_build" --toolchain "$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null || setup_failed "configuring $win_build failed"
fi
cmake --build "$win_build" --parallel >/dev/null || setup_failed "building $win_build failed"
cmake --build "$win_build" --target package >/dev/null || setup_failed "packing the zip failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt")
package=$win_build/NuvAudio-$version-win32.zip
[ -n "$version" ] && [ -f "$package" ] || setup_failed "no $package"

echo "== Linux reference build in $linux_build"
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null \
    || setup_failed "configuring $linux_build failed"
fi
cmake --build "$linux_build" --parallel --target nuvaudio_cli nuvaudio NuvAdpcmEnc NuvAdpcmDec \
  >/dev/null || setup_failed "building $linux_build failed"

# A 32-bit prefix of our own, kept inside the Windows build tree. Mono and
# Gecko are never needed and their installers would only slow the first run.
export WINEARCH=win32
export WINEPREFIX=$win_build/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Creating the Wine prefix $WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || setup_failed "wineboot -i failed (is wine32 installed?)"
  wineserver -w
fi

work=$(mktemp -d /tmp/nuvwin.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${NUV_KEEP_WORK:-}" ]; then echo "Work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# One server for the whole run, and the prefix's services started here with
# no terminal attached, so no run inherits them. The relay trace is limited
# to MessageBoxA: a run with WINEDEBUG=+relay then logs exactly the boxes it
# shows (and any fault in a DLL entry point), which the suite reads.
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1 || setup_failed "wineboot failed"
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f \
  </dev/null >/dev/null 2>&1 || setup_failed "cannot set the relay filter"
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1 || setup_failed "cannot turn off the crash dialog"

echo "== Wine suite"
status=0
python3 "$root/tests/windows/suite.py" --win-bin "$win_build/bin" \
  --linux-cli "$linux_build/bin/nuvaudio" --linux-lib "$linux_build/lib/libnuvaudio.so" \
  --work "$work" \
  --version "$version" --package "$package" || status=$?
exit "$status"
