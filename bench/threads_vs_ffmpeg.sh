#!/usr/bin/env bash
# Conversions on every core against the ffmpeg command with its default threading, on a
# generated 1280x720, 30 fps, 20 s H.264/AAC clip:
#   x264  to H.264/AAC MP4 at 2500 kbit/s (libx264 defaults, AAC 128 kbit/s)
#   avi   to 640x360 MPEG-4/MP3 AVI (1000 kbit/s, MP3 128 kbit/s)
#   profile  the AVI profile (MPEG-4 640x480 letterboxed, 29.97 fps) with brightness,
#            contrast, saturation, exposure and a text, against ffmpeg with
#            format=bgr24,eq,drawtext,scale,pad
# quenza runs with its automatic codec threads, ffmpeg without -threads; the two
# alternate run by run. Prints the median wall time, cpu time (user + system) and peak
# memory of each with their ratios, and the median of the paired per-run ratios.
#
#   bench/threads_vs_ffmpeg.sh [BUILD_DIR] [RUNS]      (defaults: build/test, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
bench_setup "${1:-}" "${2:-}" 5

clip="$work/clip.mp4"
bench_clip "$clip"
font="$(fc-match -f '%{file}' 'DejaVu Sans')"
settings="$work/settings.ini"
profile_settings "$settings"

for i in $(seq "$runs"); do
  measure "$work/q-x264" "$quenza" --engine "$clip" -O vcodec=libx264 -O b=2500000 -O acodec=aac -O ab=128000 \
    -o "$work/q.mp4"
  measure "$work/f-x264" ffmpeg -nostdin -y -i "$clip" -c:v libx264 -b:v 2500000 -c:a aac -b:a 128000 "$work/f.mp4"

  measure "$work/q-avi" "$quenza" --engine "$clip" -O vcodec=mpeg4 -O b=1000000 -O s=640x360 \
    -O acodec=libmp3lame -O ab=128000 -o "$work/q.avi"
  measure "$work/f-avi" ffmpeg -nostdin -y -i "$clip" -c:v mpeg4 -b:v 1000000 -s 640x360 \
    -c:a libmp3lame -b:a 128000 "$work/f.avi"

  rm -rf "$work/out"
  measure "$work/q-profile" "$quenza" --settings "$settings" --catalogue "$root/data/quenzaxboxformat.ini" \
    --profile 104 --output-dir "$work/out" --brightness 300 --contrast 20 --saturation 320 --exposure 20 \
    --text "Quenza Video Converter,40,40,200,0,100,DejaVu Sans,28,white,none" "$clip"
  measure "$work/f-profile" ffmpeg -nostdin -y -i "$clip" \
    -vf "format=bgr24,eq=brightness=0.08:contrast=1.2:saturation=1.25:gamma=1.1,drawtext=fontfile=$font:text='Quenza Video Converter':x=40:y=40:fontsize=37:fontcolor=white@0.78,scale=640:360,pad=640:480:0:60" \
    -r 29.97 -c:v mpeg4 -b:v 1000000 -c:a libmp3lame -b:a 128000 -ar 44100 -ac 2 "$work/f-profile.avi"
done
for t in x264 avi profile; do
  report "$t" "$work/q-$t" "$work/f-$t"
  ratios "$t" "$work/q-$t" "$work/f-$t"
done
