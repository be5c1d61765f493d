#!/usr/bin/env bash
# The command-line converter needs no library of the player or the desktop: its dynamic
# section names no SDL, libass or D-Bus library. (ldd also lists what the system's own
# libraries load in turn, such as libass under libavfilter; those are not ours.)
#   needed_libraries.sh PROGRAM
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "needed_libraries: no NEEDED entries read from $program"; exit 1; }
bad=$(grep -E '^lib(SDL2|ass|Qt6DBus|dbus-1)[.-]' <<<"$needed" || true)
if [ -n "$bad" ]; then
  echo "needed_libraries: $program needs"; echo "$bad"; exit 1
fi
echo "needed_libraries: $(tr '\n' ' ' <<<"$needed")"
