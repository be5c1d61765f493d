#!/usr/bin/env bash
# The real quenza program on an X server (Xvfb): started with three files on its command
# line, Start pressed with the mouse, the outputs checked, the first file played in the
# preview panel, then closed through the exit question while it plays. With a folder as $3, screenshots of the window go there.
#   desktop_run.sh QUENZA MAKE_MEDIA [SHOT_DIR]
set -euo pipefail
quenza=$1
make_media=$2
shots=${3:-}
for tool in xvfb-run xdotool import ffprobe; do
  command -v "$tool" >/dev/null || { echo "desktop_run: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/quenza-desktop-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/media"
# Longer files when taking pictures, so that one shows the run under way.
scale=1
[ -n "$shots" ] && scale=6
"$make_media" --container mp4 --vcodec libx264 --acodec aac --size 640x360 --duration $((6 * scale)) -o "$work/media/Holiday at the beach.mp4"
"$make_media" --container matroska --vcodec mpeg4 --acodec mp2 --size 480x270 --duration $((5 * scale)) -o "$work/media/Interview take 2.mkv"
"$make_media" --container avi --vcodec mpeg4 --acodec mp2 --size 320x240 --duration $((8 * scale)) -o "$work/media/Concert night.avi"

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 quenza=$2 shots=$3
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
# The saved list and the one-window socket of this run's own.
export XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# No bus of the machine is reached: the sleep inhibitor and notifications find none.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset QT_QPA_PLATFORMTHEME
"$quenza" "$work/media/Holiday at the beach.mp4" "$work/media/Interview take 2.mkv" "$work/media/Concert night.avi" \
  >"$work/quenza.log" 2>&1 &
pid=$!
fail() { echo "desktop_run: $*"; cat "$work/quenza.log"; kill "$pid" 2>/dev/null || true; exit 1; }

win=$(timeout 30 xdotool search --sync --onlyvisible --name "Quenza Revo Vizoz Ozozirizi" | head -1) || fail "no window"
# The window's client origin on the screen.
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
sleep 1.5
[ -n "$shots" ] && import -window root -crop 914x566+$wx+$wy "$shots/main-window.png"

click 711 516  # the big Start button
out="$work/home/videoconverter"
# The progress window shows the run and closes itself at its end.
timeout 30 xdotool search --sync --onlyvisible --name "^Progress$" >/dev/null || fail "no progress window"
if [ -n "$shots" ]; then
  sleep 2.5
  import -window root -crop 914x566+$wx+$wy "$shots/main-window-converting.png"
fi
for _ in $(seq 1 600); do
  xdotool search --onlyvisible --name "^Progress$" >/dev/null 2>&1 || break
  sleep 0.2
done
xdotool search --onlyvisible --name "^Progress$" >/dev/null 2>&1 && fail "the run did not end"

# Every output written and readable to its end.
n=0
for f in "$out"/*.avi; do
  [ -e "$f" ] || continue
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" >/dev/null 2>&1 && n=$((n + 1))
done
[ "$n" -eq 3 ] || fail "expected three outputs in $out, found $n"
sleep 0.5
[ -n "$shots" ] && import -window root -crop 914x566+$wx+$wy "$shots/main-window-done.png"

# The preview: a double click on the first row plays it in the panel; the volume bar
# is clicked at about two thirds.
xdotool mousemove $((wx + 200)) $((wy + 159)) click --repeat 2 --delay 80 1
click 870 445
sleep 2.5
panel_mean=$(import -window root -crop 370x240+$((wx + 516))+$((wy + 134)) -colorspace gray -format '%[fx:mean]' info:)
awk -v m="$panel_mean" 'BEGIN { exit !(m > 0.05) }' || fail "the preview panel stays black (mean $panel_mean)"
[ -n "$shots" ] && import -window root -crop 914x566+$wx+$wy "$shots/main-window-preview.png"

click 875 17  # the close button, while the preview plays: the exit question appears
box=$(timeout 10 xdotool search --sync --onlyvisible --name "^Warning$" | head -1) || fail "no exit question"
xdotool key --window "$box" alt+y
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 5 s after the exit question"
wait "$pid" || fail "exit code $?"
for f in "$out"/*.avi; do
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  echo "output: $(basename "$f") ${d}s"
done
# Without a system bus the run went on, and the reason was told once.
reasons=$(grep -c "The system may suspend during conversions: " "$work/quenza.log" || true)
[ "$reasons" -eq 1 ] || fail "the missing inhibitor was reported $reasons times, not once"
echo "desktop_run: passed"
INNER
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh" "$work" "$quenza" "$shots"
