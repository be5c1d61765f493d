#!/usr/bin/env bash
# The real quenza program on an X server (Xvfb), killed (SIGKILL) while it converts the
# second of three files: Start is pressed with the mouse, the kill comes as soon as the
# second file's output appears in the output folder and the first file's result is
# saved. Afterwards the saved list must name
# the three files, the first done and the others not. The folders come from the caller,
# which has made the files and the settings and looks at the next start itself.
#   desktop_kill.sh QUENZA WORK FILE1 FILE2 FILE3
set -euo pipefail
quenza=$1 work=$2
shift 2
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "desktop_kill: $tool is missing (scripts/setup installs it)"; exit 1; }
done

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
work=$1 quenza=$2
shift 2
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
unset QT_QPA_PLATFORMTHEME
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
queue="$work/state/quenza/queue.json"
out="$work/videoconverter"
second=$(basename "${2%.*}")
"$quenza" "$@" >"$work/quenza.log" 2>&1 &
pid=$!
fail() { echo "desktop_kill: $*"; cat "$work/quenza.log"; kill -9 "$pid" 2>/dev/null || true; exit 1; }
count() { grep -o "$1" "$queue" 2>/dev/null | wc -l; }
done_rows() { count '"state":"done"'; }

win=$(timeout 30 xdotool search --sync --onlyvisible --name "Quenza Revo Vizoz Ozozirizi" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The three rows are in the list (and saved) before Start.
for _ in $(seq 1 300); do
  [ "$(count '"source_file":')" -eq 3 ] && break
  sleep 0.1
done
[ "$(count '"source_file":')" -eq 3 ] || fail "the list was not saved with three rows"
xdotool mousemove $((X + 711)) $((Y + 516)) click 1  # the big Start button
timeout 30 xdotool search --sync --onlyvisible --name "^Progress$" >/dev/null || fail "no progress window"
# The first file's result is saved, and the second file converts: its output has
# appeared (under whatever name it is written).
converting() { [ "$(done_rows)" -eq 1 ] && ls "$out" 2>/dev/null | grep -q "^${second}_(new"; }
for _ in $(seq 1 1200); do
  converting && break
  sleep 0.05
done
converting || fail "the second file never began after the first was saved done"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
echo "desktop_kill: killed during the second file; output folder: $(ls "$out" | tr '\n' ' ')"
[ "$(done_rows)" -eq 1 ] || fail "the saved list has $(done_rows) done rows, not one"
INNER
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh" "$work" "$quenza" "$@"
