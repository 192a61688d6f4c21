#!/usr/bin/env bash
# Builds everything and runs the most complete job that works so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh normal
export STEVANOX_HOME=${STEVANOX_HOME:-$(mktemp -d)}
echo "Home: $STEVANOX_HOME"
if [ -x build/quib/tests/quib_demo ] || [ -x build/quib/quib_demo ]; then
  "$(ls build/quib/quib_demo build/quib/tests/quib_demo 2>/dev/null | head -n1)"
fi
