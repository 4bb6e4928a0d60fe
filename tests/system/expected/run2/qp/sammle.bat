#!/bin/sh
# Aufruf durch Sortwerk (BATCH=sammle.bat): $1 ist die Exportdatei.
# Haengt sie an SAMMLUNG.TXT an, mit einer Trennzeile davor.
printf '==== %s\r\n' "$1" >> SAMMLUNG.TXT
cat "$1" >> SAMMLUNG.TXT
