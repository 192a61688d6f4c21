#!/usr/bin/env bash
# check-install.sh [BUILD_DIR]: installs a finished build into a temporary prefix, moves the
# installed tree elsewhere (the programs must find their libraries and data relative to their
# own folder) and checks it with check-tree.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
bash scripts/check-tree.sh "$work/moved"
