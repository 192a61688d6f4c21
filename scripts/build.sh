#!/usr/bin/env bash
# build.sh [normal|sanitize] [TARGET...]: configures and builds into build/ or build-asan/;
# only the targets named (and what they need) when some are given.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
shift || true
jobs=${SVX_JOBS:-$(nproc)}
case "$kind" in
  normal)   dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DSVX_SANITIZE=ON -DSVX_BENCHMARKS=OFF) ;;
  *) echo "usage: build.sh [normal|sanitize]" >&2; exit 2 ;;
esac
# A compiler cache, where one is installed, makes rebuilds of several checkouts cheap.
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
