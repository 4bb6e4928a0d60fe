#!/bin/bash
# Times a pass-through run of sortwerk (one pattern that matches nothing)
# beside cp of the same file, and shows sortwerk's peak resident memory.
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
corpus=$here/../../shared/corpus/real.zer
[ -f "$corpus" ] || corpus=$here/../shared/corpus/real.zer
sortwerk=$(cd "$build" && pwd)/sortwerk
make_buffer=$(cd "$build" && pwd)/bench/make_buffer
time_cmd=/usr/bin/time
[ -x "$time_cmd" ] || { echo "GNU time (/usr/bin/time) is needed for the memory figure" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/swk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/qp"
printf 'sendfiledir=C:\\QP\\SEND\r\ntimezone=W+1\r\n' > "$work/qp/QPMAIN.CFG"
cat > "$work/nie.swk" <<'PATTERN'
; Matches no message, but reads every header and every body line.
ODER=ja
BET=diesen betreff gibt es nicht
BODY=auch diesen text nicht
BRETT=/NIRGENDS
end
PATTERN

# seconds and peak kilobytes of one command
measure() {
  "$time_cmd" -f '%e %M' -o "$work/time" "$@" > /dev/null 2>&1
  cat "$work/time"
}

printf '%-10s %6s %8s %10s %7s %10s\n' input MB cp_s sortwerk_s ratio peak_KB
for mb in "${sizes[@]}"; do
  for kind in generated real; do
    if [ $kind = generated ]; then
      "$make_buffer" "$work/master.zer" "$mb" 1
    else
      [ -f "$corpus" ] || { echo "no corpus at $corpus" >&2; continue; }
      "$make_buffer" "$work/master.zer" "$mb" --repeat "$corpus"
    fi
    # Best of three runs each. cp writes onto an existing copy, as sortwerk
    # replaces an existing buffer (freeing the old file's blocks is part of
    # both); sortwerk also syncs the new buffer before renaming it.
    cp_s=; sw_s=; sw_kb=0
    for run in 1 2 3; do
      cp "$work/master.zer" "$work/copy.zer"
      read -r t _ < <(measure cp "$work/master.zer" "$work/copy.zer")
      cp_s=$(awk -v a="$t" -v b="${cp_s:-$t}" 'BEGIN { print (a < b ? a : b) }')
      cp "$work/master.zer" "$work/qp/PUFFER.ZER"
      read -r t kb < <(measure "$sortwerk" -r"$work/qp" -uPUFFER.ZER "$work/nie.swk")
      sw_s=$(awk -v a="$t" -v b="${sw_s:-$t}" 'BEGIN { print (a < b ? a : b) }')
      [ "$kb" -gt "$sw_kb" ] && sw_kb=$kb
    done
    rm -f "$work/copy.zer"
    cmp -s "$work/master.zer" "$work/qp/PUFFER.ZER" || { echo "$kind $mb MB: buffer changed!" >&2; exit 1; }
    ratio=$(awk -v a="$sw_s" -v b="$cp_s" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    printf '%-10s %6s %8s %10s %7s %10s\n' $kind "$mb" "$cp_s" "$sw_s" "$ratio" "$sw_kb"
  done
done
