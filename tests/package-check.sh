#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: builds it from the build folder (signed by a test maintainer),
# has lintian check it, installs it with dpkg into an empty root and checks what is there: only the
# programs and their files, the programs answer --version with the package's version and hold no path of
# the build machine, the desktop entry and the metainfo validate and invent nothing, the icon has every
# size, the samples are where the program looks for them, the licence and the changelog are as Debian
# keeps them, and each man page is current and documents every option of its program's --help. Checks
# too that the package's dependencies resolve on this machine, that no package is made without a
# maintainer, and that `cmake --install` installs the same files under another prefix. Needs no display
# and no root.
#
#   package-check.sh BUILD_DIR APP_ID SOURCE_DIR
set -euo pipefail

build=$1 app_id=$2 source=$3
programs=(chromata chromata-run)
export QT_QPA_PLATFORM=offscreen
# The maintainer the check signs with, unless the build was configured with one.
export DEBFULLNAME="Package Check" DEBEMAIL="package-check@chromata.invalid"
configured=$(sed -n 's/^CHROMATA_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'ok:   %s\n' "$*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "$configured" ]; then
    if env -u DEBFULLNAME -u DEBEMAIL cpack --config "$build/CPackConfig.cmake" -B "$work/none" >"$work/none.log" 2>&1; then
        fail "cpack made a package without a maintainer"
    else
        grep -q DEBFULLNAME "$work/none.log" && grep -q DEBEMAIL "$work/none.log" &&
            pass "no maintainer: cpack stops, naming DEBFULLNAME and DEBEMAIL" ||
            { cat "$work/none.log"; fail "cpack without a maintainer does not name DEBFULLNAME and DEBEMAIL"; }
    fi
fi
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*} # the programs' version, without the package's revision
arch=$(dpkg-deb -f "$deb" Architecture)

echo "== dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb"
echo "=="

[ "$(basename "$deb")" = "chromata_${version}_${arch}.deb" ] && pass "file name $(basename "$deb")" ||
    fail "file name $(basename "$deb") is not chromata_${version}_${arch}.deb"

# Computed from the programs, plus the plugins Qt loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libc6 qt6-image-formats-plugins qt6-qpa-plugins; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" && pass "Depends names $needed" || fail "Depends lacks $needed"
done

maintainer=${configured:-"$DEBFULLNAME <$DEBEMAIL>"}
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] && pass "Maintainer: $maintainer" ||
    fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not '$maintainer'"
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] && pass "no Homepage" || fail "a Homepage: $(dpkg-deb -f "$deb" Homepage)"
for field in Section Priority; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] && pass "$field: $(dpkg-deb -f "$deb" "$field")" || fail "no $field"
done

# Debian's own checker, at its most exacting: no tag at all, down to the informational and pedantic ones
# (such as a build without Debian's hardening flags, or the compiler's .comment section), but those
# packaging/lintian-overrides accepts, each with its reason.
if command -v lintian >/dev/null; then
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.log" 2>&1 &&
        ! grep -qE '^[EWIPX]: ' "$work/lintian.log" && pass "lintian --pedantic" ||
        { cat "$work/lintian.log"; fail "lintian --pedantic finds tags"; }
else
    fail "lintian is not installed (./dev.sh test installs it)"
fi

# Its dependencies resolve here: installed, or to be installed from the machine's Debian archive.
apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst chromata ' "$work/apt.log" &&
    pass "apt install: dependencies resolve" || { cat "$work/apt.log"; fail "apt would not install the package"; }

# Installed with dpkg into an empty root: its own package database and nothing else installed there (the
# dependencies are the machine's, checked above).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
as_user=()
[ "$(id -u)" -eq 0 ] || as_user=(--force-not-root)
if dpkg --root="$root" "${as_user[@]}" --force-depends --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 &&
    dpkg-query --root="$root" -W -f='${Status}' chromata | grep -q 'install ok installed'; then
    pass "dpkg -i into an empty root"
else
    cat "$work/dpkg.log"
    fail "dpkg could not install the package into an empty root"
fi
rm -rf "$root/var"

# Nothing of the build: bin holds exactly the programs.
found=$(cd "$root/usr/bin" && ls | sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
[ "$found" = "$wanted" ] && pass "usr/bin holds $found" || fail "usr/bin holds '$found', expected '$wanted'"
stray=$(cd "$root" && find . -type f |
    grep -vE '^\./usr/(bin|share/(applications|metainfo|icons/hicolor|man/man1|chromata/(samples|scripts)))/' |
    grep -vxE '\./usr/lib/python3/dist-packages/chromata\.cpython-[0-9]+-[a-z0-9_-]+\.so' |
    grep -vxE '\./usr/share/(doc/chromata/(copyright|changelog\.Debian\.gz|README\.md|examples/explore\.ipynb)|lintian/overrides/chromata)' ||
    true)
[ -z "$stray" ] && pass "no other files" || fail "files beyond the program's own: $stray"

# Both programs print the package's version, and find nothing through a path of the build machine.
for program in "${programs[@]}"; do
    out=$(timeout 20 "$root/usr/bin/$program" --version 2>/dev/null) && grep -qF "$upstream" <<<"$out" &&
        pass "$program --version: $out" || fail "$program --version gave '$out', expected $upstream"
    for path in "$(realpath "$source")" "$(realpath "$build")"; do
        ! grep -qF "$path" "$root/usr/bin/$program" && pass "$program holds no $path" ||
            fail "$program holds the build machine's path $path"
    done
done

# The Python module, where the system's Python finds it, imports and says the package's version.
modules=("$root"/usr/lib/python3/dist-packages/chromata.*.so)
if [ -f "${modules[0]}" ]; then
    out=$(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" QT_QPA_PLATFORM=offscreen timeout 20 \
        /usr/bin/python3 -c 'import chromata; print(chromata.__version__, chromata.World.random(1).hash())' 2>&1) &&
        grep -qF "$upstream" <<<"$out" && pass "import chromata: $out" || fail "import chromata gave '$out'"
    for path in "$(realpath "$source")" "$(realpath "$build")"; do
        ! grep -qF "$path" "${modules[0]}" && pass "the module holds no $path" ||
            fail "the module holds the build machine's path $path"
    done
    grep -qE "(^|, )python3-numpy( |,|$)" <<<"$depends" && pass "Depends names python3-numpy" ||
        fail "Depends lacks python3-numpy"
    # The example notebook, with the module, as Debian keeps a package's examples.
    cmp -s "$source/examples/explore.ipynb" "$root/usr/share/doc/chromata/examples/explore.ipynb" &&
        pass "the notebook in /usr/share/doc/chromata/examples" ||
        fail "no example notebook, as the source has it, in /usr/share/doc/chromata/examples"
fi

# The samples: all the build folder holds, where an installed program looks first (PREFIX/bin/../share).
samples=$root/usr/share/chromata/samples
[ -s "$samples/colour-wheel.bmp" ] && pass "samples in /usr/share/chromata/samples" || fail "no samples in $samples"
diff -r "$build/samples" "$samples" >/dev/null && pass "every sample of the build" ||
    fail "the samples installed differ from the build's: $(diff -rq "$build/samples" "$samples" | head -3)"

# The cluster's scripts, as the source holds them, where the man page names them; the Slurm ones submitted
# as they are, so executable.
scripts=$root/usr/share/chromata/scripts
for script in "$source"/scripts/slurm/* "$source"/scripts/kubernetes/*; do
    installed=$scripts/${script#"$source"/scripts/}
    if cmp -s "$script" "$installed" && { [ ! -x "$script" ] || [ -x "$installed" ]; }; then
        pass "scripts/${script#"$source"/scripts/}"
    else
        fail "$installed is not the source's $script, executable as it is"
    fi
done
# The README, the rule language's reference among the rest, as the source holds it.
cmp -s "$source/README.md" "$root/usr/share/doc/chromata/README.md" && pass "README.md in /usr/share/doc/chromata" ||
    fail "no README.md as the source's in /usr/share/doc/chromata"

# What the package says it holds: what the programs now do, not the first version's four rules.
description=$(dpkg-deb -f "$deb" Description | tr -s " \n" "  ")
for words in "rule of your own" "surveys" "/usr/share/chromata/scripts"; do
    grep -qF "$words" <<<"$description" && pass "Description names '$words'" || fail "Description lacks '$words'"
done
! grep -qF "four additive rules" <<<"$description" && pass "Description names no 'four additive rules'" ||
    fail "Description still says 'four additive rules'"

# The licence and the changelog, as Debian keeps them.
doc=$root/usr/share/doc/chromata
head -n 1 "$doc/copyright" 2>/dev/null | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    grep -qx 'License: MIT' "$doc/copyright" && grep -q 'Qt 6' "$doc/copyright" && grep -q 'FFmpeg' "$doc/copyright" &&
    pass "copyright: machine-readable, MIT, Qt and FFmpeg named" || fail "copyright missing or incomplete: $doc/copyright"
changelog=$(zcat "$doc/changelog.Debian.gz" 2>/dev/null || true)
head -n 1 <<<"$changelog" | grep -q "^chromata ($version) " && grep -qF -- " -- $maintainer  " <<<"$changelog" &&
    pass "changelog.Debian.gz for $version, signed by $maintainer" ||
    fail "changelog.Debian.gz does not name $version and $maintainer: $changelog"

desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
# Valid, without a hint either: one main category, so the entry shows once in the menu.
hints=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$hints" ] && pass "desktop-file-validate, no hint" ||
    fail "desktop-file-validate $desktop: $hints"
grep -qx 'Exec=chromata %f' "$desktop" && pass "Exec=chromata %f" || fail "no 'Exec=chromata %f' line"
appstreamcli validate --no-net "$metainfo" && pass "appstreamcli validate" || fail "appstreamcli validate $metainfo"
grep -qF "<release version=\"$upstream\"" "$metainfo" && pass "metainfo release $upstream" ||
    fail "metainfo names no release $upstream"
grep -q '<project_license>MIT</project_license>' "$metainfo" && pass "metainfo project_license MIT" ||
    fail "metainfo names no project_license MIT"
grep -qF "rule of your own" "$metainfo" && grep -qF "surveys" "$metainfo" && ! grep -qF "one of four rules" "$metainfo" &&
    pass "metainfo names rules of your own and the survey" || fail "metainfo does not say what the programs now do"
# Nothing invented: no address the project does not have.
! grep -qE '<url|<screenshot|<developer_name|https?://' "$metainfo" && pass "metainfo names no web address" ||
    fail "metainfo holds a web address or a deprecated field: $(grep -E '<url|<screenshot|<developer_name|https?://' "$metainfo")"

icons=$root/usr/share/icons/hicolor
[ -s "$icons/scalable/apps/$app_id.svg" ] && pass "scalable icon" || fail "no scalable icon"
for size in 48 128 256; do
    png=$icons/${size}x$size/apps/$app_id.png
    file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," && pass "${size} px icon" ||
        fail "no ${size} x ${size} PNG at $png"
done

# Each man page names the package's version and every long option its program's --help lists.
for program in "${programs[@]}"; do
    page=$root/usr/share/man/man1/$program.1.gz
    [ -s "$page" ] || { fail "no man page $page"; continue; }
    text=$(zcat "$page" | sed 's/\\-/-/g')
    grep -qi "^\.TH .*$program $upstream" <<<"$text" && pass "$program.1 is for version $upstream" ||
        fail "$program.1 does not name version $upstream"
    help=$(timeout 20 "$root/usr/bin/$program" --help) || { fail "$program --help failed"; continue; }
    options=$(grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' <<<"$help" | sort -u)
    [ -n "$options" ] || fail "$program --help lists no long option"
    for option in $options; do
        grep -qE -- "$option([^A-Za-z0-9-]|$)" <<<"$text" || fail "$program.1 does not mention $option"
    done
    pass "$program.1 mentions $(wc -w <<<"$options") options: $(tr '\n' ' ' <<<"$options")"
done

runpage=$(zcat "$root/usr/share/man/man1/chromata-run.1.gz" | sed 's/\\-/-/g')
grep -q '^\.SH EXAMPLES' <<<"$runpage" && pass "chromata-run.1 has EXAMPLES" || fail "chromata-run.1 has no EXAMPLES"
# Both usage lines in the SYNOPSIS, and the DESCRIPTION opening with what the program does.
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' <<<"$runpage")
grep -qF 'survey|survey-merge|survey-map' <<<"$synopsis" && pass "chromata-run.1's SYNOPSIS has the subcommands' line" ||
    fail "chromata-run.1's SYNOPSIS lacks the subcommands' line: $synopsis"
first=$(sed -n '/^\.SH DESCRIPTION/{n;p;q}' <<<"$runpage")
[[ $first == Runs* ]] && pass "chromata-run.1's DESCRIPTION opens: $first" ||
    fail "chromata-run.1's DESCRIPTION opens with '$first', not what the program does"
grep -qF /usr/share/chromata/scripts <<<"$runpage" && pass "chromata-run.1 names /usr/share/chromata/scripts" ||
    fail "chromata-run.1 does not name /usr/share/chromata/scripts"

# `cmake --install` under another prefix: the same files, without the package's changelog and lintian
# overrides.
local=$work/local
if cmake --install "$build" --prefix "$local" >"$work/install.log" 2>&1; then
    packaged=$(cd "$root/usr" && find . -type f | grep -vE 'changelog\.Debian|lintian' | sort)
    installed=$(cd "$local" && find . -type f | sort)
    [ "$packaged" = "$installed" ] && pass "cmake --install --prefix: the package's files, no changelog" ||
        fail "cmake --install --prefix differs from the package: $(diff <(echo "$packaged") <(echo "$installed") | head -5)"
else
    cat "$work/install.log"
    fail "cmake --install --prefix $local"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package $(basename "$deb") passes"
