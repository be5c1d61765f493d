#!/usr/bin/env bash
# The real quenza program on an X server (Xvfb): a file on its command line, its row
# clicked, the crop dialog opened from the Edit menu, the rectangle
# dragged by two handles and two effects typed while the file plays, the two boxes
# checked for pictures, OK pressed, the program closed from its File menu. With a folder as $3, a picture of
# the dialog goes there as crop-dialog.png.
#   crop_dialog_run.sh QUENZA MAKE_MEDIA [SHOT_DIR]
set -euo pipefail
quenza=$1
make_media=$2
shots=${3:-}
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "crop_dialog_run: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/quenza-crop-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/media"
"$make_media" --container mp4 --vcodec libx264 --acodec aac --size 720x480 --duration 20 -o "$work/media/Harbour at dawn.mp4"

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 quenza=$2 shots=$3
# A home and a runtime folder of its own (so that no other window takes the files), no
# theme of the machine, and no bus of the machine reached.
mkdir -p -m 700 "$work/run"
env -u QT_QPA_PLATFORMTHEME HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb \
  XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run" \
  SDL_AUDIODRIVER=dummy DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/none" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/none" \
  "$quenza" "$work/media/Harbour at dawn.mp4" >"$work/quenza.log" 2>&1 &
pid=$!
fail() { echo "crop_dialog_run: $*"; cat "$work/quenza.log"; kill "$pid" 2>/dev/null || true; exit 1; }

main=$(timeout 30 xdotool search --sync --onlyvisible --name "Quenza Revo Vizoz Ozozirizi" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X wy=$Y
sleep 1.5
xdotool mousemove $((wx + 200)) $((wy + 159)) click 1  # the row
sleep 0.3
xdotool mousemove $((wx + 78)) $((wy + 44)) click 1    # Edit
sleep 0.5
xdotool mousemove $((wx + 90)) $((wy + 69)) click 1    # Crop, the menu's first item
dlg=$(timeout 20 xdotool search --sync --onlyvisible --name "^Crop$" | head -1) || fail "no crop dialog"
eval "$(xdotool getwindowgeometry --shell "$dlg")"
dx=$X dy=$Y
sleep 1.5
# The 720 x 480 picture lies at (13, 55), 418 x 277: the top-left handle in by 40 and
# down by 30, the bottom-right handle up and left by 30.
drag() {
  xdotool mousemove $((dx + $1)) $((dy + $2)) mousedown 1
  for s in 1 2 3 4 5; do
    xdotool mousemove $((dx + $1 + ($3 - $1) * s / 5)) $((dy + $2 + ($4 - $2) * s / 5))
    sleep 0.05
  done
  xdotool mouseup 1
}
drag 15 57 55 87
drag 428 329 398 299
# Saturation and contrast typed into their boxes on the Effect page.
type_into() {
  xdotool mousemove $((dx + $1)) $((dy + $2)) click --repeat 3 --delay 60 1
  xdotool key ctrl+a type "$3"
  xdotool key Return
}
type_into 660 486 360
type_into 660 459 25
sleep 2
box_spread() {
  import -window root -crop 420x303+$((dx + $1))+$((dy + 42)) -colorspace gray -format '%[fx:standard_deviation]' info:
}
left=$(box_spread 12)
right=$(box_spread 442)
awk -v l="$left" -v r="$right" 'BEGIN { exit !(l > 0.1 && r > 0.1) }' || fail "a box shows no picture (spread $left, $right)"
[ -n "$shots" ] && import -window root -crop 874x590+$dx+$dy "$shots/crop-dialog.png"
xdotool mousemove $((dx + 714)) $((dy + 563)) click 1  # Ok
timeout 5 bash -c 'while xdotool search --onlyvisible --name "^Crop$" >/dev/null 2>&1; do sleep 0.1; done' ||
  fail "the dialog stayed open after Ok"

# Closed from the File menu's Exit, answering the question with Yes. The menu is opened
# again when a loaded machine let the key arrive before it.
question=
for _ in 1 2 3 4 5; do
  xdotool mousemove $((wx + 36)) $((wy + 44)) click 1
  sleep 0.5
  xdotool key e
  for _ in $(seq 1 40); do
    question=$(xdotool search --onlyvisible --name "^Warning$" 2>/dev/null | head -1) || true
    [ -n "$question" ] && break 2
    sleep 0.1
  done
  xdotool key Escape
done
[ -n "$question" ] || fail "no exit question"
xdotool key --window "$question" alt+y
timeout 5 tail --pid="$pid" -f /dev/null || fail "still running 5 s after the exit question"
wait "$pid" || fail "exit code $?"
echo "crop_dialog_run: passed"
INNER
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh" "$work" "$quenza" "$shots"
