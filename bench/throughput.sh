#!/bin/bash
# Throughput of sortwerk over real mail, every figure a ratio to a
# reference run in the same invocation: pass-throughs against cp && sync,
# the 50-pattern file against the body pass-through and against grep, the
# cost of 10 / 50 / 100 / 1000 patterns, and the peak memory.
#
#   bench/throughput.sh BUILD_DIR [BASE_BUILD_DIR]
#
# With BASE_BUILD_DIR (an older build) every sortwerk row is also run with
# that build, paired run by run, so that before and after come from one
# invocation. Sizes (MB) from the environment: BIG (default 200) for the
# pass-throughs and the 50-pattern file, SMALL (15) for the scaling rows,
# MEMORY ("100 $BIG") for the peak-memory row; RUNS (3) paired runs per row,
# of which the median is shown.
set -euo pipefail

build=${1:?usage: bench/throughput.sh BUILD_DIR [BASE_BUILD_DIR]}
base_build=${2:-}
big=${BIG:-200}
small=${SMALL:-15}
memory_sizes=${MEMORY:-"100 $big"}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/../tests/data/real.zer
[ -f "$corpus" ] || { echo "no real-mail corpus found" >&2; exit 1; }
. "$here/bench_setup.sh"
bench_setup "$build" swk-throughput
base_sortwerk=
[ -z "$base_build" ] || base_sortwerk=$(cd "$base_build" && pwd)/sortwerk

printf 'BET=diesen betreff gibt es nicht\r\nBRETT=/NIRGENDS\r\nend\r\n' > "$work/kopf.swk"
printf 'BODY=diesen text gibt es nicht\r\nBRETT=/NIRGENDS\r\nend\r\n' > "$work/text.swk"

# make_patterns N FILE [BODY_LIST]: N patterns as in the 50-pattern file
# (20 body expressions, a quarter of them inside SUCHEN with a header part;
# 20 header patterns; 7 SUCHEN over header keys only; three MID patterns
# that move about 1% of the real mail), scaled. BODY_LIST receives the body
# expressions.
make_patterns() {
  local n=$1 file=$2 list=${3:-/dev/null}
  local nb=$((2 * n / 5)) ns=$((n / 10))
  local nq=$((7 * n / 50))
  local nh=$((n - nb - nq - 3))
  local i expr
  : > "$list"
  {
    for i in $(seq 1 "$nb"); do
      case $((i % 3)) in
        1) expr="gewinnspiel$i" ;;
        2) expr="kettenschaltung$i|festplatte ${i}x" ;;
        0) expr="^> .*speicherfehler$i" ;;
      esac
      echo "$expr" >> "$list"
      if [ "$i" -le $((nb - ns)) ]; then
        printf 'BODY-I=%s\r\nBRETT=/X/B%d\r\nend\r\n' "$expr" "$i"
      else
        printf 'SUCHEN=bet = "frage" & body-i = "%s"\r\nBRETT=/X/S%d\r\nend\r\n' "$expr" "$i"
      fi
    done
    for i in $(seq 1 "$nh"); do
      printf 'BET=kein solcher betreff %d\r\nABS=niemand%d@nirgends\r\nODER=j\r\nBRETT=/X/H%d\r\nend\r\n' "$i" "$i" "$i"
    done
    for i in $(seq 1 "$nq"); do
      printf 'SUCHEN=abs = "petra%d" & emp = "/nirgendwo%d" | bet = "zzz%d"\r\nBRETT=/X/E%d\r\nend\r\n' "$i" "$i" "$i" "$i"
    done
    for host in 'yahoo\.com' 'elte\.hu' 'us\.ibm\.com'; do
      printf 'MID=@%s\r\nVERSCHIEBEN=j\r\nBRETT=/ARCHIV/%s\r\nend\r\n' "$host" "${host%%\\*}"
    done
  } > "$file"
  local count
  count=$(grep -c '^end' "$file")
  [ "$count" -eq "$n" ] || { echo "pattern file has $count patterns, not $n" >&2; exit 1; }
}
make_patterns 50 "$work/p50.swk" "$work/body50.txt"
for n in 10 100 1000; do make_patterns "$n" "$work/p$n.swk"; done

# One timed command: wall seconds, CPU seconds and peak kilobytes into
# $work/time as "wall cpu kb". The shell's own timer gives milliseconds
# (GNU time only hundredths, too coarse for the small runs); GNU time
# gives the peak memory.
timed() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$time_cmd" -f '%M' -o "$work/memory.raw" "$@" > /dev/null 2>&1; } 2> "$work/time.raw" || true
  awk -v kb="$(tail -n 1 "$work/memory.raw")" '{ printf "%s %.3f %s\n", $1, $2 + $3, kb }' "$work/time.raw" > "$work/time"
}
copy_sync() { cp "$work/master.zer" "$work/copy.zer" && sync "$work/copy.zer"; }
run_sortwerk() {  # BINARY PATTERN_FILE
  cp "$work/master.zer" "$work/qp/PUFFER.ZER"
  timed "$1" -q -r"$work/qp" -uPUFFER.ZER "$work/$2"
}
check_unchanged() {
  cmp -s "$work/master.zer" "$work/qp/PUFFER.ZER" || { echo "buffer changed by a pass-through!" >&2; exit 1; }
}

# Every measurement appends "label wall cpu kb" to $work/results.
: > "$work/results"
record() { echo "$1 $(cat "$work/time")" >> "$work/results"; }
# measure_set: runs the named jobs $runs times, interleaved.
measure_set() {
  local run job
  for run in $(seq 1 "$runs"); do
    for job in "$@"; do "job_$job"; done
  done
}
median() {  # LABEL FIELD (2 wall, 3 cpu, 4 kb)
  awk -v l="$1" -v f="$2" '$1 == l { v[n++] = $f } END {
    if (n == 0) { print "-"; exit }
    for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    print v[int((n - 1) / 2)] }' "$work/results"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2fx", a / b; else print "-" }'; }

builds=(new)
[ -z "$base_sortwerk" ] || builds+=(base)
binary_of() { if [ "$1" = new ]; then echo "$sortwerk"; else echo "$base_sortwerk"; fi; }
for b in "${builds[@]}"; do
  for p in kopf text p10 p50 p100 p1000; do
    eval "job_${b}_$p() { run_sortwerk \"\$(binary_of $b)\" $p.swk; record ${b}_$p; }"
  done
done
job_cp() { timed sh -c "cp '$work/master.zer' '$work/copy.zer' && sync '$work/copy.zer'"; record cp; }
job_grep() { LC_ALL=C timed grep -c -i -E -a -f "$work/body50.txt" "$work/master.zer"; record grep; }
jobs_for() { local j b; for b in "${builds[@]}"; do for j in "$@"; do echo "${b}_$j"; done; done; }

"$make_buffer" "$work/master.zer" "$big" --repeat "$corpus"
# shellcheck disable=SC2046
measure_set cp $(jobs_for kopf text p50) grep
cp "$work/master.zer" "$work/qp/PUFFER.ZER"; "$sortwerk" -q -r"$work/qp" -uPUFFER.ZER "$work/text.swk" > /dev/null 2>&1 || true
check_unchanged
cp "$work/master.zer" "$work/qp/PUFFER.ZER"
"$sortwerk" -q -r"$work/qp" -uPUFFER.ZER "$work/p50.swk" > /dev/null 2>&1 || true
moved=$(grep -c -a '^EMP: /ARCHIV/' "$work/qp/PUFFER.ZER" || true)
messages=$(grep -c -a '^MID: ' "$work/master.zer" || true)

row() {  # TITLE LABEL REFERENCE
  local b line="$1"
  for b in "${builds[@]}"; do
    local w c
    w=$(ratio "$(median "${b}_$2" 2)" "$(median "$3" 2)")
    c=$(ratio "$(median "${b}_$2" 3)" "$(median "$3" 3)")
    line="$line | $w / $c"
  done
  echo "$line"
}
rowb() {  # TITLE LABEL REFERENCE_JOB (reference per build)
  local b line="$1"
  for b in "${builds[@]}"; do
    local w c
    w=$(ratio "$(median "${b}_$2" 2)" "$(median "${b}_$3" 2)")
    c=$(ratio "$(median "${b}_$2" 3)" "$(median "${b}_$3" 3)")
    line="$line | $w / $c"
  done
  echo "$line"
}

header="run (wall / CPU)"
for b in "${builds[@]}"; do header="$header | $b"; done
echo "real mail repeated to $big MB: $messages messages, $moved moved by the 50 patterns; medians of $runs paired runs"
echo "cp && sync: $(median cp 2) s wall, $(median cp 3) s CPU"
echo "$header"
row "BODY pattern matching nothing vs cp && sync" text cp
row "header pattern matching nothing vs cp && sync" kopf cp
rowb "50 patterns vs the BODY pass-through" p50 text
row "50 patterns vs grep -c -i -E -a -f (20 body expressions)" p50 grep

: > "$work/results"
"$make_buffer" "$work/master.zer" "$small" --repeat "$corpus"
# shellcheck disable=SC2046
measure_set $(jobs_for text p10 p50 p100 p1000)
line="$small MB, CPU vs the BODY pass-through: 10 / 50 / 100 / 1000 patterns"
for b in "${builds[@]}"; do
  parts=()
  for p in p10 p50 p100 p1000; do parts+=("$(ratio "$(median "${b}_$p" 3)" "$(median "${b}_text" 3)")"); done
  line="$line | ${parts[0]} / ${parts[1]} / ${parts[2]} / ${parts[3]}"
done
echo "$line"

line="peak memory (MB), header / BODY pass-through, at $memory_sizes MB"
declare -A peaks
for mb in $memory_sizes; do
  : > "$work/results"
  "$make_buffer" "$work/master.zer" "$mb" --repeat "$corpus"
  # shellcheck disable=SC2046
  runs=1 measure_set $(jobs_for kopf text)
  for b in "${builds[@]}"; do
    peaks[$b]="${peaks[$b]:-}$(awk -v k="$(median "${b}_kopf" 4)" -v t="$(median "${b}_text" 4)" 'BEGIN { printf "%.1f/%.1f ", k / 1024, t / 1024 }')"
  done
done
for b in "${builds[@]}"; do line="$line | ${peaks[$b]}"; done
echo "$line"
rm -f "$work/copy.zer"
