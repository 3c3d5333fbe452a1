#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked gnome-keyring
# as the Secret Service. HOME and the XDG directories point into a temporary
# directory that is removed afterwards, so nothing of the real user's
# settings, keyrings or known host keys is read or changed.
#
#   run_with_keyring.sh [--no-secrets] COMMAND [ARGUMENT...]
#
# --no-secrets: the session bus has no Secret Service at all (no daemon and
# no service files to start one); ORVANE_NO_SECRETS_BUS=1 tells the command.
set -u
mode=keyring
if [ "${1:-}" = "--no-secrets" ]; then
    mode=none
    shift
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-keyring-XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

if [ "$mode" = none ]; then
    cat > "$root/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    ORVANE_NO_SECRETS_BUS=1 dbus-run-session --config-file="$root/session.conf" -- "$@"
    exit $?
fi

dbus-run-session -- sh -c '
    printf %s orvane-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    exec "$@"
' run_with_keyring "$@"
