#!/usr/bin/env bash
# The Debian package as a user gets it: builds it from the build folder, unpacks it into a temporary
# folder and checks what is inside: only the programs and their files, the programs answer --version with
# the package's version, the desktop entry and the metainfo validate, the icon has every size, and each
# man page is current and documents every option of its program's --help. Needs no display.
#
#   package-check.sh BUILD_DIR APP_ID
set -euo pipefail

build=$1 app_id=$2
programs=(chromata chromata-run)
export QT_QPA_PLATFORM=offscreen

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'ok:   %s\n' "$*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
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

root=$work/root
dpkg-deb -x "$deb" "$root"

# Nothing of the build: bin holds exactly the programs.
found=$(cd "$root/usr/bin" && ls | sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
[ "$found" = "$wanted" ] && pass "usr/bin holds $found" || fail "usr/bin holds '$found', expected '$wanted'"
stray=$(cd "$root" && find . -type f | grep -vE '^\./usr/(bin|share/(applications|metainfo|icons/hicolor|man/man1))/' || true)
[ -z "$stray" ] && pass "no other files" || fail "files beyond the program's own: $stray"

# Both programs print the package's version.
for program in "${programs[@]}"; do
    out=$(timeout 20 "$root/usr/bin/$program" --version 2>/dev/null) && grep -qF "$version" <<<"$out" &&
        pass "$program --version: $out" || fail "$program --version gave '$out', expected $version"
done

desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" && pass "desktop-file-validate" || fail "desktop-file-validate $desktop"
grep -qx 'Exec=chromata %f' "$desktop" && pass "Exec=chromata %f" || fail "no 'Exec=chromata %f' line"
appstreamcli validate --no-net "$metainfo" && pass "appstreamcli validate" || fail "appstreamcli validate $metainfo"
grep -qF "<release version=\"$version\"" "$metainfo" && pass "metainfo release $version" ||
    fail "metainfo names no release $version"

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
    grep -qi "^\.TH .*$program $version" <<<"$text" && pass "$program.1 is for version $version" ||
        fail "$program.1 does not name version $version"
    help=$(timeout 20 "$root/usr/bin/$program" --help) || { fail "$program --help failed"; continue; }
    options=$(grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' <<<"$help" | sort -u)
    [ -n "$options" ] || fail "$program --help lists no long option"
    for option in $options; do
        grep -qE -- "$option([^A-Za-z0-9-]|$)" <<<"$text" || fail "$program.1 does not mention $option"
    done
    pass "$program.1 mentions $(wc -w <<<"$options") options: $(tr '\n' ' ' <<<"$options")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package $(basename "$deb") passes"
