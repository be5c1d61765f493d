#!/usr/bin/env bash
# The modern video profiles (300 web H.264, 301 HEVC, 302 VP9, 303 AV1) against the ffmpeg
# command with the same encoder and settings and ffmpeg's default threading. Converts a
# generated 1280x720, 30 fps, 20 s H.264/AAC clip with each profile's catalogue defaults
# (a fresh settings file: source size and rate, the profile's bit rates, 48 kHz stereo
# audio); both programs alternate, profile by profile. Prints the median wall time and
# peak memory of each and their ratios, the median processor time (user + system) and its
# ratio, then each profile's wall time against profile 300's (the H.264 baseline), for
# both programs.
#
#   bench/modern_vs_ffmpeg.sh [BUILD_DIR] [RUNS]      (defaults: build/test, 3)
#
# FFMPEG_THREADS=N gives ffmpeg N codec threads and one filter thread instead of its
# default (x265 and SVT-AV1 keep their own thread pools either way).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
bench_setup "${1:-}" "${2:-}" 3

clip="$work/clip.mp4"
bench_clip "$clip"
catalogue="$root/data/quenzaxboxformat.ini"
audio_aac=(-c:a aac -b:a 128k -ar 48000 -ac 2)
audio_opus=(-c:a libopus -b:a 128k -ar 48000 -ac 2)

# ffmpeg_args CODE : the ffmpeg output options matching the profile's defaults.
ffmpeg_args() {
  case "$1" in
    300) echo -c:v libx264 -b:v 3000k -pix_fmt yuv420p "${audio_aac[@]}" -movflags +faststart -f mp4 ;;
    301) echo -c:v libx265 -b:v 2000k -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error \
              "${audio_aac[@]}" -f mp4 ;;
    302) echo -c:v libvpx-vp9 -b:v 2000k -row-mt 1 -speed 5 -pix_fmt yuv420p "${audio_opus[@]}" -f webm ;;
    303) echo -c:v libsvtav1 -b:v 1500k -preset 8 -pix_fmt yuv420p "${audio_opus[@]}" -f matroska ;;
  esac
}

codes=(300 301 302 303)
export SVT_LOG=2
for i in $(seq "$runs"); do
  for code in "${codes[@]}"; do
    rm -rf "$work/out" "$work/settings.ini"
    measure "$work/q-$code" "$quenza" --settings "$work/settings.ini" --catalogue "$catalogue" \
      --profile "$code" --output-dir "$work/out" "$clip"
    # shellcheck disable=SC2046
    measure "$work/f-$code" ffmpeg -nostdin -y ${FFMPEG_THREADS:+-threads "$FFMPEG_THREADS"} -i "$clip" \
      ${FFMPEG_THREADS:+-filter_threads 1} $(ffmpeg_args "$code") \
      ${FFMPEG_THREADS:+-threads "$FFMPEG_THREADS"} "$work/f.out"
  done
done

for code in "${codes[@]}"; do
  report "profile $code" "$work/q-$code" "$work/f-$code"
  # Processor time is steadier than wall time on a shared machine.
  awk -v c="$code" -v q="$(cpu_median "$work/q-$code")" -v f="$(cpu_median "$work/f-$code")" 'BEGIN {
    printf "profile %s processor time: quenza %.2f s, ffmpeg %.2f s, ratio %.3f\n", c, q, f, q / f }'
done
for code in "${codes[@]}"; do
  awk -v c="$code" -v q="$(median 1 "$work/q-$code")" -v q0="$(median 1 "$work/q-300")" \
      -v f="$(median 1 "$work/f-$code")" -v f0="$(median 1 "$work/f-300")" 'BEGIN {
    printf "profile %s against 300: quenza %.2fx, ffmpeg %.2fx\n", c, q / q0, f / f0 }'
done
