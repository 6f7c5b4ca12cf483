#!/usr/bin/env bash
# Cross-builds Tapewell for 64-bit Windows on this Debian machine: installs the cross tools when
# any is missing, builds (or reuses) a static wxWidgets for MSW, then builds the programs, the
# recorder libraries and the test suites into build-windows/, and packs the programs:
#   dist/Tapewell-<version>-win64.zip   the programs, the two libraries and a README in one folder
#   dist/Tapewell-<version>-setup.exe   the installer (Program Files, a Start-menu shortcut, an
#                                       uninstaller; "/S" installs without a question)
#
#   scripts/build-windows.sh          everything
#   scripts/build-windows.sh --wx     only make sure the wxWidgets build is in the cache
#
# The wxWidgets build takes about a quarter of an hour on two cores; it is kept outside the
# clone, under $TAPEWELL_CACHE (default ~/.cache/tapewell), in a folder named by its version and a
# digest of its options, so every later build on this machine reuses it.
# TAPEWELL_LOCK, when set, names a lock file that the cross-build of the programs (not the
# wxWidgets build, which runs at the lowest priority) holds while it compiles.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

WIN_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev nsis dpkg-dev cmake ninja-build zip)
WX_VERSION=3.2.2
WX_SOURCE_PACKAGE=wxwidgets3.2
HOST=x86_64-w64-mingw32
CACHE="${TAPEWELL_CACHE:-$HOME/.cache/tapewell}"
BUILD="${TAPEWELL_WIN_BUILD:-$root/build-windows}"
# What the wxWidgets build leaves out: the bundled image and XML libraries (the Debian source has
# none), and the parts of the toolkit the program does not use.
WX_OPTIONS=(--host=$HOST --with-msw --disable-shared --with-zlib=sys --without-libpng
    --without-libjpeg --without-libtiff --without-expat --without-liblzma --with-regex=builtin
    --without-opengl --disable-webview --disable-mediactrl --disable-stc --disable-richtext
    --disable-propgrid --disable-ribbon --disable-aui --disable-xrc --disable-svg)
WX_CXX="$HOST-g++-posix"
WX_CC="$HOST-gcc-posix"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_missing() {
    local missing=() package
    for package in "${WIN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
}

# Debian's source of wxWidgets, fetched once into the cache. Needs a deb-src line for the archive
# the machine already uses.
wx_source() {
    local dir
    dir="$(find "$CACHE/src" -maxdepth 1 -type d -name "${WX_SOURCE_PACKAGE}-${WX_VERSION}*" 2>/dev/null | head -n1)"
    if [ -n "$dir" ] && [ -f "$dir/configure" ]; then echo "$dir"; return 0; fi
    if ! apt-get source --print-uris "$WX_SOURCE_PACKAGE" >/dev/null 2>&1; then
        echo "Adding the archive's source packages to apt" >&2
        local sources=/etc/apt/sources.list.d/tapewell-deb-src.sources
        as_root sh -c "sed -n '/^Types:/,/^\$/p' /etc/apt/sources.list.d/debian.sources \
            | sed 's/^Types: .*/Types: deb-src/' > $sources"
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    fi
    mkdir -p "$CACHE/src"
    (cd "$CACHE/src" && apt-get source -qq "$WX_SOURCE_PACKAGE" >&2)
    dir="$(find "$CACHE/src" -maxdepth 1 -type d -name "${WX_SOURCE_PACKAGE}-${WX_VERSION}*" | head -n1)"
    [ -n "$dir" ] && [ -f "$dir/configure" ] || { echo "wxWidgets $WX_VERSION source not found after apt-get source" >&2; return 1; }
    echo "$dir"
}

# Prints the folder of the installed static wx-msw, building it first when the cache lacks it.
wx_msw() {
    local key prefix source work
    key="$(printf '%s\n' "$WX_VERSION" "$("$WX_CXX" -dumpversion)" "${WX_OPTIONS[@]}" | sha256sum | cut -c1-12)"
    prefix="$CACHE/wx-msw-$WX_VERSION-$key"
    if [ -f "$prefix/.complete" ]; then echo "$prefix"; return 0; fi
    source="$(wx_source)"
    work="$CACHE/build-wx-msw-$WX_VERSION-$key"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    echo "Building wxWidgets $WX_VERSION for MSW into $prefix (once per machine)" >&2
    local start=$SECONDS
    (
        cd "$work"
        nice -n 19 "$source/configure" --prefix="$prefix" CC="$WX_CC" CXX="$WX_CXX" \
            "${WX_OPTIONS[@]}" >configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
        nice -n 19 make -j"$(nproc)" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
        make install >install.log 2>&1 || { tail -n 30 install.log; exit 1; }
    ) >&2
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "wxWidgets built in $((SECONDS - start)) s" >&2
    echo "$prefix"
}

install_missing
wx="$(wx_msw)"
[ "${1:-}" = "--wx" ] && { echo "$wx"; exit 0; }

# The programs, the two recorder libraries and the test suites, cross-built with the toolchain
# file against the cached wxWidgets.
locked() { if [ -n "${TAPEWELL_LOCK:-}" ]; then flock "$TAPEWELL_LOCK" "$@"; else "$@"; fi; }
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPEWELL_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DTAPEWELL_WX_PREFIX="$wx" -DwxWidgets_CONFIG_EXECUTABLE="$wx/bin/wx-config" >/dev/null
fi
# Warnings are errors here as in the Linux builds (a folder configured before the option gets it).
grep -q '^TAPEWELL_WERROR:BOOL=ON$' "$BUILD/CMakeCache.txt" || cmake -S "$root" -B "$BUILD" -DTAPEWELL_WERROR=ON >/dev/null
locked cmake --build "$BUILD" -j"$(nproc)"
echo "Windows build in $BUILD/bin"

# The packages: the installed layout (stripped), a README with Windows line ends, then the zip of
# one folder and the installer made from the same files.
version="$(sed -n 's/^#define TAPEWELL_VERSION "\(.*\)"$/\1/p' "$BUILD/generated/TapewellVersion.h")"
[ -n "$version" ] || { echo "no version in $BUILD/generated/TapewellVersion.h" >&2; exit 1; }
name="Tapewell-$version-win64"
stage="$BUILD/stage/$name"
rm -rf "$BUILD/stage"
cmake --install "$BUILD" --prefix "$stage" --strip >/dev/null
sed "s/@VERSION@/$version/" "$root/packaging/windows/README.txt" | sed 's/$/\r/' >"$stage/README.txt"
dist="$root/dist"
mkdir -p "$dist"
rm -f "$dist/$name.zip" "$dist/Tapewell-$version-setup.exe"
(cd "$BUILD/stage" && zip -q -r -X "$dist/$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$BUILD/generated/tapewell.ico" \
    -DOUTFILE="$dist/Tapewell-$version-setup.exe" "$root/packaging/windows/tapewell.nsi"
echo "Windows packages: $dist/$name.zip $dist/Tapewell-$version-setup.exe"
