#!/usr/bin/env bash
# scripts/run.sh leaves nothing behind. The script runs the demo against the
# build as it is (ORVANE_DEMO_BUILD), once without a display (it starts Xvfb)
# and once on a display of ours (so PulseAudio's D-Bus client could
# autolaunch a session bus of its own). When Orvane is up the test ends it,
# as closing its window would; once the script is over, no process started
# by it may be alive. Those processes are found by a marker in their
# environment, which every descendant inherits, daemonized or not; the
# redis-server writes its title over its environment, so it is found by the
# port the script names.
#
#   run_leaves_nothing.sh <source dir> <build dir>
set -uo pipefail

src=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvane-run-test.XXXXXX")
marker="run-test-$$-$RANDOM"
own_x=""
script=""

cleanup() {
    [[ -n "$own_x" ]] && kill "$own_x" 2>/dev/null && wait "$own_x" 2>/dev/null
    # A script still running stops what it started itself once Orvane ends...
    if [[ -n "$script" ]] && kill -0 "$script" 2>/dev/null; then
        for pid in $(marked); do
            [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$build/app/orvane" ]] && kill "$pid" 2>/dev/null
        done
        kill "$script" 2>/dev/null
        for _ in $(seq 100); do kill -0 "$script" 2>/dev/null || break; sleep 0.1; done
    fi
    # ...and whatever it failed to stop goes now, by its pid.
    for pid in $(marked); do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f "$tmp/run.log" ]] && sed 's/^/  run.sh: /' "$tmp/run.log" >&2
    exit 1
}

# Pids of the processes that carry the marker.
marked() {
    grep -lzx "ORVANE_RUN_TEST_MARKER=$marker" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}

describe() {
    local pid
    for pid in "$@"; do
        echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

run_once() {
    local display=$1 orvane="" pid names

    env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u SESSION_MANAGER \
        DISPLAY="$display" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/home/.config" \
        ORVANE_DEMO_BUILD="$build" ORVANE_RUN_TEST_MARKER="$marker" \
        bash "$src/scripts/run.sh" >"$tmp/run.log" 2>&1 &
    script=$!

    # Orvane up: its login dialog or agreement is on screen.
    for _ in $(seq 200); do
        for pid in $(marked); do
            [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$build/app/orvane" ]] && orvane=$pid
        done
        [[ -n "$orvane" ]] && break
        kill -0 "$script" 2>/dev/null || fail "run.sh ended before Orvane started"
        sleep 0.1
    done
    [[ -n "$orvane" ]] || fail "Orvane did not start within 20 s"

    # What the script is meant to start is running now, and is seen.
    names=$(for pid in $(marked); do cat "/proc/$pid/comm" 2>/dev/null; done | sort -u | tr '\n' ' ')
    local port
    port=$(sed -n 's/^Orvane demo: redis-server on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/run.log")
    [[ -n "$port" ]] || fail "run.sh named no redis-server port"
    redis-cli -h 127.0.0.1 -p "$port" ping 2>/dev/null | grep -q PONG || fail "no redis-server answers on $port"
    local wanted=(demo_engine pulseaudio dbus-daemon)
    [[ -z "$display" ]] && wanted+=(Xvfb)
    for name in "${wanted[@]}"; do
        [[ " $names" == *" $name "* ]] || fail "run.sh started no $name (running: $names)"
    done

    kill "$orvane"
    for _ in $(seq 150); do
        kill -0 "$script" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$script" 2>/dev/null && fail "run.sh did not end within 15 s of Orvane's end"
    wait "$script"

    # Stopped processes may take a moment to go.
    local left=""
    for _ in $(seq 30); do
        left=$(marked)
        [[ -z "$left" ]] && break
        sleep 0.1
    done
    [[ -z "$left" ]] || fail "still running after run.sh ended (display '${display}'):
$(describe $left)"
    redis-cli -h 127.0.0.1 -p "$port" ping >/dev/null 2>&1 && fail "the redis-server on $port still answers"
    echo "ok: nothing left (display '${display}'; it ran: redis-server $names)"
}

mkdir -p "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"

# 1. No display: the script starts its own Xvfb.
run_once ""

# 2. A display of ours.
for n in $(seq 300 399); do
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    own_x=$!
    for _ in $(seq 50); do
        [[ -e "/tmp/.X11-unix/X$n" ]] && break
        sleep 0.1
    done
    [[ -e "/tmp/.X11-unix/X$n" ]] && { display=":$n"; break; }
    kill "$own_x" 2>/dev/null
    wait "$own_x" 2>/dev/null
    own_x=""
done
[[ -n "$own_x" ]] || fail "could not start an Xvfb of the test's own"
run_once "$display"
