#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (build-fuzz/, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them.
# Usage: scripts/fuzz.sh [name] [seconds]
#   name     one harness (fuzz/fuzz_<name>.cpp); every harness when omitted or "all"
#   seconds  how long each harness runs (default 60)
# New corpus entries go to build-fuzz/corpus/<name>, findings to
# build-fuzz/findings/<name>; copy a finding into fuzz/regressions/<name> to
# replay it in every test run.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)
name=${1:-all}
seconds=${2:-60}

fail() {
    echo "Orvane fuzz: $*" >&2
    exit 1
}

command -v clang++ >/dev/null || fail "clang++ is missing: apt-get install clang libclang-rt-14-dev"

names=()
if [[ "$name" == all ]]; then
    for source in "$top"/fuzz/fuzz_*.cpp; do
        [[ -e "$source" ]] || continue
        base=$(basename "$source" .cpp)
        names+=("${base#fuzz_}")
    done
else
    [[ -e "$top/fuzz/fuzz_$name.cpp" ]] || fail "no harness fuzz/fuzz_$name.cpp"
    names=("$name")
fi
((${#names[@]})) || fail "no harnesses in $top/fuzz"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANE_FUZZ=ON -DORVANE_ASAN=ON -DORVANE_BUILD_BENCH=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; fail "configure failed"; }
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" --target "${targets[@]}" -j "$jobs" || fail "build failed"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
status=0
for n in "${names[@]}"; do
    corpus="$build/corpus/$n"
    findings="$build/findings/$n"
    mkdir -p "$corpus" "$findings"
    seeds=()
    [[ -d "$top/fuzz/corpus/$n" ]] && seeds+=("$top/fuzz/corpus/$n")
    [[ -d "$top/fuzz/regressions/$n" ]] && seeds+=("$top/fuzz/regressions/$n")
    echo "=== fuzz_$n for ${seconds}s"
    if ! "$build/fuzz/fuzz_$n" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "${seeds[@]}"; then
        echo "Orvane fuzz: fuzz_$n found a failing input in $findings" >&2
        status=1
    fi
done
exit $status
