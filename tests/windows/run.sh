#!/usr/bin/env bash
# The Windows suite: builds the tool's libraries for x86 and x64
# (scripts/cross-libs.sh) and nuvaudio.exe on them, cross-builds the DLLs
# and the test hosts with MinGW for x86 (32-bit) and x64 (64-bit) and packs
# each zip with the exe, then runs everything under Wine (a 32-bit and a
# 64-bit prefix) and compares every output with what the Linux build writes
# for the same input (tests/windows/suite.py has the DLLs' checks,
# tests/windows/cli_suite.py the exe's).
#
# usage: tests/windows/run.sh [--arch x86|x64|both] [--win-build DIR]
#                             [--win64-build DIR] [--win-tool-build DIR]
#                             [--tool-build DIR] [--linux-build DIR]
#   --arch A           which builds to test (default: both)
#   --win-build DIR    the 32-bit MinGW build tree (default: build-win);
#                      configured with cmake/mingw-i686.cmake when it has no
#                      cache yet
#   --win64-build DIR  the 64-bit one (default: build-win64), configured
#                      with cmake/mingw-x86_64.cmake
#   --win-tool-build DIR
#                      the 32-bit build of the tool (default:
#                      build-win-tool), on the libraries
#                      scripts/cross-libs.sh builds (its cache is outside
#                      the clone, so a second run on one machine is warm)
#   --tool-build DIR   the 64-bit one (default: build-win64-tool)
#   --linux-build DIR  the Linux build tree whose bin/nuvaudio writes the
#                      reference outputs (default: build); configured when
#                      it has no cache yet
# Environment:
#   CI=true            a missing tool is a failure, not a skip
#   NUV_JOBS=N         parallel build jobs (default: the number of cores)
#   NUV_SCREENSHOT=F   keep a screenshot of the message box test in F
#                      (needs ImageMagick's import or xwd)
#   NUV_KEEP_WORK=1    keep the work folder with every input and output
#
# Closes with "N passed, N failed" over both architectures; exits non-zero
# on any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arches=(x86 x64)
win_build=$root/build-win
win64_build=$root/build-win64
tool_build=$root/build-win64-tool
win_tool_build=$root/build-win-tool
linux_build=$root/build

usage() { sed -n '10,37p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      case $2 in
        x86 | x64) arches=("$2") ;;
        both) arches=(x86 x64) ;;
        *) usage >&2; exit 2 ;;
      esac
      shift 2 ;;
    --win-build) win_build=$2; shift 2 ;;
    --win64-build) win64_build=$2; shift 2 ;;
    --tool-build) tool_build=$2; shift 2 ;;
    --win-tool-build) win_tool_build=$2; shift 2 ;;
    --linux-build) linux_build=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
win_build=$(realpath -m "$win_build")
win64_build=$(realpath -m "$win64_build")
tool_build=$(realpath -m "$tool_build")
win_tool_build=$(realpath -m "$win_tool_build")
jobs=${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}
linux_build=$(realpath -m "$linux_build")

setup_failed() {
  echo "Windows suite: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

# Per architecture: the build tree, the toolchain file, the MinGW triple and
# Wine's prefix kind.
declare -A tree=([x86]=$win_build [x64]=$win64_build)
declare -A toolchain=([x86]=mingw-i686.cmake [x64]=mingw-x86_64.cmake)
declare -A triple=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)
declare -A winearch=([x86]=win32 [x64]=win64)
declare -A flavour=([x86]=win32 [x64]=win64)
declare -A tool_tree=([x86]=$win_tool_build [x64]=$tool_build)

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || missing+=(cmake)
have python3 || missing+=(python3)
for arch in "${arches[@]}"; do
  t=${triple[$arch]}
  have "$t-g++-win32" || have "$t-g++" || missing+=("$t-g++")
  have "$t-objdump" || missing+=("$t-objdump")
done
have llvm-readobj || missing+=(llvm-readobj)
have llvm-dlltool || have llvm-dlltool-14 || missing+=(llvm-dlltool)
for tool in wine wineboot wineserver Xvfb xdotool; do have "$tool" || missing+=("$tool"); done
if [[ " ${arches[*]} " == *" x64 "* ]]; then
  # Debian's wine64 puts its loader beside wine's, outside PATH.
  have wine64 || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
fi
# The tool: std::thread needs the posix-threads flavour; the read check's
# inputs come from ffmpeg; apt-get source needs dpkg-source.
for arch in "${arches[@]}"; do
  have "${triple[$arch]}-g++-posix" || missing+=("${triple[$arch]}-g++-posix")
done
for tool in ffmpeg ninja pkg-config dpkg-source make; do have "$tool" || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "${CI:-}" = true ]; then
    setup_failed "missing ${missing[*]}; scripts/install-windows-tools.sh installs them"
  fi
  echo "Skipping the Windows suite: ${missing[*]} not installed" \
       "(scripts/install-windows-tools.sh installs them)."
  exit 0
fi

# The tool first: each zip takes its nuvaudio.exe. Only what the suite
# runs is built: the exe, the codec DLLs beside it, the host that holds a
# file open, and on x64 the reader host.
for arch in "${arches[@]}"; do
  t=${triple[$arch]}
  echo "== Cross libraries for $t (scripts/cross-libs.sh)"
  started=$SECONDS
  NUV_JOBS=$jobs "$root/scripts/cross-libs.sh" --target "${t%%-*}" 2>&1 | grep -v '^W: ' ||
    setup_failed "scripts/cross-libs.sh --target ${t%%-*} failed"
  echo "== cross libraries for $t: $((SECONDS - started)) s"
  cross=${NUV_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nuvaudio-cross}/$t/cross-libs.cmake
  build=${tool_tree[$arch]}
  echo "== Windows $arch tool in $build"
  started=$SECONDS
  # Configured every time (seconds when the cache exists): a tree made for
  # fewer layers gets them all.
  cmake -S "$root" -B "$build" --toolchain "$root/cmake/${toolchain[$arch]}" \
        -DCMAKE_BUILD_TYPE=Release -DNUV_MINGW_THREADS=posix -DNUV_CROSS_LIBS="$cross" \
        -DNUV_WINDOWS_LAYERS="prompts;prep;set;bank;review;cli" \
        >/dev/null || setup_failed "configuring $build failed"
  targets=(nuvaudio_cli NuvAdpcmEnc NuvAdpcmDec nuv_tool_platform_test)
  [ "$arch" = x64 ] && targets+=(nuv_read_digest)
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" >/dev/null ||
    setup_failed "building $build failed"
  echo "== $arch tool: $((SECONDS - started)) s"
done

version=
for arch in "${arches[@]}"; do
  build=${tree[$arch]}
  echo "== Windows $arch build in $build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" --toolchain "$root/cmake/${toolchain[$arch]}" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null || setup_failed "configuring $build failed"
  fi
  cmake "$build" -DNUV_WINDOWS_TOOL="${tool_tree[$arch]}/bin/nuvaudio.exe" >/dev/null ||
    setup_failed "configuring $build failed"
  cmake --build "$build" --parallel "$jobs" >/dev/null || setup_failed "building $build failed"
  cmake --build "$build" --target package >/dev/null || setup_failed "packing the $arch zip failed"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  package=$build/NuvAudio-$version-${flavour[$arch]}.zip
  [ -n "$version" ] && [ -f "$package" ] || setup_failed "no $package"
done

echo "== Linux reference build in $linux_build"
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null \
    || setup_failed "configuring $linux_build failed"
fi
cmake --build "$linux_build" --parallel "$jobs" --target nuvaudio_cli nuvaudio NuvAdpcmEnc NuvAdpcmDec \
  nuv_search_paths nuv_read_digest \
  >/dev/null || setup_failed "building $linux_build failed"

# Mono and Gecko are never needed and their installers would only slow the
# first run of a prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

work_root=$(mktemp -d /tmp/nuvwin.XXXXXX)
cleanup() {
  for arch in "${arches[@]}"; do
    WINEPREFIX=${tree[$arch]}/wine-prefix wineserver -k >/dev/null 2>&1 || true
  done
  if [ -n "${NUV_KEEP_WORK:-}" ]; then echo "Work folder kept: $work_root"; else rm -rf "$work_root"; fi
}
trap cleanup EXIT

# prepare_prefix: the prefix of $WINEPREFIX, made when missing, with one
# server for the whole run and the prefix's services started here with no
# terminal attached, so no run inherits them. The relay trace is limited to
# MessageBoxA: a run with WINEDEBUG=+relay then logs exactly the boxes it
# shows (and any fault in a DLL entry point), which the suite reads.
prepare_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Creating the Wine prefix $WINEPREFIX ($WINEARCH)"
    wineboot -i </dev/null >/dev/null 2>&1 || setup_failed "wineboot -i failed for $WINEARCH (are wine32 and wine64 installed?)"
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1 || setup_failed "wineboot failed"
  wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f \
    </dev/null >/dev/null 2>&1 || setup_failed "cannot set the relay filter"
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 || setup_failed "cannot turn off the crash dialog"
}

status=0
passed=0
failed=0
for arch in "${arches[@]}"; do
  build=${tree[$arch]}
  # A prefix of each kind, kept inside its build tree.
  export WINEARCH=${winearch[$arch]}
  export WINEPREFIX=$build/wine-prefix
  prepare_prefix
  echo "== Wine suite, $arch"
  work=$work_root/$arch
  mkdir -p "$work"
  log=$work_root/$arch.log
  started=$SECONDS
  extra=()
  if [ "$arch" = x64 ]; then
    extra=(--read-digest "$tool_build/bin/nuv_read_digest.exe"
           --linux-read-digest "$linux_build/bin/nuv_read_digest")
  fi
  python3 "$root/tests/windows/suite.py" --arch "$arch" --win-bin "$build/bin" "${extra[@]}" \
    --linux-cli "$linux_build/bin/nuvaudio" --linux-lib "$linux_build/lib/libnuvaudio.so" \
    --work "$work" --version "$version" --tool-exe "${tool_tree[$arch]}/bin/nuvaudio.exe" \
    --package "$build/NuvAudio-$version-${flavour[$arch]}.zip" 2>&1 | tee "$log" || status=1
  echo "== $arch: $((SECONDS - started)) s"
  started=$SECONDS
  python3 "$root/tests/windows/cli_suite.py" --arch "$arch" \
    --exe "${tool_tree[$arch]}/bin/nuvaudio.exe" \
    --holder "${tool_tree[$arch]}/bin/nuv_tool_platform_test.exe" \
    --linux-cli "$linux_build/bin/nuvaudio" --work "$work_root/$arch-exe" 2>&1 |
    tee -a "$log" || status=1
  wineserver -k >/dev/null 2>&1 || true
  echo "== $arch exe: $((SECONDS - started)) s"
  lines=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" || true)
  if [ "$(wc -l <<<"$lines")" -ne 2 ]; then
    failed=$((failed + 1))
    status=1
  fi
  while read -r line; do
    [ -n "$line" ] || continue
    passed=$((passed + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.*passed, ([0-9]+) failed.*/\1/' <<<"$line")))
  done <<<"$lines"
done
echo "${passed} passed, ${failed} failed"
exit "$status"
