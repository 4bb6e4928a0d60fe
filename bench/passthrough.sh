#!/bin/bash
# Times a pass-through run of sortwerk (one pattern that matches nothing)
# beside cp of the same file, and shows sortwerk's peak resident memory.
# The pattern tests a header key in one run and the body in another.
#
#   bench/passthrough.sh BUILD_DIR [MEGABYTES ...]     (default: 100 400)
#
# Each size is run with a generated buffer and with the real-mail corpus
# repeated to that size. The rewritten buffer must equal the input.
set -euo pipefail

build=${1:?usage: bench/passthrough.sh BUILD_DIR [MEGABYTES ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 400)
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/../tests/data/real.zer
[ -f "$corpus" ] || { echo "no real-mail corpus at $corpus" >&2; exit 1; }
. "$here/bench_setup.sh"
bench_setup "$build" swk-bench
# Two patterns that match no message: one on a header key (the body needs
# no examination), one on the body (every body line is examined).
printf 'BET=diesen betreff gibt es nicht\r\nBRETT=/NIRGENDS\r\nend\r\n' > "$work/kopf.swk"
printf 'BODY=diesen text gibt es nicht\r\nBRETT=/NIRGENDS\r\nend\r\n' > "$work/text.swk"

# seconds and peak kilobytes of one command
measure() {
  "$time_cmd" -f '%e %M' -o "$work/time" "$@" > /dev/null 2>&1
  cat "$work/time"
}

# Best of three runs: seconds in $best, peak kilobytes in $peak.
best_of_three() {
  best=; peak=0
  for run in 1 2 3; do
    "$@"
    read -r t kb < "$work/time"
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# cp writes onto an existing copy, as sortwerk replaces an existing buffer
# (freeing the old file's blocks is part of both); sortwerk also syncs the
# new buffer before renaming it over the old one.
copy_once() {
  cp "$work/master.zer" "$work/copy.zer"
  measure cp "$work/master.zer" "$work/copy.zer" > /dev/null
}
sortwerk_once() {
  cp "$work/master.zer" "$work/qp/PUFFER.ZER"
  measure "$sortwerk" -r"$work/qp" -uPUFFER.ZER "$work/$1" > /dev/null
  cmp -s "$work/master.zer" "$work/qp/PUFFER.ZER" || { echo "buffer changed!" >&2; exit 1; }
}

printf '%-10s %5s %6s | %-22s | %-22s\n' "" "" "" "header pattern" "body pattern"
printf '%-10s %5s %6s | %6s %6s %8s | %6s %6s %8s\n' input MB cp_s s ratio peak_KB s ratio peak_KB
for mb in "${sizes[@]}"; do
  for kind in generated real; do
    if [ $kind = generated ]; then
      "$make_buffer" "$work/master.zer" "$mb" 1
    else
      "$make_buffer" "$work/master.zer" "$mb" --repeat "$corpus"
    fi
    best_of_three copy_once; cp_s=$best
    best_of_three sortwerk_once kopf.swk; head_s=$best; head_kb=$peak
    best_of_three sortwerk_once text.swk; body_s=$best; body_kb=$peak
    rm -f "$work/copy.zer"
    printf '%-10s %5s %6s | %6s %6s %8s | %6s %6s %8s\n' $kind "$mb" "$cp_s" \
      "$head_s" "$(ratio "$head_s" "$cp_s")" "$head_kb" "$body_s" "$(ratio "$body_s" "$cp_s")" "$body_kb"
  done
done
