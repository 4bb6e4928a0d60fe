#!/bin/sh
# Runs sortwerk on the bundled example.
#
#   examples/run.sh [BIN_DIR [RUN_DIR]]
#
# BIN_DIR holds sortwerk and qpstub: by default ./build, or, for an
# installed copy, the bin directory of the installation. RUN_DIR defaults
# to run/ beside this script, or ./sortwerk-beispiel when that directory
# cannot be written.
#
# The first run makes RUN_DIR/qp a QP directory with the QP stand-in
# (qpstub). Every run copies a fresh example buffer into it, as if QP had
# just fetched the mail, and filters it with examples/beispiel.mus. Run it
# twice to see what carries over from one run to the next: the once-list
# of the vacation reply (urlaub.lst) and the numbers of the export files.
# Remove RUN_DIR to start afresh.
set -e
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$1" ]; then
  build=$(cd "$1" && pwd)
elif [ -x build/sortwerk ]; then
  build=$(pwd)/build
else
  build=$(cd "$here/../../../bin" && pwd)  # installed: PREFIX/share/sortwerk/examples
fi
if [ -n "$2" ]; then
  run=$2
elif [ -w "$here" ]; then
  run=$here/run
else
  run=$(pwd)/sortwerk-beispiel
fi
qp=$run/qp

if [ ! -d "$qp" ]; then
  mkdir -p "$run"
  "$build/qpstub" create "$qp" --key timezone=W+1 \
    --board /DE/REC/FAHRRAD --board /COMP/LANG/C --board /SPAM \
    --user erika.schmidt@example.org --user petra@box.example.de
  mkdir "$qp/DATEIEN"
fi
cp "$here/PUFFER.ZER" "$qp/PUFFER.ZER"
cp "$here/urlaub.txt" "$here/notiz.txt" "$here/sammle.bat" "$qp/"

# -r: QP's directory, also the working directory (relative names in the
# patterns and -u are found there); -l: summary report, -v: detailed
# report, both appended to the buffer for the board /»Netzanruf.
"$build/sortwerk" -r"$qp" -uPUFFER.ZER -l -v "$here/beispiel.mus"

cat <<END

Ergebnis:
  $qp/PUFFER.ZER       der umgeschriebene Puffer, am Ende die beiden Berichte
  $qp/AUTOEXEC/        Sendeauftraege der Urlaubsantwort (siehe unten)
  $qp/urlaub.lst       Absender, die schon eine Urlaubsantwort bekommen haben
  $qp/KETTE*.TXT       exportierte Nachrichten, gesammelt in SAMMLUNG.TXT
  $qp/DATEIEN/         ausgepackte Dateianhaenge
Der Puffer ist in Codepage 437: iconv -f cp437 -t utf-8 "$qp/PUFFER.ZER" | less
END
"$build/qpstub" list "$qp"
