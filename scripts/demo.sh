#!/usr/bin/env bash
# Builds everything, then runs the whole card job against the simulated card box: an empty
# 29F040 card, the bundled example designs written to it, the card read back and decoded into a
# folder. A step whose command is not there yet is named and skipped with everything after it.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

# SVX_DEMO_BUILD=DIR runs the programs of an existing build folder instead of setting up and
# building build/.
build=${SVX_DEMO_BUILD:-}
if [ -z "$build" ]; then
  step "Installing the build tools when missing"
  bash scripts/setup.sh
  step "Building (build/, RelWithDebInfo)"
  bash scripts/build.sh normal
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

# True when svxcard lists "card SUB" among its commands.
has_card_command() {
  local text
  text=$({ "$svxcard" --help; "$svxcard" card; } 2>&1 || true)
  grep -Eq "card [a-z|]*\\b$1\\b" <<<"$text"
}

missing=""
not_yet() {
  missing=$1
  printf '   not available yet: "svxcard card %s"; the steps from here on are skipped.\n' "$1"
}

# EXP reaches a card through the HUC converters; until they all exist it is swapped for its PES twin.
if has_card_command size && ! "$svxcard" card size --make brother examples/wave.exp >/dev/null 2>&1; then
  designs[3]=examples/wave.pes
fi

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

if has_card_command write; then
  step "Writing ${designs[*]} to the card"
  "$svxcard" card write --port "$port" --make brother --yes "${designs[@]}"
else
  not_yet write
fi

if [ -z "$missing" ]; then
  if has_card_command read; then
    step "Reading the card back and decoding it into $decoded"
    mkdir -p "$decoded"
    "$svxcard" card read --port "$port" -o "$decoded"
  else
    not_yet read
  fi
fi

step "Stopping the card box"
stop_box
[ -s "$work/card.bin" ] && echo "   card content saved as $work/card.bin"

if [ -n "$missing" ] && has_card_command compile && has_card_command decode; then
  # Without the box commands the same designs still go through the card compiler and decoder.
  step "Compiling the designs into a card image offline instead ($work/compiled.bin)"
  "$svxcard" card compile --make brother --chip 29F040 -o "$work/compiled.bin" "${designs[@]}"
  step "Decoding that image into $decoded"
  mkdir -p "$decoded"
  "$svxcard" card decode "$work/compiled.bin" -o "$decoded"
fi

if [ -d "$decoded" ]; then
  step "Decoded designs in $decoded"
  for f in "$decoded"/*; do
    [ -f "$f" ] || continue
    info=$("$svxcard" info "$f" 2>/dev/null |
      awk '$1 == "width" {w = $2} $1 == "height" {h = $2} $1 == "Stitches" {n = $2}
           END {if (w != "") printf "%.1f x %.1f mm, %d stitches", w / 10, h / 10, n}') || true
    printf '   %-40s %7d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$info"
  done
fi
if [ -n "$missing" ]; then
  step "Done, except \"svxcard card $missing\" and what follows it, which are not available yet"
else
  step "Done: the designs read back from the card are in $decoded"
fi
