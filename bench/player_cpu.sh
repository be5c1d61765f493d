#!/usr/bin/env bash
# CPU time of headless playback against the decoder's own cost: quenza-play --headless
# plays a generated 1920x1080, 30 fps H.264 file in real time; ffmpeg -threads 1 decodes
# it to the null muxer as fast as it can, and once more at the file's own pace (-re).
# Prints the median user+system seconds of each and the ratios. The paced decode is the
# decoder's own cost when its pictures are 33 ms apart, as in any real-time player; on a
# shared virtual machine it can be well above the flat-out figure (caches gone cold
# between pictures), which the first ratio then counts against the player.
#
#   bench/player_cpu.sh [BUILD_DIR] [RUNS] [SECONDS]      (defaults: build/test, 3, 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
bench_setup "${1:-}" "${2:-}" 3
seconds="${3:-20}"
play="$build/src/ui/quenza-play"
export SDL_AUDIODRIVER=dummy

clip="$work/clip.mp4"
"$makemedia" --container mp4 --vcodec libx264 --size 1920x1080 --rate 30 --gop 60 \
  --duration "$seconds" --vb 6000000 -o "$clip"

echo "load before: $(uptime)"
for i in $(seq "$runs"); do
  measure "$work/q" "$play" --headless "$clip"
  measure "$work/f" ffmpeg -nostdin -threads 1 -i "$clip" -an -f null -
  measure "$work/r" ffmpeg -nostdin -re -threads 1 -i "$clip" -an -f null -
done
echo "load after:  $(uptime)"
awk -v q="$(cpu_median "$work/q")" -v f="$(cpu_median "$work/f")" -v r="$(cpu_median "$work/r")" 'BEGIN {
  printf "CPU seconds (median): quenza-play %.2f, ffmpeg decode %.2f, ratio %.3f\n", q, f, q / f
  printf "paced decode (ffmpeg -re) %.2f: quenza-play / paced %.3f, paced / flat-out %.3f\n", r, q / r, r / f }'
