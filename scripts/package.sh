#!/usr/bin/env bash
# Builds the Debian package of Orvane (cpack -G DEB) and checks it with lintian.
#
#   scripts/package.sh [build-dir]
#
# Without a build directory it configures build-package/ (no tests, no
# benchmarks); given one that is already configured (scripts/test.sh passes
# build/), it packages what was built there. The package is written to
# <build-dir>/orvane_<version>_<arch>.deb and its path printed last.
# Install it with: sudo apt-get install ./<build-dir>/orvane_*.deb
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

fail() {
    echo "Orvane package: $*" >&2
    exit 1
}

(($# <= 1)) || { echo "usage: scripts/package.sh [build-dir]" >&2; exit 2; }
build=${1:-build-package}
[[ "$build" == /* ]] || build="$top/$build"

bash scripts/deps.sh || fail "could not install the required packages (see above)"
jobs=$(nproc 2>/dev/null || echo 2)

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    mkdir -p "$build"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DORVANE_BUILD_BENCH=OFF \
        >"$build/package.configure.log" 2>&1 || { cat "$build/package.configure.log"; fail "cmake configure failed"; }
fi
cmake --build "$build" -j "$jobs" || fail "build failed"

rm -f "$build"/orvane_*.deb
(cd "$build" && cpack -G DEB >package.cpack.log 2>&1) \
    || { cat "$build/package.cpack.log"; fail "cpack failed"; }
debs=("$build"/orvane_*.deb)
[[ -f "${debs[0]}" ]] || { cat "$build/package.cpack.log"; fail "cpack produced no orvane_*.deb"; }
deb=${debs[0]}

dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
if command -v lintian >/dev/null; then
    echo "=== lintian"
    lintian --fail-on error "$deb" || fail "lintian reports errors"
fi
echo "$deb"
