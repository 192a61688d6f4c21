#!/usr/bin/env bash
# card_write_time.sh [BUILD]: times `svxcard card write --image` of a full 512 KB 29F040 card
# against boxsim, once with the write chunk that a settings file without a "BufferSize" key gives
# and once with "BufferSize=64" (the 64-byte pieces with a pause after each). Prints the wall time
# of each write and the time per 128-byte write line. A measurement, not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
svxcard=$build/cli/svxcard
boxsim=$build/tools/boxsim/boxsim
work=$(mktemp -d "${TMPDIR:-/tmp}/svx-write-time.XXXXXX")
boxpid=""
cleanup() {
  [ -n "$boxpid" ] && kill -TERM "$boxpid" 2>/dev/null && wait "$boxpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
lines=$((512 * 1024 / 128))
head -c $((512 * 1024)) /dev/urandom >"$work/card.img"

"$boxsim" --chip 29F040 --path-file "$work/box.path" >"$work/box.out" 2>&1 </dev/null &
boxpid=$!
for _ in $(seq 100); do [ -s "$work/box.path" ] && break; sleep 0.1; done
port=$(cat "$work/box.path")

run() {  # label, settings line or empty
  export STEVANOX_HOME=$work/home-$1
  mkdir -p "$STEVANOX_HOME"
  [ -n "$2" ] && printf '[Options]\n%s\n' "$2" >"$STEVANOX_HOME/Stevanox.ini"
  local start end
  start=$(date +%s.%N)
  "$svxcard" card write --port "$port" --image "$work/card.img" --yes >"$work/$1.out" 2>&1 ||
    { cat "$work/$1.out" >&2; echo "write failed ($1)" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v l="$1" -v s="$start" -v e="$end" -v n="$lines" \
    'BEGIN { printf "%-28s %7.1f s  %6.2f ms per write line (%d lines)\n", l, e - s, 1000 * (e - s) / n, n }'
}
run "no BufferSize key" ""
run "BufferSize=64" "BufferSize=64"
