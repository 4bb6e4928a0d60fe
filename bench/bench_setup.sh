# Sourced by the benchmark scripts: bench_setup BUILD_DIR NAME sets
# $sortwerk, $make_buffer and $time_cmd from the build directory, makes the
# work directory $work (removed on exit) and in it the QP directory
# $work/qp with the QPMAIN.CFG every run reads.
bench_setup() {
  sortwerk=$(cd "$1" && pwd)/sortwerk
  make_buffer=$(cd "$1" && pwd)/bench/make_buffer
  time_cmd=/usr/bin/time
  [ -x "$time_cmd" ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/qp"
  printf 'sendfiledir=C:\\QP\\SEND\r\ntimezone=W+1\r\n' > "$work/qp/QPMAIN.CFG"
}
