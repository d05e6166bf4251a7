#!/usr/bin/env bash
# Builds the libraries the command-line tool links with for a MinGW-w64
# target, as static libraries, from Debian's source packages of exactly the
# versions installed here (so the Windows tool reads, resamples and measures
# with the code the Linux tool uses). No binary comes from anywhere else.
#
# usage: scripts/cross-libs.sh [--target x86_64|i686] [--list] [PACKAGE...]
#   --target T   x86_64 (default) or i686
#   --list       print the source packages and their pinned versions, build
#                nothing
#   PACKAGE      build only these source packages (and what they need);
#                default: all of them
# Environment:
#   NUV_CROSS_CACHE  the cache (default: ${XDG_CACHE_HOME:-$HOME/.cache}/nuvaudio-cross)
#   NUV_JOBS         parallel jobs (default: the number of cores)
#
# Layout of the cache, outside any clone so a fresh clone builds warm:
#   src/<package>-<version>/                the unpacked source package
#   <triple>/<package>-<version>/           what it installed: include/, lib/
#   <triple>/<package>-<version>/.built     written last; names the recipe
#   <triple>/cross-libs.cmake               for CMake: -DNUV_CROSS_LIBS=<this file>
# A package is built again only when its installed version or its recipe
# below changes. Fetching a source needs a deb-src entry for the sources
# apt already uses; when there is none the script adds one
# (/etc/apt/sources.list.d/nuvaudio-deb-src.sources, which needs root) and
# runs apt-get update.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=x86_64
list_only=false
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) target=$2; shift 2 ;;
    --list) list_only=true; shift ;;
    -h | --help) sed -n '7,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) sed -n '7,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    *) wanted+=("$1"); shift ;;
  esac
done
case $target in
  x86_64 | i686) triple=$target-w64-mingw32 ;;
  *) echo "cross-libs: --target is x86_64 or i686" >&2; exit 2 ;;
esac
# Float code on i686 defaults to the x87 unit, whose 80-bit registers round
# otherwise than SSE2 does on x86_64 and on Debian's Linux builds: the
# lossy decoders (Vorbis, Opus, MP3) would give other samples. SSE2 math
# gives Opus and MP3 the Linux build's bits (and every x86 processor
# Windows still runs on has it).
arch_flags=
[ "$target" = i686 ] && arch_flags="-msse2 -mfpmath=sse"
jobs=${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}
cache=${NUV_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nuvaudio-cross}
toolchain=$root/cmake/mingw-$target.cmake

# Source package, the installed binary package whose version pins it, and
# the source packages it needs first. In build order.
order=(zlib libpng1.6 libogg libvorbis flac opus mpg123 lame libsndfile libsoxr libebur128 fftw3
       nlohmann-json3)
declare -A pin=(
  [zlib]=zlib1g-dev [libpng1.6]=libpng-dev [libogg]=libogg-dev [libvorbis]=libvorbis-dev
  [flac]=libflac-dev [opus]=libopus-dev [mpg123]=libmpg123-dev [lame]=libmp3lame0
  [libsndfile]=libsndfile1-dev [libsoxr]=libsoxr-dev [libebur128]=libebur128-dev
  [fftw3]=libfftw3-dev [nlohmann-json3]=nlohmann-json3-dev)
declare -A needs=(
  [libpng1.6]=zlib [libvorbis]=libogg [flac]=libogg
  [libsndfile]="libogg libvorbis flac opus mpg123 lame")

log() { echo "cross-libs: $*" >&2; }
die() { log "$*"; exit 1; }

version_of() {
  local v
  v=$(dpkg-query -W -f='${source:Version}\n' "${pin[$1]}" 2>/dev/null | head -1) ||
    die "${pin[$1]} is not installed, so the version of $1 to build is unknown (scripts/install-deps.sh)"
  [ -n "$v" ] || die "no version for ${pin[$1]}"
  echo "$v"
}
# A directory name for a version: no epoch.
dir_version() { echo "${1#*:}"; }

if $list_only; then
  for pkg in "${order[@]}"; do printf '%-16s %s\n' "$pkg" "$(version_of "$pkg")"; done
  exit 0
fi

# What to build: the packages asked for and everything they need, in order.
declare -A chosen=()
choose() {
  local dep
  [ -n "${pin[$1]:-}" ] || die "unknown package $1 (known: ${order[*]})"
  for dep in ${needs[$1]:-}; do choose "$dep"; done
  chosen[$1]=1
}
if [ ${#wanted[@]} -eq 0 ]; then wanted=("${order[@]}"); fi
for pkg in "${wanted[@]}"; do choose "$pkg"; done

for tool in "$triple-gcc" cmake ninja pkg-config make; do
  command -v "$tool" >/dev/null || command -v "$tool-win32" >/dev/null ||
    die "$tool is missing (scripts/install-deps.sh installs it)"
done
cc=$(command -v "$triple-gcc-win32" || command -v "$triple-gcc")
cxx=$(command -v "$triple-g++-win32" || command -v "$triple-g++")

# ------------------------------------------------------------ sources

has_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eiqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}

# A deb-src twin of every deb entry apt has, same archives and keys.
add_deb_src() {
  [ "$(id -u)" -eq 0 ] || die "apt has no deb-src entry; run once as root to add one"
  local out=/etc/apt/sources.list.d/nuvaudio-deb-src.sources
  log "adding $out and running apt-get update"
  {
    echo "# Source packages for scripts/cross-libs.sh, twins of the deb entries."
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && [ "$file" != "$out" ] || continue
      # Stanzas of type deb only, with their Types line turned to deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      # One-line entries, turned into stanzas.
      sed -nE 's/^[[:space:]]*deb[[:space:]]+(\[([^]]*)\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+)[[:space:]]+(.*)$/Types: deb-src\nURIs: \3\nSuites: \4\nComponents: \5\n/p' "$file"
    done
  } >"$out"
  apt-get -o DPkg::Lock::Timeout=600 -qq update
}

# The suites of the deb-src entries.
source_suites() {
  awk 'BEGIN { RS = "" } /(^|\n)Types:[^\n]*deb-src/ {
         if (match($0, /(^|\n)Suites:[^\n]*/)) {
           n = split(substr($0, RSTART, RLENGTH), w, /[ \t\n]+/)
           for (i = 1; i <= n; i++) if (w[i] != "" && w[i] != "Suites:") print w[i] } }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null
  sed -nE 's/^[[:space:]]*deb-src[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+([^[:space:]]+).*/\2/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
}

# fetch <package> <version>: the unpacked source tree, fetched once.
fetch() {
  local pkg=$1 version=$2 dir
  dir=$cache/src/$pkg-$(dir_version "$version")
  if [ ! -f "$dir/.unpacked" ]; then
    has_deb_src || add_deb_src
    command -v dpkg-source >/dev/null || die "dpkg-source is missing (dpkg-dev)"
    rm -rf "$dir"
    mkdir -p "$dir"
    log "fetching the source of $pkg $version"
    # The version may be in more than one archive (a point release and a
    # security update) and one of them may lack a file: then the same
    # version from each suite in turn.
    local fetched=false wanted
    for wanted in "$pkg=$version" $(source_suites | sed "s|^|$pkg/|"); do
      rm -rf "${dir:?}"/*
      if (cd "$dir" && apt-get -qq source "$wanted" >/dev/null 2>>"$dir/../$pkg.fetch.log") &&
         [ -f "$dir/${pkg}_$(dir_version "$version").dsc" ]; then
        fetched=true
        break
      fi
    done
    $fetched || { cat "$dir/../$pkg.fetch.log" >&2; die "apt-get source $pkg=$version failed"; }
    rm -f "$dir/../$pkg.fetch.log"
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# write_cmake_file <file> <prefix>...: what CMake needs to find the
# libraries in these prefixes: each as a find root (the toolchain file
# searches only beneath its roots and includes this file) and pkg-config's
# folders in them alone.
write_cmake_file() {
  local out=$1 p pc=
  shift
  {
    echo "# Written by scripts/cross-libs.sh for $triple."
    for p in "$@"; do
      echo "list(APPEND CMAKE_FIND_ROOT_PATH \"$p\")"
      echo "list(APPEND CMAKE_PREFIX_PATH \"$p\")"
      pc="$pc${pc:+:}$p/lib/pkgconfig:$p/share/pkgconfig"
    done
    echo "set(ENV{PKG_CONFIG_LIBDIR} \"$pc\")"
    echo 'set(ENV{PKG_CONFIG_PATH} "")'
  } >"$out"
}

# ------------------------------------------------------------ recipes
# Each recipe runs in an empty build folder with $src (the unpacked source,
# never written), $prefix (where it installs) and $deps (the prefixes of
# what it needs) set. Static libraries only; no programs, tests or docs.

cmake_build() {
  write_cmake_file deps.cmake $deps
  cmake -S "$src" -B . -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$arch_flags ${extra_cflags:-}" -DCMAKE_CXX_FLAGS="$arch_flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DNUV_CROSS_LIBS="$PWD/deps.cmake" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >configure.log 2>&1 ||
    { tail -30 configure.log >&2; return 1; }
  cmake --build . --parallel "$jobs" >build.log 2>&1 || { tail -30 build.log >&2; return 1; }
  cmake --install . >install.log 2>&1
}

# Autotools packages build inside a copy of their source.
configure_build() {
  cp -a "$src/." .
  ./configure --host="$triple" --prefix="$prefix" --disable-shared --enable-static "$@" \
    CC="$cc${arch_flags:+ $arch_flags}" CXX="$cxx${arch_flags:+ $arch_flags}" >configure.log 2>&1 ||
    { tail -30 configure.log >&2; return 1; }
  make -j "$jobs" >build.log 2>&1 || { tail -30 build.log >&2; return 1; }
  make install >install.log 2>&1
}

recipe_zlib() {
  # Debian's source drops win32/; zlib's own configure knows MinGW by the
  # compiler's name.
  cp -a "$src/." .
  CHOST=$triple CC="$cc${arch_flags:+ $arch_flags}" ./configure --static --prefix="$prefix" \
    >configure.log 2>&1 ||
    { tail -30 configure.log >&2; return 1; }
  make -j "$jobs" libz.a >build.log 2>&1 || { tail -30 build.log >&2; return 1; }
  make install >install.log 2>&1 || { tail -30 install.log >&2; return 1; }
}
recipe_libpng1.6() {
  cmake_build -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$deps"
}
recipe_libogg() { cmake_build -DINSTALL_DOCS=OFF; }
recipe_libvorbis() { cmake_build; }
recipe_flac() {
  cmake_build -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON
}
# Opus 1.3.1's CMake files are incomplete in its release; its configure is whole.
recipe_opus() { configure_build --disable-doc --disable-extra-programs; }
recipe_mpg123() {
  configure_build --disable-components --enable-libmpg123 --with-default-audio=dummy
}
recipe_lame() {
  configure_build --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks
}
recipe_libsndfile() {
  # FLAC's header declares its functions dllimport unless told the library
  # is static.
  local extra_cflags=-DFLAC__NO_DLL
  cmake_build -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON \
    -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON -DBUILD_REGTEST=OFF \
    -DENABLE_CPACK=OFF || return 1
  # LAME has no .pc of its own, so a static link (pkg-config --static)
  # needs to be told where libmp3lame.a is.
  local lame
  for lame in $deps; do
    case $lame in */lame-*) sed -i "s|^Libs.private: -lmp3lame|Libs.private: -L$lame/lib -lmp3lame|" \
                              "$prefix/lib/pkgconfig/sndfile.pc" ;; esac
  done
}
recipe_libsoxr() {
  cmake_build -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF ||
    return 1
  # soxr writes its .pc for shared builds only.
  local v=${version#*:}
  v=${v%-*}
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: soxr\nDescription: High quality, one-dimensional sample-rate conversion library\nVersion: %s\nLibs: -L${libdir} -lsoxr\nCflags: -I${includedir}\n' \
    "$prefix" "$v" >"$prefix/lib/pkgconfig/soxr.pc"
}
recipe_libebur128() { cmake_build -DENABLE_TESTS=OFF; }
recipe_fftw3() {
  # Double precision, with the SIMD codelets Debian's amd64 build has; the
  # planner picks among them at run time. Its configure, not its CMake: the
  # CMake build compiles every file with -mavx2, so the library would need
  # AVX2 everywhere. Its own aligned allocator, which MinGW's C runtime lacks.
  local simd=(--enable-sse2 --enable-avx --enable-avx2)
  configure_build --with-our-malloc --disable-fortran --disable-doc "${simd[@]}"
}
recipe_nlohmann-json3() { cmake_build -DJSON_BuildTests=OFF -DJSON_Install=ON; }

# ------------------------------------------------------------ build

declare -A prefix_of=()
started=$SECONDS
for pkg in "${order[@]}"; do
  [ -n "${chosen[$pkg]:-}" ] || continue
  version=$(version_of "$pkg")
  prefix=$cache/$triple/$pkg-$(dir_version "$version")
  prefix_of[$pkg]=$prefix
  recipe=$(declare -f "recipe_$pkg" cmake_build configure_build | sha256sum | cut -c1-16)
  stamp="$pkg $version recipe $recipe flags $arch_flags"
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
    continue
  fi
  src=$(fetch "$pkg" "$version")
  deps=
  for dep in ${needs[$pkg]:-}; do deps="$deps ${prefix_of[$dep]}"; done
  deps=${deps# }
  # pkg-config of the autotools packages sees the dependencies alone.
  export PKG_CONFIG_LIBDIR=
  for d in $deps; do PKG_CONFIG_LIBDIR="$PKG_CONFIG_LIBDIR${PKG_CONFIG_LIBDIR:+:}$d/lib/pkgconfig"; done
  export PKG_CONFIG_PATH=
  build=$cache/$triple/build/$pkg
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  log "building $pkg $version for $triple"
  one=$SECONDS
  (cd "$build" && "recipe_$pkg") || die "building $pkg failed (logs in $build)"
  echo "$stamp" >"$prefix/.built"
  rm -rf "$build"
  log "$pkg: $((SECONDS - one)) s"
done

out=$cache/$triple/cross-libs.cmake
all=()
for pkg in "${order[@]}"; do
  [ -n "${prefix_of[$pkg]:-}" ] && all+=("${prefix_of[$pkg]}")
done
write_cmake_file "$out" "${all[@]}"
log "ready in $((SECONDS - started)) s: $out"
