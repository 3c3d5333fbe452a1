#!/usr/bin/env bash
# Builds every benchmark of bench/ in build-bench/ (Release) and runs them.
# Usage: scripts/bench.sh [name...]   e.g. scripts/bench.sh bench_json
# Without names every bench_* program runs. Extra arguments for the programs
# can be given in BENCH_ARGS (for example BENCH_ARGS=3 for fewer runs).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-bench"
jobs=$(nproc 2>/dev/null || echo 2)

names=("$@")
if ((${#names[@]} == 0)); then
    for source in "$top"/bench/bench_*.cpp; do
        [[ -e "$source" ]] || continue
        names+=("$(basename "$source" .cpp)")
    done
fi
if ((${#names[@]} == 0)); then
    echo "no benchmarks in $top/bench" >&2
    exit 1
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVANE_BUILD_BENCH=ON -DBUILD_TESTING=OFF \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target "${names[@]}" -j "$jobs"

status=0
for name in "${names[@]}"; do
    echo "=== $name"
    # shellcheck disable=SC2086
    "$build/bench/$name" ${BENCH_ARGS:-} || status=1
done
exit $status
