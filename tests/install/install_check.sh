#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: the exact file
# list, the desktop entry and AppStream data against their validators, the icon sizes,
# and the installed programs running from the prefix with its own data.
#   install_check.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
for tool in desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "install_check: $tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/quenza-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
fail() { echo "install_check: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

id=com.quenzavideo.Quenza
expected=(
  bin/quenza bin/quenza-convert bin/quenza-play
  share/quenza/quenza.qss share/quenza/quenzaxboxformat.ini
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/got"
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/want"
diff -u "$work/want" "$work/got" || fail "the installed files differ from the list (- missing, + unexpected)"
for b in quenza quenza-convert quenza-play; do [ -x "$prefix/bin/$b" ] || fail "bin/$b is not executable"; done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=quenza %F' "$prefix/share/applications/$id.desktop" || fail "Exec line"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" || fail "release $version not in the metainfo"

for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png")
  [ "$got" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $got"
  # Drawn, not empty: the middle of the icon is opaque.
  alpha=$(identify -format "%[fx:int(255*p{$((s / 2)),$((s / 2))}.a)]" "$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png")
  [ "$alpha" -gt 200 ] || fail "the ${s}x${s} icon is blank in the middle (alpha $alpha)"
done

# The installed programs use the catalogue beside them (bin/../share/quenza): a change
# made to the installed copy shows in the profile list.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
"$prefix/bin/quenza-convert" --list-profiles >"$work/profiles" || fail "quenza-convert --list-profiles"
grep -q '^ *0  Microsoft Xbox WMV Video (\*\.wmv) .* 640x480 ' "$work/profiles" || { cat "$work/profiles"; fail "profile 0"; }
sed -i '0,/^iVideoSize=2$/s//iVideoSize=1/' "$prefix/share/quenza/quenzaxboxformat.ini"
"$prefix/bin/quenza-convert" --list-profiles >"$work/profiles" || fail "quenza-convert --list-profiles"
grep -q '^ *0  Microsoft Xbox WMV Video (\*\.wmv) .* 320x240 ' "$work/profiles" || { cat "$work/profiles"; fail "the installed catalogue was not used"; }
[ "$("$prefix/bin/quenza" --version)" = "quenza $version" ] || fail "quenza --version"
echo "install_check: passed (${#expected[@]} files)"
