#!/usr/bin/env bash
# Measures how long a later copy lives, from exec to exit, next to a plain C
# program that only connects to the first copy's socket and exits. Both are
# timed in the same run, alternating, with the same first copy serving.
#
#   bench/later_copy.sh [-n RUNS] [-b BUILD_DIR]
#       Starts a first copy of the test probe (BUILD_DIR/tests/instance_probe)
#       in a private temporary folder and measures the probe as a later copy.
#   bench/later_copy.sh [-n RUNS] -s SOCKET -- PROGRAM [ARGS...]
#       Measures PROGRAM ARGS... as a later copy of a first copy that is
#       already running and serves SOCKET (for example
#       "$XDG_RUNTIME_DIR/<identifier>.sock").
#
# Prints the median (and 10th/90th percentiles) for both, and their ratio.
set -euo pipefail

runs=200
build_dir="$(cd "$(dirname "$0")/.." && pwd)/build"
socket=""
while getopts "n:b:s:" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    b) build_dir="$OPTARG" ;;
    s) socket="$OPTARG" ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "${1:-}" == "--" ]] && shift

work="$(mktemp -d)"
first_pid=""
cleanup() {
  # Closing the first copy's input ends it in order.
  exec 9>&- 2>/dev/null || true
  if [[ -n "$first_pid" ]]; then wait "$first_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

here="$(cd "$(dirname "$0")" && pwd)"
cc="${CC:-cc}"
"$cc" -O2 -o "$work/connect_floor" "$here/connect_floor.c"
"$cc" -O2 -o "$work/exec_timer" "$here/exec_timer.c"

if [[ $# -eq 0 ]]; then
  probe="$build_dir/tests/instance_probe"
  [[ -x "$probe" ]] || { echo "no probe at $probe: build the project first" >&2; exit 1; }
  export PROBE_DIR="$work/run" PROBE_ID="org.example.bench"
  mkfifo "$work/in"
  "$probe" < "$work/in" > "$work/first.out" &
  first_pid=$!
  exec 9> "$work/in"
  for _ in $(seq 100); do
    grep -q '^first ' "$work/first.out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^first ' "$work/first.out" || { echo "the first copy did not start" >&2; exit 1; }
  socket="$PROBE_DIR/$PROBE_ID.sock"
  set -- "$probe" "tovrelunka://auth/done?token=bench"
fi
[[ -n "$socket" ]] || { echo "-s SOCKET is needed with a program of your own" >&2; exit 2; }
[[ -S "$socket" ]] || { echo "$socket is not a socket: is the first copy running?" >&2; exit 1; }

echo "later copy: $*"
echo "floor:      connect_floor $socket"
"$work/exec_timer" "$runs" "$work/connect_floor" "$socket" --- "$@" | tee "$work/result"
awk '/median/ { m[NR] = $3 } END { printf "ratio later/floor: %.2f\n", m[2] / m[1] }' "$work/result"
