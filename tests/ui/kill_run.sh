#!/usr/bin/env bash
# The real quenza program on an X server (Xvfb) killed with SIGKILL in the middle of a
# run: three 10 s files with a slow profile (H.265), Start pressed with the mouse, the
# process killed while the first, the second or the last file converts. Whatever the
# moment, the output folder then holds the files converted before it whole under their
# final names and nothing under the final name of the file being converted or of those
# after it (their temporary ".part" files may remain).
#   kill_run.sh QUENZA MAKE_MEDIA
set -euo pipefail
quenza=$1
make_media=$2
for tool in xvfb-run xdotool ffprobe; do
  command -v "$tool" >/dev/null || { echo "kill_run: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/quenza-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/media"
for name in first second third; do
  "$make_media" --container mp4 --vcodec libx264 --acodec aac --size 640x360 --duration 10 -o "$work/media/$name.mp4"
done

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 quenza=$2 during=$3  # during: 1, 2 or 3, the file converting when the kill comes
home="$work/home$during"
out="$home/converted"
mkdir -p "$home/.config/quenza" "$out"
printf '[settings]\nFormatCode=301\nOutPutDir=%s\n' "$out" >"$home/.config/quenza/quenzarevovizozozozirizi.ini"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
# A runtime folder of its own: no other window of the user takes the files.
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset QT_QPA_PLATFORMTHEME
"$quenza" "$work/media/first.mp4" "$work/media/second.mp4" "$work/media/third.mp4" >"$home/quenza.log" 2>&1 &
pid=$!
fail() { echo "kill_run ($during): $*"; ls -l "$out"; cat "$home/quenza.log"; kill -9 "$pid" 2>/dev/null || true; exit 1; }

win=$(timeout 30 xdotool search --sync --onlyvisible --name "Quenza Revo Vizoz Ozozirizi" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 1.5
xdotool mousemove $((X + 711)) $((Y + 516)) click 1  # the big Start button
timeout 30 xdotool search --sync --onlyvisible --name "^Progress$" >/dev/null || fail "no progress window"

names=(first second third)
final() { echo "$out/${names[$1]}_(new).mp4"; }
# File n converts: the files before it have their final names, its temporary has data.
converting() {
  local n=$1 k
  for ((k = 0; k < n; k++)); do [ -s "$(final $k)" ] || return 1; done
  [ -s "$(final $n).part" ]
}
n=$((during - 1))
for _ in $(seq 1 3000); do
  converting $n && break
  sleep 0.05
done
converting $n || fail "file $during never converted"
# While it converts, its final name is not there.
[ -e "$(final $n)" ] && fail "$(final $n) exists while it converts"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true

for ((k = 0; k < 3; k++)); do
  f=$(final $k)
  if ((k < n)); then
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f") || fail "$f does not open"
    awk -v d="$d" 'BEGIN { exit !(d > 9.5 && d < 10.5) }' || fail "$f lasts ${d}s, not 10 s"
    [ -e "$f.part" ] && fail "$f.part is left beside the whole file"
    echo "kill_run ($during): $(basename "$f") whole, ${d}s"
  else
    [ -e "$f" ] && fail "$f exists after the kill"
  fi
done
# Only the outputs and their temporaries are in the folder.
for f in "$out"/*; do
  case "$(basename "$f")" in
    first_\(new\).mp4* | second_\(new\).mp4* | third_\(new\).mp4*) ;;
    *) fail "unexpected $(basename "$f")" ;;
  esac
done
echo "kill_run ($during): passed; left: $(cd "$out" && ls | tr '\n' ' ')"
INNER
chmod +x "$work/session.sh"
for during in 1 2 3; do
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh" "$work" "$quenza" "$during"
done
echo "kill_run: passed"
