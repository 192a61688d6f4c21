#!/usr/bin/env bash
# Builds the two programs it runs, then does the whole card job against the simulated card box:
# an empty 29F040 card, the bundled example designs written to it, the card read back and
# decoded into a folder, and the designs read back listed.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

# SVX_DEMO_BUILD=DIR runs the programs of an existing build folder instead of setting up and
# building build/.
build=${SVX_DEMO_BUILD:-}
if [ -z "$build" ]; then
  step "Installing the build tools when missing"
  bash scripts/setup.sh
  step "Building svxcard and boxsim (build/, RelWithDebInfo)"
  bash scripts/build.sh normal svxcard boxsim
  build=build
fi
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
svxcard=$build/cli/svxcard
boxsim=$build/tools/boxsim/boxsim
work=$(mktemp -d "${TMPDIR:-/tmp}/stevanox-demo.XXXXXX")
export STEVANOX_HOME=$work/home
mkdir -p "$STEVANOX_HOME"
decoded=$work/decoded
# One design per format, so that every reader on the way is used.
designs=(examples/spiral.pes examples/flower.pec examples/frame.dst examples/wave.exp)

boxpid=""
stop_box() {
  if [ -n "$boxpid" ] && kill -0 "$boxpid" 2>/dev/null; then
    kill -TERM "$boxpid" 2>/dev/null || true
    wait "$boxpid" 2>/dev/null || true
  fi
  boxpid=""
}
trap stop_box EXIT
trap 'exit 130' INT TERM HUP

step "Work folder $work (home $STEVANOX_HOME)"

step "Starting the card box simulator with an empty 29F040 card"
"$boxsim" --chip 29F040 --save "$work/card.bin" --path-file "$work/box.path" \
  --log "$work/box.log" >"$work/box.out" 2>&1 </dev/null &
boxpid=$!
for _ in $(seq 100); do
  [ -s "$work/box.path" ] && break
  kill -0 "$boxpid" 2>/dev/null || { cat "$work/box.out" >&2; echo "boxsim did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/box.path" ] || { echo "boxsim gave no terminal path" >&2; exit 1; }
port=$(cat "$work/box.path")
echo "   box on $port"

step "Identifying the card"
"$svxcard" box identify --port "$port"

step "Writing ${designs[*]} to the card"
"$svxcard" card write --port "$port" --make brother --yes "${designs[@]}"

step "Reading the card back and decoding it into $decoded"
mkdir -p "$decoded"
"$svxcard" card read --port "$port" -o "$decoded"

step "Stopping the card box"
stop_box
[ -s "$work/card.bin" ] && echo "   card content saved as $work/card.bin"

step "Designs read back from the card, in $decoded"
for f in "$decoded"/*; do
  [ -f "$f" ] || continue
  info=$("$svxcard" info "$f" 2>/dev/null |
    awk '$1 == "width" {w = $2} $1 == "height" {h = $2} $1 == "Stitches" {n = $2}
         END {if (w != "") printf "%.1f x %.1f mm, %d stitches", w / 10, h / 10, n}') || true
  printf '   %-24s %7d bytes  %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$info"
done
