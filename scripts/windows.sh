#!/usr/bin/env bash
# Builds the Windows program on Debian and proves it under Wine:
#   1. toolchain  the MinGW-w64 libraries (Qt qtbase, libjpeg-turbo) from Debian's source
#                 packages, built once and kept in a cache outside the checkout; then, in
#                 cached folders of their own on top of it, qpdf (the Linux build's version,
#                 from the same source, scripts/qpdf.sh) and the previews' renderer (freetype,
#                 poppler's Qt 6 library, poppler-data)
#   2. build      the program, the benchmark tool and every test, cross-compiled
#   3. test       the whole test suite under Wine, offscreen, in Wine's default locale and
#                 again as a Japanese Windows (code page 932), and the benchmark tool with a
#                 path outside that code page
#   4. package    the portable zip and the NSIS installer
#   5. installer  silent installs into a fresh Wine prefix, for the current user and for all
#                 users, each over an older version: the folder, the registry hive, the
#                 Start-menu entry, the installed window under Xvfb (and its picture), the
#                 uninstall, which leaves the user's PDFs; then the zip's program
# With no arguments it does all of them; name stages to do only those (for example
# "scripts/windows.sh build test"); "--cached" says whether the toolchain is built. Environment:
#   PDFTOOL_WINDOWS_CACHE  where toolchains are kept (default /var/cache/pdftool-windows)
#   PDFTOOL_WINDOWS_BUILD  the program's build folder (default build-mingw)
#   PDFTOOL_JOBS           parallel build jobs (default: the number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"

# Bump when the way the toolchain is built changes, so that caches built the old way are not
# reused.
recipe=2
triplet=x86_64-w64-mingw32
jobs=${PDFTOOL_JOBS:-$(nproc)}
build=${PDFTOOL_WINDOWS_BUILD:-$root/build-mingw}
windows_packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    qt6-base-dev-tools dpkg-dev nasm ninja-build
    wine wine64 nsis zip locales
    xvfb xdotool x11-utils imagemagick
)
say() { printf '\n== [%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
elapsed() { local s=$((SECONDS - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

cache_root() {
    local dir=${PDFTOOL_WINDOWS_CACHE:-/var/cache/pdftool-windows}
    if ! mkdir -p "$dir" 2>/dev/null || [ ! -w "$dir" ]; then
        [ -n "${PDFTOOL_WINDOWS_CACHE:-}" ] && { echo "Cannot write $dir" >&2; exit 1; }
        dir=${XDG_CACHE_HOME:-$HOME/.cache}/pdftool-windows
        mkdir -p "$dir"
    fi
    echo "$dir"
}

# The source package and version that a Linux package was built from, so that Windows gets the
# same library versions as the Linux build.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# apt-get source for Debian's source packages of the suites the machine uses, through a source
# list of the cache's own (deb-src twins of the machine's deb entries, scripts/apt_sources.sh):
# the machine's own apt sources are never changed. $1: the folder to fetch into, then the
# packages (name=version).
fetch_sources() {
    local into=$1 apt
    shift
    apt="$(cache_root)/apt-sources"
    rm -rf "$apt"
    pdftool_deb_src_twins "$apt" >/dev/null || exit 1
    if ! pdftool_private_apt "$apt" update >"$into/source.log" 2>&1 ||
        ! (cd "$into" && pdftool_private_apt "$apt" source "$@") >>"$into/source.log" 2>&1; then
        echo "Cannot fetch Debian's source packages $*; the last lines of $into/source.log:" >&2
        tail -20 "$into/source.log" >&2
        exit 1
    fi
}

# ---------------------------------------------------------------------------------------------
# 1. The toolchain
toolchain_key() {
    local gcc
    gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
    printf 'qtbase-%s_libjpeg-turbo-%s_mingw-gcc-%s_r%s' \
        "$(dpkg-query -W -f='${source:Version}' qt6-base-dev)" \
        "$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev)" "$gcc" "$recipe" |
        tr ':~' '__'
}

write_cmake_toolchain() { # $1: the file, $2: the prefix the libraries are installed into
    cat >"$1" <<TOOLCHAIN
# MinGW-w64 cross compiler from Debian, with the libraries in $2.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH $2 /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

# Runs a long command with its output in a log, printing the build's step counter now and then.
run_logged() { # $1: log file, then the command
    local log=$1 started=$SECONDS
    shift
    "$@" >"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 30
        kill -0 "$pid" 2>/dev/null || break
        local step
        step=$(grep -oE '^\[ *[0-9]+/[0-9]+\]|^\[ *[0-9]+%\]' "$log" | tail -1 || true)
        echo "   ... $(elapsed "$started") ${step:-working}"
    done
    if ! wait "$pid"; then
        echo "Failed; the last lines of $log:" >&2
        tail -40 "$log" >&2
        exit 1
    fi
}

# One part of the toolchain, skipped when an earlier, interrupted build finished it already.
part() { # $1: name, then the command
    local name=$1 started=$SECONDS
    shift
    if [ -f "$parts/$name" ]; then
        echo "   $name: already built"
        return
    fi
    "$@"
    touch "$parts/$name"
    echo "   $name: done in $(elapsed "$started")"
}

build_jpeg() {
    run_logged "$work/jpeg.log" bash -c "
        cmake -S '$jpeg_dir' -B '$work/jpeg-build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE='$toolchain/mingw.cmake' -DCMAKE_INSTALL_PREFIX='$prefix' \
            -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF &&
        cmake --build '$work/jpeg-build' --parallel $jobs &&
        cmake --install '$work/jpeg-build'"
}

build_qpdf() {
    # qpdf asks pkg-config for zlib and libjpeg: it must see the Windows ones only. Only the
    # library is built, not qpdf's programs, whose MinGW runtime copies (extra-dlls) the
    # library's installation still names. The DLL and qpdf's CMake files come without a
    # component of their own.
    run_logged "$work/qpdf.log" env PKG_CONFIG_LIBDIR="$toolchain/prefix/lib/pkgconfig:/usr/$triplet/lib/pkgconfig" \
        PKG_CONFIG_PATH= bash -c "
        cmake -S '$qpdf_dir' -B '$work/qpdf-build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE='$qpdf/mingw.cmake' -DCMAKE_INSTALL_PREFIX='$qprefix' \
            -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
            -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF \
            -DINSTALL_MANUAL=OFF -DINSTALL_PKGCONFIG=OFF &&
        cmake --build '$work/qpdf-build' --parallel $jobs --target libqpdf &&
        mkdir -p '$work/qpdf-build/qpdf/extra-dlls' &&
        cmake --install '$work/qpdf-build' --component lib &&
        cmake --install '$work/qpdf-build' --component dev &&
        cmake --install '$work/qpdf-build' --component Unspecified"
}

# Only what the program needs: Core, Gui, Widgets, Test, the windows and offscreen platform
# plugins. Debian's source drops the wintab headers that tablet support needs.
build_qt() {
    # Qt 6.4.2 without Direct2D leaves DirectWrite's font database out of QtGui, but the
    # windows plugin still creates it (on request only): it must ask for both features.
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
        "$qt_dir/src/plugins/platforms/windows/qwindowsintegration.cpp"
    rm -rf "$work/qt-build"
    mkdir -p "$work/qt-build"
    cd "$work/qt-build"
    run_logged "$work/qt-configure.log" "$qt_dir/configure" -xplatform win32-g++ \
        -qt-host-path /usr -prefix "$prefix" -release -no-opengl \
        -nomake examples -nomake tests -no-feature-network -no-feature-sql -no-dbus \
        -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
        -no-feature-direct2d -no-feature-vulkan \
        -no-feature-tabletevent -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain/mingw.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    run_logged "$work/qt-build.log" cmake --build . --parallel "$jobs"
    run_logged "$work/qt-install.log" cmake --install .
    cd "$root"
}

# Builds into $toolchain; an interrupted build goes on where it stopped.
build_toolchain() {
    work="$toolchain.work"
    prefix="$toolchain/prefix"
    parts="$toolchain/parts"
    mkdir -p "$work" "$prefix" "$parts"
    write_cmake_toolchain "$toolchain/mingw.cmake" "$prefix"
    cd "$work"

    local qt_src jpeg_src
    qt_src=$(source_of qt6-base-dev)
    jpeg_src=$(source_of libjpeg62-turbo-dev)
    say "Toolchain 1/3: Debian's sources of $qt_src, $jpeg_src"
    if [ ! -f "$parts/sources" ]; then
        rm -rf "${work:?}"/*
        fetch_sources "$work" "$qt_src" "$jpeg_src"
        touch "$parts/sources"
    fi
    jpeg_dir=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
    qt_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)

    say "Toolchain 2/3: libjpeg-turbo ($(basename "$jpeg_dir"))"
    part libjpeg-turbo build_jpeg
    say "Toolchain 3/3: Qt qtbase ($(basename "$qt_dir")), about 1,200 steps"
    part qtbase build_qt

    cd "$root"
    rm -rf "$work"
    date -u +%FT%TZ >"$toolchain/complete"
}

stage_toolchain() {
    pdftool_install_missing "${pdftool_packages[@]}" "${pdftool_test_packages[@]}" \
        "${windows_packages[@]}"
    local cache key
    cache=$(cache_root)
    key=$(toolchain_key)
    toolchain="$cache/$key"
    if [ -f "$toolchain/complete" ]; then
        say "Toolchain: reusing $toolchain (built $(cat "$toolchain/complete"))"
        return
    fi
    say "Toolchain: building $toolchain once; the first build takes long (see README)"
    local started=$SECONDS
    build_toolchain
    say "Toolchain: built in $(elapsed $started)"
}

# ---------------------------------------------------------------------------------------------
# 1b. qpdf: the version the Linux build uses (scripts/qpdf.sh), from the same checked source,
#     cross-built with its native crypto on top of the toolchain in a cached folder of its own.
qpdf_recipe=1
qpdf_key() {
    printf 'qpdf-%s_r%s-%s_on_%s' "$pdftool_qpdf_version" "$pdftool_qpdf_recipe" "$qpdf_recipe" \
        "$(toolchain_key)"
}

build_qpdf_stage() {
    work="$qpdf.work"
    qprefix="$qpdf/prefix"
    rm -rf "$qpdf" "$work"
    mkdir -p "$work" "$qprefix"
    write_cmake_toolchain "$qpdf/mingw.cmake" "$qprefix $toolchain/prefix"
    qpdf_dir=$(pdftool_qpdf_unpack "$work/src")
    # qpdf names Windows' library "Advapi32"; MinGW's file is libadvapi32.a, and Linux file
    # names are case-sensitive.
    sed -i 's/REQUIRED_LIBRARIES Advapi32)/REQUIRED_LIBRARIES advapi32)/' "$qpdf_dir/CMakeLists.txt"
    say "qpdf $pdftool_qpdf_version with its native crypto"
    build_qpdf
    pdftool_qpdf_notice "$qprefix"
    rm -rf "$work"
    date -u +%FT%TZ >"$qpdf/complete"
}

stage_qpdf() {
    local cache key
    cache=$(cache_root)
    key=$(qpdf_key)
    qpdf="$cache/$key"
    if [ -f "$qpdf/complete" ]; then
        say "qpdf: reusing $qpdf (built $(cat "$qpdf/complete"))"
        return
    fi
    say "qpdf: building $qpdf once (a few minutes)"
    local started=$SECONDS
    build_qpdf_stage
    say "qpdf: built in $(elapsed $started)"
}

# ---------------------------------------------------------------------------------------------
# 1c. The previews' renderer: freetype and poppler (its Qt 6 library) from Debian's source
#     packages of the Linux build's versions, with poppler-data's CMaps, on top of the toolchain
#     in a cached folder of their own, so that the toolchain itself is neither rebuilt nor
#     changed. poppler uses the toolchain's zlib, libjpeg and Qt; no cairo, glib, NSS, curl,
#     OpenJPEG, lcms or boost. The patches in scripts/windows-patches/ are applied to poppler.
poppler_recipe=3
poppler_packages=(libpoppler-qt6-dev libfreetype-dev poppler-data)
poppler_key() {
    printf 'poppler-%s_freetype-%s_poppler-data-%s_r%s_on_%s' \
        "$(dpkg-query -W -f='${source:Version}' libpoppler-qt6-dev)" \
        "$(dpkg-query -W -f='${source:Version}' libfreetype-dev)" \
        "$(dpkg-query -W -f='${Version}' poppler-data)" "$poppler_recipe" "$(toolchain_key)" |
        tr ':~' '__'
}

build_freetype() {
    run_logged "$work/freetype.log" bash -c "
        cmake -S '$freetype_dir' -B '$work/freetype-build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE='$poppler/mingw.cmake' -DCMAKE_INSTALL_PREFIX='$pprefix' \
            -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
            -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON &&
        cmake --build '$work/freetype-build' --parallel $jobs &&
        cmake --install '$work/freetype-build'"
}

build_poppler() {
    # poppler finds its data (share/poppler) beside the folder of its DLL; Qt comes through
    # the toolchain's Qt toolchain file, chained to this stage's compiler file.
    run_logged "$work/poppler.log" env PKG_CONFIG_LIBDIR="$pprefix/lib/pkgconfig" PKG_CONFIG_PATH= bash -c "
        cmake -S '$poppler_dir' -B '$work/poppler-build' -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE='$toolchain/prefix/lib/cmake/Qt6/qt.toolchain.cmake' \
            -DQT_CHAINLOAD_TOOLCHAIN_FILE='$poppler/mingw.cmake' \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DCMAKE_INSTALL_PREFIX='$pprefix' -DBUILD_SHARED_LIBS=ON -DENABLE_RELOCATABLE=ON \
            -DFONT_CONFIGURATION=win32 -DENABLE_QT6=ON -DENABLE_QT5=OFF -DENABLE_CPP=OFF \
            -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_UTILS=OFF \
            -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF -DENABLE_LIBOPENJPEG=none \
            -DENABLE_CMS=none -DENABLE_DCTDECODER=libjpeg -DENABLE_ZLIB=ON \
            -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_TIFF=OFF -DWITH_PNG=OFF -DWITH_GLIB=OFF \
            -DRUN_GPERF_IF_PRESENT=OFF -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF \
            -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF \
            -DTESTDATADIR='$work/no-test-data' &&
        cmake --build '$work/poppler-build' --parallel $jobs &&
        cmake --install '$work/poppler-build'"
}

# poppler-data is only data (CMaps, CID-to-Unicode tables): its Debian package's files, under
# share/poppler, and its copyright file.
install_poppler_data() {
    (cd "$work" && apt-get download -q "poppler-data=$poppler_data_version") >"$work/data.log" 2>&1 ||
        { tail -20 "$work/data.log" >&2; exit 1; }
    rm -rf "$work/poppler-data"
    dpkg-deb -x "$work"/poppler-data_*.deb "$work/poppler-data"
    mkdir -p "$pprefix/share/doc/poppler-data"
    rm -rf "$pprefix/share/poppler"
    cp -r "$work/poppler-data/usr/share/poppler" "$pprefix/share/poppler"
    cp "$work/poppler-data/usr/share/doc/poppler-data/copyright" "$pprefix/share/doc/poppler-data/"
}

# Builds into $poppler; an interrupted build goes on where it stopped.
build_poppler_stage() {
    work="$poppler.work"
    pprefix="$poppler/prefix"
    parts="$poppler/parts"
    mkdir -p "$work" "$pprefix" "$parts"
    write_cmake_toolchain "$poppler/mingw.cmake" "$pprefix $toolchain/prefix"
    cd "$work"

    local poppler_src freetype_src
    poppler_src=$(source_of libpoppler-qt6-dev)
    freetype_src=$(source_of libfreetype-dev)
    poppler_data_version=$(dpkg-query -W -f='${Version}' poppler-data)
    say "Previews 1/4: Debian's sources of $poppler_src, $freetype_src"
    if [ ! -f "$parts/sources" ]; then
        rm -rf "${work:?}"/*
        fetch_sources "$work" "$poppler_src" "$freetype_src"
        local dir patch
        dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'poppler-*' | head -1)
        for patch in "$root"/scripts/windows-patches/poppler-*.patch; do
            patch -d "$dir" -p1 --forward <"$patch" >>"$work/source.log" ||
                { echo "cannot apply $patch" >&2; exit 1; }
        done
        touch "$parts/sources"
    fi
    freetype_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -1)
    poppler_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'poppler-*' | head -1)

    say "Previews 2/4: freetype ($(basename "$freetype_dir"))"
    part freetype build_freetype
    say "Previews 3/4: poppler ($(basename "$poppler_dir")), its Qt 6 library, about 150 steps"
    part poppler build_poppler
    say "Previews 4/4: poppler-data $poppler_data_version"
    part poppler-data install_poppler_data

    cd "$root"
    rm -rf "$work"
    date -u +%FT%TZ >"$poppler/complete"
}

stage_poppler() {
    pdftool_install_missing "${poppler_packages[@]}"
    local cache key
    cache=$(cache_root)
    key=$(poppler_key)
    poppler="$cache/$key"
    if [ -f "$poppler/complete" ]; then
        say "Previews: reusing $poppler (built $(cat "$poppler/complete"))"
        return
    fi
    say "Previews: building poppler into $poppler once (see README)"
    local started=$SECONDS
    build_poppler_stage
    say "Previews: built in $(elapsed $started)"
}

# ---------------------------------------------------------------------------------------------
# 2. The program, the benchmark tool and the tests, cross-compiled
stage_build() {
    export PDFTOOL_WINDOWS_TOOLCHAIN=$toolchain
    say "Build: configuring $build (preset windows-mingw)"
    local started=$SECONDS
    mkdir -p "$build"
    cmake --preset windows-mingw -B "$build" -DPDFTOOL_WINDOWS_POPPLER="$poppler/prefix" \
        -Dqpdf_DIR="$qpdf/prefix/lib/cmake/qpdf" \
        >"$build/configure.log" 2>&1 ||
        { tail -30 "$build/configure.log" >&2; exit 1; }
    say "Build: compiling"
    run_logged "$build/build.log" cmake --build "$build" --parallel "$jobs"
    say "Build: done in $(elapsed $started): $build/pdftool.exe"
}

# ---------------------------------------------------------------------------------------------
# 3. The whole test suite under Wine, twice: in Wine's default locale, and as on a Japanese
#    Windows (ANSI code page 932), each in a Wine prefix of its own.
japanese_locale=ja_JP.UTF-8
# Wine takes its Windows locale from the Linux one, which must exist for that.
ensure_japanese_locale() {
    locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\{0,1\}8' && return
    say "Generating the Linux locale $japanese_locale, from which Wine makes a Japanese Windows"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" localedef -i ja_JP -c -f UTF-8 -A /usr/share/locale/locale.alias "$japanese_locale"
}

suite_counts=()
run_suite() { # $1: what the run is called; the locale is in the environment
    local started=$SECONDS log="$build/ctest-$2.log"
    say "Tests ($1): preparing the Wine prefix $PDFTOOL_WINEPREFIX"
    "$build/wine-run.sh" cmd /c exit 0 || true
    local acp
    acp=$("$build/wine-run.sh" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' \
        /v ACP 2>/dev/null | tr -d '\r' | awk '$1 == "ACP" { print $3 }')
    echo "   Windows' ANSI code page there: ${acp:-unknown}"
    if [ -n "${PDFTOOL_EXPECT_ACP:-}" ] && [ "$acp" != "$PDFTOOL_EXPECT_ACP" ]; then
        echo "expected the ANSI code page $PDFTOOL_EXPECT_ACP, not ${acp:-unknown}" >&2
        exit 1
    fi
    say "Tests ($1): the whole suite under Wine, offscreen"
    local passed=1
    ctest --test-dir "$build" --output-on-failure --timeout 900 2>&1 | tee "$log" || passed=
    # What is left in the prefix is ended: under Wine a test program's console host
    # (conhost.exe) sometimes outlives it.
    WINEPREFIX="$PDFTOOL_WINEPREFIX" wineserver -k 2>/dev/null || true
    if [ -z "$passed" ]; then
        echo "Tests ($1) failed" >&2
        exit 1
    fi
    bench_unicode_arguments "$1"
    suite_counts+=("$1: $(grep -E 'tests passed' "$log" | tail -1) in $(elapsed "$started")")
    say "Tests ($1): passed in $(elapsed "$started")"
}

# The benchmark tool takes paths with letters outside the ANSI code page (𠮷, simplified
# Chinese, Korean, an emoji) from its command line and splits the file into that folder.
bench_unicode_arguments() {
    local dir="$build/bench-arguments" name="𠮷野家 报告 보고서 📄"
    rm -rf "$dir" && mkdir -p "$dir/$name"
    "$build/wine-run.sh" "$build/bench/pdftool-benchgen.exe" text 2 "Z:$dir/plain.pdf" >/dev/null
    cp "$dir/plain.pdf" "$dir/$name/$name.pdf"
    "$build/wine-run.sh" "$build/bench/pdftool-bench.exe" split "Z:$dir/$name/$name.pdf" \
        "Z:$dir/$name"
    local out
    for out in "$name-div-001.pdf" "$name-div-002.pdf"; do
        [ -f "$dir/$name/$out" ] ||
            { echo "pdftool-bench.exe did not write $dir/$name/$out ($1)" >&2; exit 1; }
    done
    echo "   pdftool-bench.exe split \"$name/$name.pdf\": both pages written under their names"
}

stage_test() {
    local started=$SECONDS
    PDFTOOL_WINEPREFIX="$build/wineprefix" run_suite "Wine's default locale" default
    ensure_japanese_locale
    LANG=$japanese_locale LC_ALL=$japanese_locale PDFTOOL_EXPECT_ACP=932 \
        PDFTOOL_WINEPREFIX="$build/wineprefix-ja" run_suite "Japanese, code page 932" ja
    say "Tests: both runs passed in $(elapsed "$started")"
    printf '   %s\n' "${suite_counts[@]}"
}

# ---------------------------------------------------------------------------------------------
# 4. The portable zip and the installer

# Every program and DLL in the zip finds each DLL it loads in the zip's bin/ or among
# Windows' own: pdftool-preview.exe with poppler's DLLs, Qt and the runtime, the plugins.
windows_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|msvcrt|ws2_32|winmm|imm32|uxtheme|dwmapi|version|shlwapi|netapi32|userenv|wtsapi32|mpr|setupapi|dxgi|d3d9|d3d11|d3d12|dwrite|crypt32|bcrypt|ncrypt|rpcrt4|secur32|winspool\.drv|authz|ntdll|shcore|api-ms-win-[a-z0-9-]+)\.dll$'
zip_needs_nothing_else() { # $1: the zip
    local dir="$build/zip-check" file dll missing=()
    rm -rf "$dir" && mkdir -p "$dir"
    unzip -q "$1" -d "$dir"
    local bin
    bin=$(cd "$dir" && ls -d */bin | head -1)
    while IFS= read -r -d '' file; do
        while read -r dll; do
            grep -qiE "$windows_dlls" <<<"$dll" && continue
            [ -n "$(find "$dir/$bin" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
            missing+=("$(basename "$file") needs $dll")
        done < <("$triplet-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r')
    done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    rm -rf "$dir"
    if [ ${#missing[@]} -gt 0 ]; then
        printf 'the zip lacks a DLL: %s\n' "${missing[@]}" >&2
        exit 1
    fi
    echo "   every program and DLL in the zip finds the DLLs it loads (pdftool-preview.exe too)"
}
stage_package() {
    local started=$SECONDS
    say "Package: the portable zip and the NSIS installer"
    (cd "$build" && cpack -C Release) >"$build/cpack.log" 2>&1 ||
        { tail -30 "$build/cpack.log" >&2; exit 1; }
    ls -l "$build"/pdftool-*-win64.zip "$build"/pdftool-*-win64.exe
    local zip listing
    zip=$(ls "$build"/pdftool-*-win64.zip | head -1)
    listing=$(unzip -Z1 "$zip")
    for file in LICENSE THIRD-PARTY-NOTICES.txt bin/pdftool.exe bin/Qt6Core.dll \
        bin/pdftool-preview.exe share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-H \
        share/poppler/cidToUnicode/Adobe-Japan1; do
        grep -qE "^[^/]+/$file\$" <<<"$listing" || { echo "the zip has no $file" >&2; exit 1; }
    done
    grep -q '^poppler$' "$build/THIRD-PARTY-NOTICES.txt" &&
        grep -q '^FreeType$' "$build/THIRD-PARTY-NOTICES.txt" &&
        grep -q '^poppler-data$' "$build/THIRD-PARTY-NOTICES.txt" ||
        { echo "the notices do not name poppler, FreeType and poppler-data" >&2; exit 1; }
    zip_needs_nothing_else "$zip"
    # The Qt libraries stay DLLs of their own, which the user can replace (LGPL).
    local imports
    imports=$("$triplet-objdump" -p "$build/pdftool.exe")
    if ! grep -q 'DLL Name: Qt6Widgets.dll' <<<"$imports"; then
        echo "pdftool.exe does not load Qt6Widgets.dll" >&2
        exit 1
    fi
    if grep -qi 'DLL Name: libpoppler' <<<"$imports"; then
        echo "pdftool.exe loads poppler: only pdftool-preview.exe may" >&2
        exit 1
    fi
    echo "   the zip holds LICENSE and THIRD-PARTY-NOTICES.txt (naming poppler, FreeType and"
    echo "   poppler-data); Qt is linked as DLLs; pdftool.exe does not load poppler"
    say "Package: done in $(elapsed $started)"
}

# ---------------------------------------------------------------------------------------------
# 5. The installer, proven in a fresh Wine prefix, both ways: for the current user (the
#    default) and for all users (/AllUsers), each silently over an older version, with a check
#    of the folder, the registry hive, the Start-menu entry and the program's window, then the
#    uninstall, which must leave the user's PDFs alone. Then the zip's program.
title="PDF 分割/結合ツール - ケルドミナ"
folder_name="PDF 分割結合ツール"
wait_for_window() { # prints the X window id of the program's window
    local id
    for _ in $(seq 1 120); do
        id=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 1
    done
    # What the screen shows instead, for whoever reads the failure.
    echo "   the windows on $DISPLAY:" >&2
    xwininfo -root -tree 2>&1 | grep -E '"|error' | head -20 | sed 's/^/     /' >&2 || true
    echo "   Windows programs running:" >&2
    ps -eo etimes=,args= | grep -i '[.]exe' | sed 's/^/     /' >&2 || true
    return 1
}
fail() { echo "$*" >&2; exit 1; }

# Prints "key|DisplayName|DisplayVersion|InstallLocation|QuietUninstallString" for each
# program listed under the hive's Uninstall key, read from the registry as UTF-16.
uninstall_entries() { # $1: HKCU or HKLM
    local reg="$build/uninstall-$1.reg"
    rm -f "$reg"
    wine reg export "$1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" \
        "$(winepath -w "$reg")" /y >/dev/null 2>&1 || true
    [ -f "$reg" ] || return 0
    iconv -f UTF-16LE -t UTF-8 "$reg" | tr -d '\r' | awk '
        function flush() { if (key != "" && name != "") print key "|" name "|" version "|" location "|" quiet }
        /^\[/ { flush(); key = $0; gsub(/^\[.*\\|\]$/, "", key); name = version = location = quiet = ""; next }
        /^"DisplayName"=/ { name = substr($0, 16, length($0) - 16) }
        /^"DisplayVersion"=/ { version = substr($0, 19, length($0) - 19) }
        /^"InstallLocation"=/ { location = substr($0, 20, length($0) - 20); gsub(/\\\\/, "\\", location) }
        /^"QuietUninstallString"=/ { quiet = substr($0, 25, length($0) - 25); gsub(/\\\\/, "\\", quiet); gsub(/\\"/, "\"", quiet) }
        END { flush() }'
}

prove_mode() { # $1: CurrentUser or AllUsers; $2: the installer; $3: an older version's
    local mode=$1 installer=$2 older=$3 args=(/S) hive=HKCU other=HKLM dir menu other_menu
    local user_dir
    user_dir=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
    if [ "$mode" = AllUsers ]; then
        args=(/S /AllUsers) hive=HKLM other=HKCU
        dir="C:\\Program Files\\$folder_name"
        menu="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\$folder_name"
        other_menu="$user_dir\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\$folder_name"
    else
        dir="$user_dir\\AppData\\Local\\Programs\\$folder_name"
        menu="$user_dir\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\$folder_name"
        other_menu="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\$folder_name"
    fi
    local version older_version
    version=$(basename "$installer" | sed -E 's/^pdftool-(.*)-win64\.exe$/\1/')
    older_version=$(basename "$older" | sed -E 's/^pdftool-(.*)-win64\.exe$/\1/')

    say "Installer ($mode): $(basename "$older") ${args[*]}, then $(basename "$installer") ${args[*]} over it"
    wine "$older" "${args[@]}"
    wineserver -w
    uninstall_entries "$hive" | grep -qF "|$title|$older_version|" ||
        fail "the older version $older_version is not listed under $hive"
    wine "$installer" "${args[@]}"
    wineserver -w

    local unix_dir unix_menu
    unix_dir=$(winepath -u "$dir")
    unix_menu=$(winepath -u "$menu")
    for file in bin/pdftool.exe bin/Qt6Core.dll bin/platforms/qwindows.dll Uninstall.exe \
        bin/pdftool-preview.exe share/poppler/cMap/Adobe-Japan1/UniJIS-UCS2-H \
        LICENSE THIRD-PARTY-NOTICES.txt; do
        [ -f "$unix_dir/$file" ] || fail "not installed: $dir\\$file"
    done
    echo "   folder: $dir"
    ls "$unix_menu"/*.lnk >/dev/null 2>&1 || fail "no Start-menu entry in $menu"
    [ ! -e "$(winepath -u "$other_menu")" ] || fail "a Start-menu entry in $other_menu too"
    echo "   Start menu: $menu\\$(cd "$unix_menu" && ls)"
    local entries
    entries=$(uninstall_entries "$hive" | grep -F "|$title|" || true)
    [ "$(grep -c . <<<"$entries")" -eq 1 ] ||
        fail "expected one entry named $title under $hive, found: ${entries:-none}"
    IFS='|' read -r key name listed_version location quiet <<<"$entries"
    [ "$listed_version" = "$version" ] || fail "$hive lists version $listed_version, not $version"
    [ "$location" = "$dir" ] || fail "$hive names the folder $location, not $dir"
    ! uninstall_entries "$other" | grep -qF "|$title|" || fail "$other lists the program too"
    echo "   $hive\\...\\Uninstall\\$key: \"$name\" $listed_version (the older $older_version replaced)"

    say "Installer ($mode): starting the installed program"
    wine "$dir\\bin\\pdftool.exe" >/dev/null 2>&1 &
    local id
    id=$(wait_for_window) || fail "no window titled $title appeared"
    echo "   window $id: $(xdotool getwindowname "$id")"
    if [ "$mode" = CurrentUser ]; then
        sleep 3
        import -window "$id" "$root/docs/screenshot-windows.png"
        echo "   picture: docs/screenshot-windows.png"
    fi
    wine taskkill /im pdftool.exe >/dev/null 2>&1 || true
    wineserver -w

    # The user's PDFs: one saved into the program's folder, one among the user's documents.
    local documents kept=()
    documents=$(winepath -u "$user_dir\\Documents")
    mkdir -p "$documents"
    cp "$unix_dir/LICENSE" "$unix_dir/見積書 ($mode).pdf"
    cp "$unix_dir/LICENSE" "$documents/請求書 ($mode).pdf"
    kept=("$unix_dir/見積書 ($mode).pdf" "$documents/請求書 ($mode).pdf")

    say "Installer ($mode): uninstalling as Windows' list of programs does: $quiet"
    local uninstaller rest
    uninstaller=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$quiet")
    rest=$(sed -E 's/^"[^"]*" *//' <<<"$quiet")
    # shellcheck disable=SC2086
    wine "$uninstaller" $rest
    sleep 2
    wineserver -w
    local left
    left=$(cd "$unix_dir" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./見積書 ($mode).pdf " ] || fail "left in $dir after uninstalling: $left"
    [ ! -e "$unix_menu" ] || fail "the Start-menu entry is left after uninstalling"
    ! uninstall_entries "$hive" | grep -qF "|$title|" || fail "still listed under $hive"
    for file in "${kept[@]}"; do
        [ -f "$file" ] || fail "the uninstaller removed the user's $file"
    done
    rm -f "${kept[@]}"
    rmdir "$unix_dir"
    echo "   removed: the program's files, its Start-menu entry and $hive entry; the user's PDFs stay"
}

# The installer's pages, as a user goes through them with the keyboard: the licence page
# (its picture in docs/), the page that asks who is to use the program, where "all users" is
# chosen, the folder page, the installation. The result must be the installation for all
# users; it is uninstalled again.
prove_pages() { # $1: the installer
    local installer=$1 setup id
    say "Installer: its pages, choosing \"all users\" on the page"
    wine "$installer" >/dev/null 2>&1 &
    for _ in $(seq 1 60); do
        id=$(xdotool search --name "^$title (Setup|セットアップ)\$" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && break
        sleep 1
    done
    [ -n "$id" ] || fail "the installer showed no window"
    press() { # $1: key, $2: what comes next
        sleep 4
        xdotool key --window "$id" "$1" 2>/dev/null
        echo "   $1: $2"
    }
    sleep 3
    press Return "the licence page"
    sleep 10 # it loads the whole notice text into its box before it draws
    import -window "$id" "$root/docs/installer-licence.png"
    echo "   picture: docs/installer-licence.png"
    press Return "the page that asks for whom to install"
    sleep 3
    import -window "$id" "$root/docs/installer-mode.png"
    echo "   picture: docs/installer-mode.png"
    press Down "for all users chosen (the choices have the keyboard's focus)"
    press Return "the folder page"
    press Return "installing"
    local dir="C:\\Program Files\\$folder_name" unix_dir
    unix_dir=$(winepath -u "$dir")
    for _ in $(seq 1 60); do
        [ -f "$unix_dir/Uninstall.exe" ] && uninstall_entries HKLM | grep -qF "|$title|" && break
        sleep 1
    done
    press Return "finished"
    # The last page closes on Return; however long the installation took, the installer ends.
    for _ in $(seq 1 5); do
        sleep 3
        xdotool search --name "^$title (Setup|セットアップ)\$" >/dev/null 2>&1 || break
        xdotool key --window "$id" Return 2>/dev/null
    done
    timeout 60 wineserver -w || { wineserver -k; fail "the installer did not end"; }
    [ -f "$unix_dir/bin/pdftool.exe" ] || fail "the pages' choice did not install into $dir"
    uninstall_entries HKLM | grep -qF "|$title|" || fail "the pages' install is not under HKLM"
    ! uninstall_entries HKCU | grep -qF "|$title|" || fail "the pages' install is under HKCU"
    echo "   installed for all users into $dir, listed under HKLM"
    wine "$unix_dir/Uninstall.exe" /S
    sleep 2
    wineserver -w
    [ ! -e "$unix_dir" ] || fail "left after uninstalling: $dir"
}

# A PDF whose page shows 請求書 in a Japanese font that it does not embed (GothicBBB-Medium
# through poppler-data's UniJIS-UCS2-H CMap), with its cross-reference table.
write_japanese_pdf() { # $1: the file
    local LC_ALL=C objects=() body offsets=() content i
    content='BT /F1 160 Tf 60 400 Td <8ACB6C4266F8> Tj ET'
    objects+=("<< /Type /Catalog /Pages 2 0 R >>")
    objects+=("<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    objects+=("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
    objects+=("<< /Length ${#content} >>
stream
$content
endstream")
    objects+=("<< /Type /Font /Subtype /Type0 /BaseFont /GothicBBB-Medium /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>")
    objects+=("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /GothicBBB-Medium /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>")
    objects+=("<< /Type /FontDescriptor /FontName /GothicBBB-Medium /Flags 4 /FontBBox [-100 -200 1100 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 /StemV 80 >>")
    body=$'%PDF-1.4\n'
    for i in "${!objects[@]}"; do
        offsets+=("${#body}")
        body+="$((i + 1)) 0 obj
${objects[$i]}
endobj
"
    done
    local xref=${#body}
    body+="xref
0 $((${#objects[@]} + 1))
0000000000 65535 f "$'\n'
    for i in "${offsets[@]}"; do
        body+=$(printf '%010d 00000 n ' "$i")$'\n'
    done
    body+="trailer
<< /Size $((${#objects[@]} + 1)) /Root 1 0 R >>
startxref
$xref
%%EOF
"
    printf '%s' "$body" >"$1"
}

# The zip's pdftool-preview.exe, unpacked into a folder with a Japanese name, draws a page of a
# Japanese PDF that does not embed its font: it finds poppler's DLLs and poppler-data beside it
# (in a folder whose name Windows' ANSI code page here cannot spell) and a Japanese font in
# Windows' Fonts folder (Noto Sans CJK put there as MS Gothic; a fresh Wine prefix has none).
prove_zip_preview() { # $1: the unpacked zip's bin folder
    local bin=$1 pdf="$1/../請求書.pdf" out="$build/zip-preview.answer"
    local fonts
    fonts=$(winepath -u 'C:\windows\Fonts')
    cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/msgothic.ttc"
    write_japanese_pdf "$pdf"
    local path length
    path=$(winepath -w "$pdf")
    length=$(printf '%s' "$path" | wc -c)
    # The request (preview/protocol.h): the page (0, the first), the path's length, the path.
    { printf '\000\000\000\000'
      printf "\\x$(printf %02x $((length >> 24 & 255)))\\x$(printf %02x $((length >> 16 & 255)))"
      printf "\\x$(printf %02x $((length >> 8 & 255)))\\x$(printf %02x $((length & 255)))"
      printf '%s' "$path"; } | timeout 120 wine "$(winepath -w "$bin/pdftool-preview.exe")" >"$out" 2>/dev/null ||
        true
    rm -f "$fonts/msgothic.ttc" "$pdf"
    local status
    status=$(head -c 4 "$out" | od -An -tx1 | tr -d ' \n')
    [ "$status" = 00000000 ] ||
        fail "the zip's pdftool-preview.exe drew no picture: $(tail -c +9 "$out" | head -c 200)"
    # The picture's answer: its notes (a number, preview/protocol.h), then the PNG. The font put
    # in Windows' Fonts folder serves the text, so the notes do not say that one is missing.
    local notes
    notes=$(tail -c +9 "$out" | head -c 4 | od -An -tx1 | tr -d ' \n')
    [ ${#notes} = 8 ] && (((16#${notes:6:2} & 1) == 0)) ||
        fail "the zip's pdftool-preview.exe found no font for the Japanese text (notes ${notes:-none})"
    tail -c +13 "$out" >"$build/zip-preview.png"
    local inked
    inked=$(convert "$build/zip-preview.png" -colorspace Gray -threshold 50% -negate \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$inked" -gt 100 ] ||
        fail "the zip's pdftool-preview.exe drew the Japanese text with no ink ($inked dark pixels)"
    echo "   the zip's pdftool-preview.exe in $(winepath -w "$bin"): 請求書 drawn, $inked dark pixels"
}

stage_installer() {
    local started=$SECONDS installer zip older_dir="$build/older-version"
    installer=$(ls "$build"/pdftool-*-win64.exe | head -1)
    zip=$(ls "$build"/pdftool-*-win64.zip | head -1)
    say "Installer: an older version's installer, to be replaced"
    rm -rf "$older_dir"
    (cd "$build" && cpack -C Release -G NSIS -B "$older_dir" -D CPACK_PACKAGE_VERSION=0.0.1 \
        -D CPACK_PACKAGE_FILE_NAME=pdftool-0.0.1-win64) >"$build/cpack-older.log" 2>&1 ||
        { tail -30 "$build/cpack-older.log" >&2; exit 1; }
    export WINEPREFIX="$build/wine-installer-test" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
    unset WINEPATH
    rm -rf "$WINEPREFIX"
    say "Installer: a fresh Wine prefix and a virtual screen"
    # Xvfb picks a display nobody uses (another X server, a lock left by one that was killed,
    # a second run of this script) and names it when it is ready.
    local display_file="$build/xvfb-display"
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    local xvfb=$!
    # However the stage ends, the virtual screen and what runs in the prefix end with it.
    # (The trap names the process itself: it may run after this function's locals are gone.)
    trap "kill $xvfb 2>/dev/null || true; wineserver -k 2>/dev/null || true" EXIT
    for _ in $(seq 1 100); do
        grep -q '^[0-9]' "$display_file" 2>/dev/null && break
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
        sleep 0.2
    done
    grep -q '^[0-9]' "$display_file" || fail "Xvfb named no display within 20 s"
    export DISPLAY=":$(head -1 "$display_file" | tr -dc 0-9)"
    echo "   virtual screen $DISPLAY"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # A Japanese Windows has its Japanese UI fonts; a fresh Wine prefix has none, so Qt's
    # fallbacks for Japanese text are pointed at Debian's Noto CJK.
    for font in "MS UI Gothic" "Meiryo UI" "Meiryo" "Yu Gothic UI" "MS Gothic"; do
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "Noto Sans CJK JP" /f \
            >/dev/null 2>&1
    done

    prove_mode CurrentUser "$installer" "$older_dir/pdftool-0.0.1-win64.exe"
    prove_mode AllUsers "$installer" "$older_dir/pdftool-0.0.1-win64.exe"
    prove_pages "$installer"

    say "Installer: the portable zip, unpacked into a folder with a Japanese name"
    local portable
    portable=$(winepath -u 'C:\users\Public\持ち運び 版')
    rm -rf "$portable" && mkdir -p "$portable"
    unzip -q "$zip" -d "$portable"
    local exe id
    exe=$(cd "$portable" && ls -d */bin/pdftool.exe | head -1)
    wine "$(winepath -w "$portable/$exe")" >/dev/null 2>&1 &
    id=$(wait_for_window) || fail "the zip's program showed no window"
    echo "   window $id from $portable/$exe"
    wine taskkill /im pdftool.exe >/dev/null 2>&1 || true
    wineserver -w
    prove_zip_preview "$portable/$(dirname "$exe")"
    kill $xvfb 2>/dev/null || true
    trap - EXIT
    say "Installer: both ways proven in $(elapsed $started)"
}

# ---------------------------------------------------------------------------------------------
# "--cached": only says whether the toolchain of these versions is built and kept (printing
# its folder), building and installing nothing. CI asks before it starts the Windows part.
if [ "${1:-}" = --cached ]; then
    dpkg-query -W g++-mingw-w64-x86-64-posix qt6-base-dev libjpeg62-turbo-dev \
        >/dev/null 2>&1 || exit 1
    dir="$(cache_root)/$(toolchain_key)"
    [ -f "$dir/complete" ] && echo "$dir"
    exit
fi

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(toolchain build test package installer)
all_started=$SECONDS
stage_toolchain # every later stage needs to know the toolchain
stage_qpdf      # and the qpdf and previews' renderer built on it
stage_poppler
for stage in "${stages[@]}"; do
    case $stage in
    toolchain | qpdf | poppler) ;;
    build | test | package | installer) "stage_$stage" ;;
    *) echo "Unknown stage: $stage (toolchain, build, test, package, installer)" >&2; exit 2 ;;
    esac
done
say "Done (${stages[*]}) in $(elapsed $all_started)"
