#!/bin/sh
# Runs sortwerk on the bundled example: the QP stand-in makes a QP directory
# in examples/run/qp, the example buffer is copied into it, and sortwerk
# filters it with the example patterns. The rewritten buffer is
# examples/run/qp/PUFFER.ZER; examples/PUFFER.ZER stays as it is.
#
#   examples/run.sh [BUILD_DIR]     (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
run=$here/run

rm -rf "$run"
mkdir -p "$run"
"$build/qpstub" create "$run/qp" --key timezone=W+1 \
  --board /DE/REC/FAHRRAD --board /COMP/LANG/C --board /SPAM \
  --user hans.mueller@example.de
cp "$here/PUFFER.ZER" "$run/qp/PUFFER.ZER"

"$build/sortwerk" -r"$run/qp" -uPUFFER.ZER "$here/beispiel.mus"

echo "Umgeschriebener Puffer: $run/qp/PUFFER.ZER"
"$build/qpstub" list "$run/qp"
