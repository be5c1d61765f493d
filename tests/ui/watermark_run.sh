#!/usr/bin/env bash
# The real quenza program on an X server (Xvfb): a file gets a text and a picture through
# the watermark dialog (opened from the Edit menu; the text's font chosen from its box),
# placed with the position sliders' keys, and is converted with Start; quenza-convert with the same settings file and the
# equivalent --text and --image must give the same decoded frames. With a folder as $4,
# a picture of the dialog playing the file goes there (watermark-dialog.png).
#   watermark_run.sh QUENZA QUENZA_CONVERT MAKE_MEDIA [SHOT_DIR]
set -euo pipefail
quenza=$1
convert_cli=$2
make_media=$3
shots=${4:-}
for tool in xvfb-run xdotool import ffmpeg convert; do
  command -v "$tool" >/dev/null || { echo "watermark_run: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/quenza-watermark-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/media" "$work/cli"
seconds=4
[ -n "$shots" ] && seconds=40
"$make_media" --container mp4 --vcodec libx264 --acodec aac --size 640x360 --duration "$seconds" \
  -o "$work/media/Harbour.mp4"
convert -size 96x54 gradient:'#1E5AA8-#F2B530' BMP3:"$work/media/logo.bmp"

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 quenza=$2 convert_cli=$3 shots=$4 seconds=$5
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
# State and runtime folders of its own: no other window of the user takes the file.
export XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset QT_QPA_PLATFORMTHEME
"$quenza" "$work/media/Harbour.mp4" >"$work/quenza.log" 2>&1 &
pid=$!
fail() { echo "watermark_run: $*"; cat "$work/quenza.log"; kill "$pid" 2>/dev/null || true; exit 1; }

win=$(timeout 30 xdotool search --sync --onlyvisible --name "Quenza Revo Vizoz Ozozirizi" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
click() { xdotool mousemove $(($1 + $3)) $(($2 + $4)) click 1; }
sleep 1.5
click "$wx" "$wy" 200 159                  # the row
click "$wx" "$wy" 78 45                    # Edit
sleep 0.5
xdotool key v                              # "&Video Effect && Water Mark"
dlg=$(timeout 30 xdotool search --sync --onlyvisible --name "^Water Mark$" | head -1) || fail "no watermark dialog"
eval "$(xdotool getwindowgeometry --shell "$dlg")"
dx=$X dy=$Y
sleep 2
# A text at the frame's top-left corner.
click "$dx" "$dy" 51 176                   # Add Text: its line opens in the editor
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 40 "Harbour 2024"
xdotool key Return
click "$dx" "$dy" 357 114                  # the font box: its list opens, a name is typed
sleep 0.8
xdotool type --delay 40 "DejaVu Sans"
xdotool key Return
click "$dx" "$dy" 100 253                  # the horizontal position, to 0
xdotool key Home
click "$dx" "$dy" 100 297                  # the vertical position, to 0
xdotool key Home
# A picture at (300, 200) of the frame.
click "$dx" "$dy" 135 176                  # Add Image: the file dialog
fd=$(timeout 20 xdotool search --sync --onlyvisible --name "^Add Image$" | head -1) || fail "no file dialog"
sleep 1
xdotool type --delay 20 "$work/media/logo.bmp"
xdotool key Return
sleep 1
click "$dx" "$dy" 100 253
xdotool key Home
for _ in $(seq 30); do xdotool key Page_Up; done
click "$dx" "$dy" 100 297
xdotool key Home
for _ in $(seq 20); do xdotool key Page_Up; done
sleep 1
[ -n "$shots" ] && import -window "$dlg" "$shots/watermark-dialog.png"
click "$dx" "$dy" 918 535                  # Ok
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name "^Water Mark$" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name "^Water Mark$" >/dev/null 2>&1 && fail "the dialog stayed open"

click "$wx" "$wy" 711 516                  # Start
timeout 30 xdotool search --sync --onlyvisible --name "^Progress$" >/dev/null || fail "no progress window"
for _ in $(seq 1 600); do
  xdotool search --onlyvisible --name "^Progress$" >/dev/null 2>&1 || break
  sleep 0.2
done
out=$(ls "$work/home/videoconverter/"Harbour_\(new\).* 2>/dev/null | head -1)
[ -n "$out" ] || fail "no output"

# The same with quenza-convert: the dialog's defaults (26 points, blue on green,
# opacity 125, the whole file) in the font chosen, at the places set above.
settings="$work/home/.config/quenza/quenzarevovizozozozirizi.ini"
end=$((seconds))
"$convert_cli" --settings "$settings" --output-dir "$work/cli" \
  --text "Harbour 2024,0,0,125,0,$end,DejaVu Sans,26,#0000ff,#008000" \
  --image "$work/media/logo.bmp,300,200,125,0,$end" "$work/media/Harbour.mp4" >"$work/cli.log" 2>&1 \
  || { cat "$work/cli.log"; fail "quenza-convert failed"; }
cli=$(ls "$work/cli/"Harbour_\(new\).* | head -1)
ffmpeg -v error -i "$out" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6 >"$work/gui.md5"
ffmpeg -v error -i "$cli" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6 >"$work/cli.md5"
plain="$work/plain"
mkdir -p "$plain"
"$convert_cli" --settings "$settings" --output-dir "$plain" "$work/media/Harbour.mp4" >/dev/null 2>&1
ffmpeg -v error -i "$(ls "$plain"/* | head -1)" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6 >"$work/plain.md5"
frames=$(wc -l <"$work/gui.md5")
[ "$frames" -gt 10 ] || fail "only $frames frames decoded"
cmp -s "$work/gui.md5" "$work/cli.md5" || fail "the program's frames differ from quenza-convert's"
cmp -s "$work/gui.md5" "$work/plain.md5" && fail "no watermark reached the frames"

click "$wx" "$wy" 875 17                   # close: the exit question
box=$(timeout 10 xdotool search --sync --onlyvisible --name "^Warning$" | head -1) || fail "no exit question"
xdotool key --window "$box" alt+y
wait "$pid" || fail "exit code $?"
echo "watermark_run: passed ($frames frames the same)"
INNER
chmod +x "$work/session.sh"
# Typed keys must not repeat on a busy machine: the server's auto-repeat waits 10 s.
xvfb-run -a -s "-screen 0 1280x800x24 -ardelay 10000" "$work/session.sh" "$work" "$quenza" "$convert_cli" "$shots" "$seconds"
