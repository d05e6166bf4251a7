#!/usr/bin/env bash
# Installs everything the build, every test suite (main, sanitizers,
# Windows under Wine, browser, Debian packages, WebAssembly), the benchmarks
# and the other layers need on a fresh Debian 12 machine. Run as root; safe
# to run again.
#
# usage: scripts/install-deps.sh [--if-missing] [GROUP...]
#   GROUP          base, windows, browser, debian or wasm (default: all)
#   --if-missing   do nothing when every package of the groups is installed;
#                  otherwise install them, which needs root. The Quick start
#                  scripts call it so.
# apt waits up to 10 minutes for another apt or dpkg run to finish instead of
# failing on its lock.
set -euo pipefail

# The build, the tests, the benchmarks and the layers beside the core.
base=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format llvm libclang-rt-14-dev
  sox ffmpeg espeak-ng hyperfine
  nlohmann-json3-dev python3-pytest python3-pexpect man-db
  python3-cffi python3-numpy                  # the Python binding and its tests
  python3-pip python3-setuptools python3-wheel  # the Python package's offline install
  python3-venv                                # the wheel installed into a fresh venv
  libsndfile1-dev libsoxr-dev libebur128-dev  # the preparation layer: reading, resampling, loudness
  libfftw3-dev libpng-dev                     # spectra and their pictures
  abigail-tools                               # the library's ABI check
  strace                                      # holds the tool in a write for the signal tests
  # Real recordings for the benchmarks and tests; asterisk-core-sounds-fr makes
  # the usual link /usr/share/asterisk/sounds/fr to the French prompts.
  asterisk-core-sounds-fr-wav asterisk-core-sounds-fr asterisk-moh-opsound-wav
)
# The Windows suite: the 32-bit and 64-bit MinGW-w64 cross compilers (win32
# threads for the DLLs, so their runtime links statically; posix threads
# for nuvaudio.exe and its layers, which need std::thread), llvm for
# llvm-dlltool (the MSVC import libraries) and llvm-readobj, 32-bit and
# 64-bit Wine, Xvfb with xdotool for the message box test, and dpkg-dev for
# apt-get source (scripts/cross-libs.sh).
windows=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-posix
         g++-mingw-w64-x86-64-posix llvm
         wine wine32:i386 wine64 xvfb xdotool dpkg-dev)
# The browser suite.
browser=(chromium chromium-driver python3-selenium)
# The Debian packages' check (CPack and dpkg-shlibdeps come with base).
debian=(lintian)
# The npm package in WebAssembly; Node.js and npm are the machine's own.
wasm=(emscripten node-typescript)

only_missing=false
groups=()
for arg in "$@"; do
  case "$arg" in
    --if-missing) only_missing=true ;;
    base | windows | browser | debian | wasm) groups+=("$arg") ;;
    *) sed -n '7,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ ${#groups[@]} -eq 0 ] && groups=(base windows browser debian wasm)

packages=()
for group in "${groups[@]}"; do
  declare -n list="$group"
  packages+=("${list[@]}")
  unset -n list
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if $only_missing; then
  command -v dpkg-query >/dev/null || exit 0  # not Debian: nothing to check against
  missing=()
  for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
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

apt=(apt-get -o DPkg::Lock::Timeout=600 -qq)
# wine32 is an i386 package.
if [[ " ${packages[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${packages[@]}" >/dev/null
