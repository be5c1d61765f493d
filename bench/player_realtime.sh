#!/usr/bin/env bash
# Real-time playback of quenza-play --headless on a generated 1280x720, 30 fps, 60 s
# H.264/AAC file (dummy sound driver): pictures shown and dropped, the largest
# |video clock - audio clock|, and the wall time against the duration; medians of RUNS.
#
#   bench/player_realtime.sh [BUILD_DIR] [RUNS] [SECONDS]      (defaults: build/test, 3, 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
bench_setup "${1:-}" "${2:-}" 3
seconds="${3:-60}"
play="$build/src/ui/quenza-play"
export SDL_AUDIODRIVER=dummy

clip="$work/clip.mp4"
"$makemedia" --container mp4 --vcodec libx264 --acodec aac --size 1280x720 --rate 30 --gop 60 \
  --duration "$seconds" --vb 3000000 --ab 128000 -o "$clip"

echo "load before: $(uptime)"
for i in $(seq "$runs"); do
  "$play" --headless --json "$clip" | tail -n 1 >> "$work/summaries"
done
echo "load after:  $(uptime)"
cat "$work/summaries"
field() { sed -E "s/.*\"$1\":([-0-9.]+).*/\1/" "$work/summaries" | sort -n |
  awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
awk -v s="$(field shown)" -v d="$(field dropped)" -v x="$(field max_av_drift_s)" -v w="$(field wall_s)" \
    -v n="$seconds" -v f="$((seconds * 30))" 'BEGIN {
  printf "median of runs: shown %d of %d, dropped %d, max A/V drift %.1f ms, wall %.3f s (%.2f %% over the duration)\n",
    s, f, d, x * 1000, w, (w - n) / n * 100 }'
