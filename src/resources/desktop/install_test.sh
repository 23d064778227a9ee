#!/usr/bin/env bash
# Installs the build tree given into a fresh prefix and checks the planner as a desktop
# application there: the desktop entry and the AppStream metainfo pass Debian's validators, the
# entry starts the installed program, and the icon is there at every size and as SVG. Then the
# installed program runs on the display (the test runs under scripts/with-display), and its window
# carries the icon (_NET_WM_ICON), found by the program beside itself in <prefix>/share/icons.
# Usage: install_test.sh <build folder> <cmake>
set -euo pipefail
build="$1"
cmake="$2"
id=app.tarnwick.Tarnwick

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo"

# The entry names the program and its icon (by the application id) and the class of its windows
# on X11 (GTK names it after the program).
for line in "Exec=$prefix/bin/tarnwick" "Icon=$id" "StartupWMClass=tarnwick" "StartupNotify=true" \
            "Categories=Office;ProjectManagement;"; do
  grep -qxF "$line" "$entry" || fail "the entry lacks the line $line"
done
[ -x "$prefix/bin/tarnwick" ] || fail "bin/tarnwick is not the program"
program="$(readlink -f "$prefix/bin/tarnwick")"
[ "$program" = "$(readlink -f "$prefix/lib/tarnwick/tarnwick")" ] ||
  fail "bin/tarnwick leads to $program"
# The folders the program reads beside itself.
[ -d "$prefix/lib/tarnwick/vectors/svg" ] || fail "no vectors/svg beside the program"
[ -f "$prefix/lib/tarnwick/assets/vesk-piece-hollin/apps.json" ] || fail "no assets beside the program"

# The icon: PNGs of their folder's size, and the SVG.
icons="$prefix/share/icons/hicolor"
[ -f "$icons/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no icon of $size pixels"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is no PNG"
  width=$((16#$(od -An -tx1 -j16 -N4 "$png" | tr -d ' \n')))
  height=$((16#$(od -An -tx1 -j20 -N4 "$png" | tr -d ' \n')))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$png is $width x $height"
done
# The installed program's window, with a home of its own, carries the icon.
home="$prefix/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" "$prefix/bin/tarnwick" >"$home/log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$prefix"' EXIT
icon=""
for _ in $(seq 1 240); do
  kill -0 "$pid" 2>/dev/null || { cat "$home/log" >&2; fail "the installed program ended"; }
  # A window may go between the listing and the look at it (GTK maps more than one).
  for window in $(xwininfo -root -tree 2>/dev/null | awk '/"Tarnwick"/ {print $1}' || true); do
    icon="$(xprop -id "$window" _NET_WM_ICON 2>/dev/null | head -1 || true)"
    case "$icon" in *"Icon ("*) break 2 ;; esac
  done
  sleep 0.25
done
case "$icon" in *"Icon ("*) ;; *) fail "the window carries no icon: $icon" ;; esac
echo "installed and valid: $prefix; the window carries the icon"
