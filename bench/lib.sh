# Shared by the comparison scripts: set-up, timing with peak memory, and medians.
# Source it after setting root, then call bench_setup.

# bench_setup BUILD_DIR RUNS DEFAULT_RUNS (the first two may be empty): sets build, runs,
# quenza, makemedia and a work folder removed at exit.
bench_setup() {
  build="${1:-$root/build/test}"
  runs="${2:-$3}"
  quenza="$build/src/cli/quenza-convert"
  makemedia="$build/tests/support/quenza-make-media"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}

# bench_clip FILE : the 20 s 1280x720 30 fps H.264/AAC clip the comparisons convert.
bench_clip() {
  "$makemedia" --container mp4 --vcodec libx264 --acodec aac --size 1280x720 --rate 30 \
    --duration 20 --vb 3000000 --ab 128000 -o "$1"
}

# profile_settings FILE : a settings file with the AVI profile (104) as the profile
# comparisons set it: MPEG-4 640x480 letterboxed at 29.97 fps, MP3 128 kbit/s.
profile_settings() {
  cat > "$1" <<INI
[formatInfo104]
paraVideoSize=640x480
paraVideoEncoder=mpeg4
paraVideoBitRate=1000
paraFrameRate=29.97
paraZoom=lbox
paraAudioEncoder=libmp3lame
paraChannel=2
paraSampleRate=44100
paraAudioBitRate=128
paraVolume=256
INI
}

# measure FILE CMD... : runs CMD and appends "seconds kilobytes user-seconds
# system-seconds" to FILE.
measure() {
  local file="$1"; shift
  local t; t="$(mktemp)"
  /usr/bin/time -f "%e %M %U %S" -o "$t" "$@" >/dev/null 2>&1
  cat "$t" >> "$file"
  rm -f "$t"
}

# median COLUMN FILE : median of column 1 (seconds) or 2 (kilobytes).
median() {
  cut -d' ' -f"$1" "$2" | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}

# cpu_median FILE : median processor time (user + system seconds) of the runs.
cpu_median() {
  awk '{print $3 + $4}' "$1" | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}

# report NAME QFILE FFILE : prints the medians (wall time, processor time, peak memory) and
# their ratios.
report() {
  awk -v t="$1" -v qt="$(median 1 "$2")" -v ft="$(median 1 "$3")" -v qm="$(median 2 "$2")" \
      -v fm="$(median 2 "$3")" -v qc="$(cpu_median "$2")" -v fc="$(cpu_median "$3")" 'BEGIN {
    printf "%s: quenza %.2f s (cpu %.2f s) %d kB, ffmpeg %.2f s (cpu %.2f s) %d kB, wall-time ratio %.3f, cpu-time ratio %.3f, peak-memory ratio %.3f\n",
      t, qt, qc, qm, ft, fc, fm, qt / ft, qc / fc, qm / fm }'
}

# ratios NAME QFILE FFILE : the median of the runs' paired ratios (run i of quenza against
# run i of ffmpeg, which ran right after it), wall and processor time.
ratios() {
  paste -d' ' "$2" "$3" | awk '{ print $1 / $5, ($3 + $4) / ($7 + $8) }' > "$2.ratios"
  awk -v t="$1" -v w="$(median 1 "$2.ratios")" -v c="$(median 2 "$2.ratios")" 'BEGIN {
    printf "%s: median of paired ratios: wall %.3f, cpu %.3f\n", t, w, c }'
}
