# Debian's source packages fetched with apt through source lists of the scripts' own, made from
# the machine's own apt entries, so that its mirrors, proxy and keys are used and the machine's
# apt sources are never changed. Sourced by qpdf.sh (so by setup.sh and windows.sh).

# apt-get with source lists (sources.list, sources.list.d/), package lists and download cache
# of its own, in the folder $1; the rest of the arguments are apt-get's. Of the machine's apt
# state only its keyrings, settings and dpkg's status are read; nothing of it is written.
pdftool_private_apt() {
    local dir=$1
    shift
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"
    touch "$dir/sources.list"
    apt-get -q -o Dir::Etc::SourceList="$dir/sources.list" \
        -o Dir::Etc::SourceParts="$dir/sources.list.d" \
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" \
        -o Dir::State::Status=/var/lib/dpkg/status \
        -o APT::Sandbox::User="$(id -un)" -o Debug::NoLocking=true "$@"
}

# Writes deb-src twins of the machine's deb entries into the folder $1 for pdftool_private_apt:
# those of its sources.list and of the one-line (.list) and deb822 (.sources) files of its
# sources.list.d, wherever apt's configuration puts them (APT_CONFIG too). With a suite $2,
# only the entries for the machine's own Debian release are twinned, naming that suite
# instead: the same mirrors, another release. Prints the mirrors' URIs, one a line; says
# what is missing and fails when no entry fits.
pdftool_deb_src_twins() {
    local dir=$1 suite=${2:-} release="" list="" parts="" config uris
    if ! config=$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d) ||
        ! eval "$config" || [ -z "$list" ] || [ -z "$parts" ]; then
        echo "Cannot read where apt's configuration keeps this machine's apt sources (apt-config shell Dir::Etc::SourceList/f Dir::Etc::SourceParts/d)" >&2
        return 1
    fi
    if [ -n "$suite" ]; then
        release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        if [ -z "$release" ]; then
            echo "Cannot tell this machine's Debian release (/etc/os-release names no VERSION_CODENAME), so not which of its apt entries would also serve $suite" >&2
            return 1
        fi
    fi
    mkdir -p "$dir/sources.list.d"
    local one_line=() deb822=() file
    [ -f "$list" ] && one_line+=("$list")
    for file in "$parts"*.list; do [ -f "$file" ] && one_line+=("$file"); done
    for file in "$parts"*.sources; do [ -f "$file" ] && deb822+=("$file"); done
    : >"$dir/sources.list"
    : >"$dir/sources.list.d/machine.sources"
    uris=$(
        if [ ${#one_line[@]} -gt 0 ]; then
            # deb [ options ] URI suite [component ...]
            awk -v out="$dir/sources.list" -v suite="$suite" -v release="$release" '
                $1 != "deb" { next }
                {
                    i = 2; options = ""
                    if ($2 ~ /^\[/)
                        for (; i <= NF; i++) {
                            options = options " " $i
                            if ($i ~ /\]$/) { i++; break }
                        }
                    uri = $i; s = $(i + 1); rest = ""
                    for (j = i + 2; j <= NF; j++) rest = rest " " $j
                    if (suite != "") {
                        if (s != release) next
                        s = suite
                    }
                    print "deb-src" options " " uri " " s rest >out
                    print uri
                }' "${one_line[@]}"
        fi
        if [ ${#deb822[@]} -gt 0 ]; then
            # Stanzas of "Field: value" lines, continued on lines that start with a blank.
            awk -v out="$dir/sources.list.d/machine.sources" -v suite="$suite" -v release="$release" '
                BEGIN { RS = ""; FS = "\n" }
                {
                    split("", f); field = ""
                    for (i = 1; i <= NF; i++) {
                        if ($i ~ /^#/) continue
                        if ($i ~ /^[ \t]/) { if (field != "") f[field] = f[field] " " $i; continue }
                        p = index($i, ":")
                        field = p ? tolower(substr($i, 1, p - 1)) : ""
                        if (field != "") f[field] = substr($i, p + 1)
                    }
                    if ((" " f["types"] " ") !~ /[ \t]deb[ \t]/) next
                    if (f["enabled"] ~ /^[ \t]*[Nn][Oo][ \t]*$/) next
                    if (suite != "" && (" " f["suites"] " ") !~ ("[ \t]" release "[ \t]")) next
                    stanza = ""; field = ""
                    for (i = 1; i <= NF; i++) {
                        if ($i ~ /^#/) continue
                        if ($i ~ /^[ \t]/) {
                            if (field != "types" && !(suite != "" && field == "suites")) stanza = stanza $i "\n"
                            continue
                        }
                        p = index($i, ":")
                        field = p ? tolower(substr($i, 1, p - 1)) : ""
                        if (field == "types") stanza = stanza "Types: deb-src\n"
                        else if (field == "suites" && suite != "") stanza = stanza "Suites: " suite "\n"
                        else stanza = stanza $i "\n"
                    }
                    print stanza >out
                    n = split(f["uris"], u, /[ \t]+/)
                    for (i = 1; i <= n; i++) if (u[i] != "") print u[i]
                }' "${deb822[@]}"
        fi
    )
    if [ -z "$uris" ]; then
        local what="deb entry" which=""
        [ -n "$suite" ] && what="deb entry for $release" which=" of $suite"
        echo "This machine's apt sources ($list, ${parts}*.list, ${parts}*.sources) hold no $what: Debian's source packages$which are fetched only from the mirrors its entries name. Add one and run again." >&2
        return 1
    fi
    printf '%s\n' "$uris" | awk '!seen[$0]++'
}
