#!/usr/bin/env bash
# Installs the build into a throwaway root (DESTDIR, prefix /usr) and checks
# what a Debian desktop finds there: exactly the expected files, a desktop
# entry and AppStream metainfo that the freedesktop and AppStream validators
# accept, icons of the size their folder says, a clean manual page, and a
# program that answers --version from its installed place.
# Usage: check_install.sh <build-dir> <app-id> <version>
set -euo pipefail

build=$1 id=$2 version=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1 \
    || { cat "$root.log" >&2; rm -f "$root.log"; echo "FAIL: cmake --install" >&2; exit 1; }
rm -f "$root.log"
usr="$root/usr"

sizes=(16 22 24 32 48 64 128 256)
expected=(
    bin/orvane
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    share/man/man1/orvane.1.gz
    share/doc/orvane/copyright
    share/doc/orvane/changelog.gz
    share/icons/hicolor/scalable/apps/orvane.svg
)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/orvane.png"); done
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./usr/||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ "$actual" != "$wanted" ]]; then
    fail "installed files differ from the expected list:"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi

desktop="$usr/share/applications/$id.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [[ -n "$out" ]]; then
    fail "desktop-file-validate $desktop: $out"
fi
grep -qx 'Exec=orvane' "$desktop" || fail "the desktop entry does not start orvane"
grep -qx 'Icon=orvane' "$desktop" || fail "the desktop entry does not name the orvane icon"
grep -q '^Name\[zh_CN\]=.' "$desktop" || fail "the desktop entry has no Chinese name"
grep -q '^Name=.' "$desktop" || fail "the desktop entry has no English name"

metainfo="$usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate $metainfo"
appstreamcli validate-tree --no-net "$usr" >&2 || fail "appstreamcli validate-tree $usr"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in "${sizes[@]}"; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/orvane.png"
    [[ -f "$png" ]] || continue
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ "$w $h" == "$size $size" ]] || fail "$png is ${w}x$h"
done

man_out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/orvane.1.gz" 2>&1 >/dev/null) \
    || fail "man cannot format the manual page"
[[ -z "$man_out" ]] || fail "the manual page has warnings: $man_out"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/orvane" --version 2>&1) \
    || fail "installed orvane --version failed: $out"
[[ "$out" == "Orvane $version" ]] || fail "installed orvane --version printed: $out"

((status == 0)) && echo "install tree in order"
exit $status
