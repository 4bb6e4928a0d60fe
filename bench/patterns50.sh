#!/bin/bash
# Times a run with 50 patterns beside the pass-through run (one pattern that
# matches nothing) and beside grep -c -E with the same body expressions,
# over the same generated buffer.
#
#   bench/patterns50.sh BUILD_DIR [MEGABYTES [OPTION]]     (default: 100)
#
# The 50 patterns: header conditions, case-insensitive body conditions
# (plain words, alternations, anchored expressions), a few SUCHEN
# expressions, and three patterns that together match 1% of the messages
# (by their message number) and move them. A further option (such as -m)
# is passed to both sortwerk runs.
set -euo pipefail

build=${1:?usage: bench/patterns50.sh BUILD_DIR [MEGABYTES [OPTION]]}
mb=${2:-100}
option=${3:-}
. "$(cd "$(dirname "$0")" && pwd)/bench_setup.sh"
bench_setup "$build" swk-bench50

# The pass-through reference: matches nothing, but reads every header and
# every body line.
printf 'ODER=ja\r\nBET=diesen betreff gibt es nicht\r\nBODY=auch diesen text nicht\r\nBRETT=/NIRGENDS\r\nend\r\n' \
  > "$work/nie.swk"

# Body expressions, shared with grep.
# Ten plain words, five alternations, five anchored expressions.
body=()
for i in $(seq 1 10); do body+=("gewinnspiel$i"); done
for i in $(seq 1 5); do body+=("kettenschaltung$i|festplatte ${i}x"); done
for i in $(seq 1 5); do body+=("^> .*speicherfehler$i"); done

{
  for i in $(seq 1 20); do
    printf 'BET=kein solcher betreff %d\r\nABS=niemand%d@nirgends\r\nODER=j\r\nBRETT=/X/H%d\r\nend\r\n' "$i" "$i" "$i"
  done
  for i in $(seq 1 15); do
    printf 'BODY-I=%s\r\nBRETT=/X/B%d\r\nend\r\n' "${body[$((i - 1))]}" "$i"
  done
  for i in $(seq 1 5); do
    printf 'SUCHEN=bet = "frage" & body-i = "%s"\r\nBRETT=/X/S%d\r\nend\r\n' "${body[$((14 + i))]}" "$i"
  done
  for i in $(seq 1 7); do
    printf 'SUCHEN=abs = "petra" & emp = "/nirgendwo%d" | bet = "zzz%d"\r\nBRETT=/X/E%d\r\nend\r\n' "$i" "$i" "$i"
  done
  # Message numbers ending in 00: 1% of the messages, in three parts.
  for range in 0-2 3-5 6-9; do
    printf 'MID=^[0-9]*[%s]00\\.\r\nVERSCHIEBEN=j\r\nBRETT=/ARCHIV/%s\r\nend\r\n' "$range" "$range"
  done
} > "$work/f50.swk"
count=$(grep -c '^end' "$work/f50.swk")
[ "$count" -eq 50 ] || { echo "pattern file has $count patterns" >&2; exit 1; }

measure() {
  "$time_cmd" -f '%e' -o "$work/time" "$@" > /dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

"$make_buffer" "$work/master.zer" "$mb" 1
expr=$(IFS='|'; echo "${body[*]}")

best() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }
pass=; f50=; grep_s=
for run in 1 2 3; do
  cp "$work/master.zer" "$work/qp/PUFFER.ZER"
  pass=$(best "$(measure "$sortwerk" -q $option -r"$work/qp" -uPUFFER.ZER "$work/nie.swk")" "$pass")
  cp "$work/master.zer" "$work/qp/PUFFER.ZER"
  f50=$(best "$(measure "$sortwerk" -q $option -r"$work/qp" -uPUFFER.ZER "$work/f50.swk")" "$f50")
  grep_s=$(best "$(measure grep -c -i -E "$expr" "$work/master.zer")" "$grep_s")
done
moved=$(grep -c -a '^EMP: /ARCHIV/' "$work/qp/PUFFER.ZER" || true)
messages=$(grep -c -a '^MID: ' "$work/master.zer" || true)

printf 'buffer %s MB, %s messages, %s moved\n' "$mb" "$messages" "$moved"
printf '%-14s %8s\n' run seconds
printf '%-14s %8s\n' pass-through "$pass" "50 patterns" "$f50" "grep -c -E" "$grep_s"
awk -v a="$f50" -v p="$pass" -v g="$grep_s" 'BEGIN {
  printf "50 patterns / pass-through: %.2f (goal: at most 4)\n", (p > 0 ? a / p : 0)
  printf "50 patterns / grep -c -E:   %.2f\n", (g > 0 ? a / g : 0)
}'
