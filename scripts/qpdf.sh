# The qpdf library the program is built with: qpdf 12.2.0 from Debian 13's source package, on
# Linux and for Windows alike. Sourced by setup.sh; scripts/windows.sh builds its Windows copy
# from the same source.
#
# The source is fetched once with apt, through a source list of the cache's own that names the
# trixie suite on the mirrors of the machine's own apt entries for its release (apt_sources.sh;
# the machine's apt sources are never changed, so it never starts seeing another release's
# packages), its upstream tarball checked against the SHA-256 below, and kept in the cache. The
# Linux library (shared, with qpdf's command line for the benchmark) is built into a folder
# keyed by version and recipe; a folder whose build did not finish is never used, it is built
# again.
#
# Environment: PDFTOOL_QPDF_CACHE  where it is kept (default /var/cache/pdftool-qpdf, or
#                                  ~/.cache/pdftool-qpdf where that cannot be written)

source "$(dirname "${BASH_SOURCE[0]}")/apt_sources.sh"

pdftool_qpdf_version=12.2.0
pdftool_qpdf_debian=12.2.0-1
pdftool_qpdf_suite=trixie
pdftool_qpdf_sha256=b3d1575b2218badc3549d6977524bb0f8c468c6528eebc8967bbe3078cf2cace
# Bump when the way the library is built changes, so that folders built the old way go unused.
pdftool_qpdf_recipe=1
# What building it needs on top of the compiler and CMake.
pdftool_qpdf_build_packages=(libjpeg62-turbo-dev zlib1g-dev debian-archive-keyring xz-utils)

pdftool_qpdf_cache() {
    local dir=${PDFTOOL_QPDF_CACHE:-/var/cache/pdftool-qpdf}
    if ! mkdir -p "$dir" 2>/dev/null || [ ! -w "$dir" ]; then
        if [ -n "${PDFTOOL_QPDF_CACHE:-}" ]; then
            echo "Cannot write $dir (PDFTOOL_QPDF_CACHE)" >&2
            return 1
        fi
        dir=${XDG_CACHE_HOME:-$HOME/.cache}/pdftool-qpdf
        mkdir -p "$dir"
    fi
    echo "$dir"
}

# Prints the path of the checked upstream tarball, fetching it first where the cache has none.
pdftool_qpdf_tarball() {
    local cache dir tarball
    cache=$(pdftool_qpdf_cache) || return 1
    dir="$cache/source"
    tarball="$dir/qpdf_$pdftool_qpdf_version.orig.tar.gz"
    if [ -f "$tarball" ] && echo "$pdftool_qpdf_sha256  $tarball" | sha256sum --check --status; then
        echo "$tarball"
        return
    fi
    rm -rf "$dir"
    mkdir -p "$dir/apt" "$dir/download"
    local mirrors
    mirrors=$(pdftool_deb_src_twins "$dir/apt" "$pdftool_qpdf_suite") || return 1
    mirrors=${mirrors//$'\n'/ }
    echo "Fetching Debian's source package qpdf $pdftool_qpdf_debian ($pdftool_qpdf_suite) from $mirrors, once" >&2
    if ! pdftool_private_apt "$dir/apt" update >"$dir/fetch.log" 2>&1 ||
        ! (cd "$dir/download" && pdftool_private_apt "$dir/apt" source --download-only \
            "qpdf=$pdftool_qpdf_debian") >>"$dir/fetch.log" 2>&1; then
        echo "Cannot fetch Debian's source package qpdf $pdftool_qpdf_debian ($pdftool_qpdf_suite) from $mirrors; see $dir/fetch.log" >&2
        return 1
    fi
    local fetched="$dir/download/qpdf_$pdftool_qpdf_version.orig.tar.gz"
    if ! echo "$pdftool_qpdf_sha256  $fetched" | sha256sum --check --status; then
        echo "The fetched $(basename "$fetched") is not the qpdf $pdftool_qpdf_version release (SHA-256 differs); not using it" >&2
        return 1
    fi
    # The package's copyright file, which the third-party notice quotes.
    tar -xJf "$dir/download/qpdf_$pdftool_qpdf_debian.debian.tar.xz" -C "$dir" debian/copyright
    mv "$fetched" "$tarball"
    rm -rf "$dir/download" "$dir/apt"
    echo "$tarball"
}

# Unpacks the source into the folder $1 (made anew); prints the source folder.
pdftool_qpdf_unpack() {
    local tarball
    tarball=$(pdftool_qpdf_tarball) || return 1
    rm -rf "$1" && mkdir -p "$1"
    tar -xzf "$tarball" -C "$1"
    echo "$1/qpdf-$pdftool_qpdf_version"
}

# Builds the Linux library once and exports PDFTOOL_QPDF, its prefix, which the CMake presets
# read. The build takes about two minutes on 8 cores.
pdftool_qpdf_linux() {
    local cache key prefix work src started=$SECONDS
    cache=$(pdftool_qpdf_cache) || return 1
    key="linux-qpdf-${pdftool_qpdf_version}_gcc-$(gcc -dumpfullversion)_r$pdftool_qpdf_recipe"
    prefix="$cache/$key"
    if [ ! -f "$prefix/complete" ]; then
        echo "Building qpdf $pdftool_qpdf_version into $prefix, once (about two minutes)" >&2
        rm -rf "$prefix" "$prefix.work"
        work="$prefix.work"
        src=$(pdftool_qpdf_unpack "$work/src") || return 1
        if ! cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
            -DCMAKE_INSTALL_RPATH='$ORIGIN/../lib' \
            -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF -DBUILD_STATIC_LIBS=OFF \
            -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF -DINSTALL_PKGCONFIG=OFF \
            >"$work/build.log" 2>&1 ||
            ! cmake --build "$work/build" --parallel "${PDFTOOL_JOBS:-$(nproc)}" \
                --target libqpdf qpdf fix-qdf zlib-flate >>"$work/build.log" 2>&1 ||
            ! cmake --install "$work/build" --component lib >>"$work/build.log" 2>&1 ||
            ! cmake --install "$work/build" --component dev >>"$work/build.log" 2>&1 ||
            ! cmake --install "$work/build" --component cli >>"$work/build.log" 2>&1; then
            echo "Building qpdf $pdftool_qpdf_version failed; the last lines of $work/build.log:" >&2
            tail -30 "$work/build.log" >&2
            return 1
        fi
        pdftool_qpdf_notice "$prefix"
        rm -rf "$work"
        date -u +%FT%TZ >"$prefix/complete"
        echo "Built qpdf $pdftool_qpdf_version in $((SECONDS - started)) s" >&2
    fi
    export PDFTOOL_QPDF=$prefix
}

# Puts what the third-party notice quotes into a prefix: the package's copyright text and the
# source it was built from.
pdftool_qpdf_notice() {
    local cache
    cache=$(pdftool_qpdf_cache) || return 1
    mkdir -p "$1/share/doc/qpdf"
    cp "$cache/source/debian/copyright" "$1/share/doc/qpdf/copyright"
    printf '%s\n%s\n' "$pdftool_qpdf_version" \
        "Debian's source package qpdf $pdftool_qpdf_debian ($pdftool_qpdf_suite, Debian 13): \"apt-get source qpdf=$pdftool_qpdf_debian\" with a trixie deb-src entry, or https://snapshot.debian.org/package/qpdf/$pdftool_qpdf_debian/ (upstream qpdf_$pdftool_qpdf_version.orig.tar.gz, SHA-256 $pdftool_qpdf_sha256)" \
        >"$1/share/doc/qpdf/source"
}
