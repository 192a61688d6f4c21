#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the fuzz targets with clang and libFuzzer (build-fuzz/)
# and runs each coverage-guided for SECONDS (default 60), two at a time, from its seeds. Findings
# (crash-*, leak-*, timeout-*, oom-*) and the grown corpus stay in build-fuzz/runs/TARGET/.
# Not part of CI, which replays the seeds through the mutation driver instead.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2; exit 2; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSVX_LIBFUZZER=ON -DSVX_BENCHMARKS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "${SVX_JOBS:-$(nproc)}"

# Every fuzz source names its target; its seeds are the folder that svx_fuzz was given.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find . -path ./build\* -prune -o -path '*/fuzz/*_fuzz.cpp' -print | xargs -n1 basename | sed 's/\.cpp$//' | sort)
fi

run_one() {
  local name=$1 seconds=$2
  local bin seeds dir=build-fuzz/runs/$name
  bin=$(find build-fuzz/ -name "$name" -type f -executable | head -1)
  local folder
  folder=$(dirname "$(find . -path ./build\* -prune -o -name "$name.cpp" -print | head -1)")
  seeds=$folder/seeds_${name%_fuzz}
  [ -d "$seeds" ] || seeds=$folder/seeds
  mkdir -p "$dir/corpus" "$dir/seeds"
  # libFuzzer reads seed folders flat.
  [ -d "$seeds" ] && find "$seeds" -type f ! -name '*.md' ! -name '*.py' ! -name '*.cpp' ! -name 'README*' \
    -exec cp {} "$dir/seeds/" \;
  "$bin" "$dir/corpus" "$dir/seeds" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" >"$dir/log" 2>&1 && status=ok || status=FAILED
  echo "$name: $status, $(grep -E '^Done' "$dir/log" || echo 'no summary')"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c "run_one {} $seconds"
if ls build-fuzz/runs/*/{crash,leak,timeout,oom}-* >/dev/null 2>&1; then
  echo "findings:"; ls build-fuzz/runs/*/{crash,leak,timeout,oom}-* 2>/dev/null
  exit 1
fi
