#!/usr/bin/env bash
# Builds Orvane and runs every test. With --sanitizers (the default under CI)
# it also runs the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded tests built with
# ThreadSanitizer. --quick skips the sanitizer builds.
# With --package (the default under CI) it also builds the Debian package from
# build/, checks it with lintian, installs it with apt-get, runs the installed
# `orvane --version` and removes the package again. That step changes the
# machine's installed packages: it is meant for CI's own machine.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

sanitizers=0
package=0
[[ "${CI:-}" == "true" ]] && sanitizers=1 && package=1
for arg in "$@"; do
    case "$arg" in
        --sanitizers) sanitizers=1 ;;
        --quick) sanitizers=0 ;;
        --package) package=1 ;;
        *) echo "usage: scripts/test.sh [--sanitizers|--quick] [--package]" >&2; exit 2 ;;
    esac
done

fail() {
    echo "Orvane tests: $*" >&2
    exit 1
}

bash scripts/deps.sh || fail "could not install the required packages (see above)"

jobs=$(nproc 2>/dev/null || echo 2)

# Compiler launcher and flags shared by every build below: ccache when the
# machine has it, and under CI line tables instead of full debug information
# (enough for sanitizer stack traces, and much cheaper to build).
common_args=()
if command -v ccache >/dev/null; then
    common_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ "${CI:-}" == "true" ]]; then
    common_args+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi

# Runs as root under CI: the tunnel test creates its throwaway user then.
build_and_test() {
    local dir=$1 label=$2
    shift 2
    echo "=== Orvane: configure $dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${common_args[@]}" "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; fail "cmake configure failed in $dir"; }
    echo "=== Orvane: build $dir"
    cmake --build "$dir" -j "$jobs" || fail "build failed in $dir"
    echo "=== Orvane: test $dir"
    local ctest_args=(--test-dir "$dir" --output-on-failure -j "$jobs")
    [[ -n "$label" ]] && ctest_args+=(-L "$label")
    ctest "${ctest_args[@]}" || fail "tests failed in $dir"
}

mkdir -p build
build_and_test build ""

# The package built from build/, installed and removed with apt-get.
package_round_trip() {
    echo "=== Orvane: package"
    bash scripts/package.sh build || fail "packaging failed"
    local debs=("$top"/build/orvane_*.deb)
    local deb=${debs[0]}
    [[ -f "$deb" ]] || fail "no package in build/"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "=== Orvane: install $deb"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "$deb" || fail "apt-get install $deb failed"
    local out status=0
    out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/orvane --version 2>&1) || status=$?
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y orvane || fail "apt-get purge orvane failed"
    ((status == 0)) || fail "installed orvane --version failed: $out"
    local version
    version=$(dpkg-deb --field "$deb" Version)
    [[ "$out" == "Orvane $version" ]] || fail "installed orvane --version printed '$out', not 'Orvane $version'"
    [[ ! -e /usr/bin/orvane ]] || fail "/usr/bin/orvane is still there after the package was removed"
    echo "installed orvane --version: $out; package removed"
}
((package)) && package_round_trip

if ((sanitizers)); then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:suppressions=$top/scripts/asan.supp"
    export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"
    build_and_test build-asan "" -DORVANE_ASAN=ON -DORVANE_BUILD_BENCH=OFF
    build_and_test build-tsan threads -DORVANE_TSAN=ON -DORVANE_BASE_ONLY=ON -DORVANE_BUILD_BENCH=OFF
fi

echo "=== Orvane: all tests passed"
