#!/usr/bin/env bash
# Builds Orvane and runs it against a private redis-server holding the demo
# data of tools/demo. Everything it starts is stopped when Orvane exits.
#
#   scripts/run.sh           run the demo
#   scripts/run.sh --reset   forget the demo's settings first (the user
#                            agreement is shown again)
#
# The demo keeps its settings in build/demo-home, never in your own: Orvane
# runs with --settings build/demo-home. The login dialog comes up with the
# demo server remembered; press Connect.
#
# ORVANE_DEMO_BUILD=<dir> runs what <dir> holds as it is: no package check,
# no configure, no build (the test of this script uses it).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

reset=0
for arg in "$@"; do
    case "$arg" in
        --reset) reset=1 ;;
        *) echo "usage: scripts/run.sh [--reset]" >&2; exit 2 ;;
    esac
done

say() { echo "Orvane demo: $*"; }
fail() {
    echo "Orvane demo: $*" >&2
    exit 1
}

build="${ORVANE_DEMO_BUILD:-}"
if [[ -z "$build" ]]; then
    build="$top/build"
    bash scripts/deps.sh || fail "could not install the required packages (see above)"

    jobs=$(nproc 2>/dev/null || echo 2)
    mkdir -p build
    say "configure build/"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/run.configure.log 2>&1 \
        || { cat build/run.configure.log; fail "cmake configure failed"; }
    say "build orvane, demo_seed and demo_engine"
    cmake --build build --target orvane demo_seed demo_engine -j "$jobs" || fail "build failed"
    # The demo prompts of the audio page.
    cmake --build build --target demo_audio -j "$jobs" || fail "build failed"
fi
orvane="$build/app/orvane"
seeder="$build/tools/demo_seed"
[[ -x "$orvane" ]] || fail "the build produced no $orvane"
[[ -x "$seeder" ]] || fail "the build produced no $seeder"

# Everything started below is stopped here, whichever way the script ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
redis_pid=""
xvfb_pid=""
port=""
engine_pid=""
pulse_pid=""
bus_pid=""
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # The demo engine.
    if [[ -n "$engine_pid" ]]; then
        kill "$engine_pid" 2>/dev/null || true
        wait "$engine_pid" 2>/dev/null || true
    fi
    # The demo's own audio server, when it started one.
    if [[ -n "$pulse_pid" ]]; then
        kill "$pulse_pid" 2>/dev/null || true
        wait "$pulse_pid" 2>/dev/null || true
    fi
    if [[ -n "$redis_pid" ]] && kill -0 "$redis_pid" 2>/dev/null; then
        redis-cli -h 127.0.0.1 -p "$port" shutdown nosave >/dev/null 2>&1 || true
        for _ in $(seq 50); do kill -0 "$redis_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$redis_pid" 2>/dev/null || true
    fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    # The session bus goes last: the others may use it until they end.
    # dbus-daemon --fork is no child of ours, so wait for it by its pid.
    if [[ -n "$bus_pid" ]]; then
        kill "$bus_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$bus_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$bus_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A private redis-server on a free loopback port: own directory, no persistence.
for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    redis-server --port "$candidate" --bind 127.0.0.1 --save "" --appendonly no --dir "$work" \
        --daemonize no --loglevel warning >"$work/redis.log" 2>&1 &
    redis_pid=$!
    for _ in $(seq 50); do
        if redis-cli -h 127.0.0.1 -p "$candidate" ping 2>/dev/null | grep -q PONG; then
            port=$candidate
            break
        fi
        kill -0 "$redis_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n "$port" ]] && break
    # Port taken (or the server failed): try another one.
    kill -9 "$redis_pid" 2>/dev/null || true
    wait "$redis_pid" 2>/dev/null || true
    redis_pid=""
done
[[ -n "$port" ]] || { cat "$work/redis.log" >&2; fail "could not start redis-server on a free port"; }
say "redis-server on 127.0.0.1:$port"

"$seeder" --port "$port" "$top/tools/demo" || fail "could not load the demo data"
"$build/tools/demo_audio" --port "$port" "$top/tools/demo/audio/prompts.txt" \
    || say "the demo prompts could not be made; the audio page starts empty"

# A private session bus when there is none, for PulseAudio and Orvane alike.
# Without it PulseAudio's D-Bus client would autolaunch a session bus of its
# own (with a display), which nobody stops.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-daemon >/dev/null; then
    if bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
        --address="unix:path=$work/bus" 2>"$work/dbus.log"); then
        bus_address=$(sed -n 1p <<<"$bus_info")
        bus_pid=$(sed -n 2p <<<"$bus_info")
        export DBUS_SESSION_BUS_ADDRESS="$bus_address"
    else
        say "no session bus could be started (see $work/dbus.log)"
    fi
fi

# An audio server for 试听, only when the machine has none: a null sink, so
# playback works (silently) under Xvfb or in a container too.
if command -v pactl >/dev/null && pactl info >/dev/null 2>&1; then
    :
elif command -v pulseaudio >/dev/null; then
    pulse_dir="$work/pulse"
    mkdir -p "$pulse_dir/home"
    XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no -L 'module-null-sink sink_name=null' -L 'module-native-protocol-unix auth-anonymous=1' \
        >"$work/pulseaudio.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 50); do
        [[ -S "$pulse_dir/pulse/native" ]] && break
        kill -0 "$pulse_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -S "$pulse_dir/pulse/native" ]]; then
        export PULSE_SERVER="unix:$pulse_dir/pulse/native"
        say "no audio server found: started PulseAudio with a null sink"
    else
        say "no audio server, and PulseAudio did not start: 试听 plays nothing"
    fi
else
    say "no audio server and PulseAudio is not installed: 试听 plays nothing"
fi

# Our stand-in of the telephony engine answers the console, streams the log
# and prints the change notices it receives (in its log file).
engine="$build/tools/demo_engine"
"$engine" --port "$port" >"$work/engine.log" 2>&1 &
engine_pid=$!
for _ in $(seq 50); do
    grep -q '^ready' "$work/engine.log" 2>/dev/null && break
    kill -0 "$engine_pid" 2>/dev/null || { cat "$work/engine.log" >&2; fail "the demo engine did not start"; }
    sleep 0.1
done
say "demo engine: $(head -n 1 "$work/engine.log")"

# Private settings with the demo server remembered as the last profile.
demo_home="$build/demo-home"
((reset)) && rm -rf "$demo_home"
mkdir -p "$demo_home/vemq"
cat >"$demo_home/vemq/Orvane.ini" <<EOF
[login]
last=127.0.0.1
127.0.0.1\\redis.server=127.0.0.1
127.0.0.1\\redis.port=$port
127.0.0.1\\redis.db=0
127.0.0.1\\enable.remember_password=false
127.0.0.1\\enabe_ssh_tunnel=false
EOF

# Without a display Orvane runs on a virtual one.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    if command -v Xvfb >/dev/null; then
        display=""
        for n in $(seq 99 199); do
            [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
            Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
            xvfb_pid=$!
            for _ in $(seq 50); do
                [[ -e "/tmp/.X11-unix/X$n" ]] && { display=":$n"; break; }
                kill -0 "$xvfb_pid" 2>/dev/null || break
                sleep 0.1
            done
            [[ -n "$display" ]] && break
            kill "$xvfb_pid" 2>/dev/null || true
            wait "$xvfb_pid" 2>/dev/null || true
            xvfb_pid=""
        done
        [[ -n "$display" ]] || fail "no display, and Xvfb could not be started"
        export DISPLAY="$display"
        say "no display found: running Orvane under Xvfb on $DISPLAY (nothing will be visible)"
    else
        fail "no display found (DISPLAY is not set) and Xvfb is not installed"
    fi
fi

say "starting Orvane (settings in $demo_home)"
status=0
"$orvane" --settings "$demo_home" || status=$?
say "Orvane exited with status $status"
exit "$status"
