#!/usr/bin/env bash
# Installs the Debian 12 packages Orvane needs to build, test and run, when
# any is missing. Uses sudo when not running as root. Fails loudly.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins qt5keychain-dev
    libhiredis-dev libuv1-dev
    redis-server redis-tools redis-sentinel
    # translations: lupdate/lrelease, CMake's Qt5LinguistTools, the toolkit's own dialogs
    qttools5-dev qttools5-dev-tools qttranslations5-l10n
    putty-tools openssh-server openssh-client
    gnome-keyring dbus-daemon dbus-x11 libsecret-tools
    xvfb xauth fonts-wqy-microhei
    librsvg2-bin desktop-file-utils appstream man-db lintian
    rapidjson-dev nlohmann-json3-dev libcjson-dev
    # audio library: test audio server, WAV fixtures and demo prompts, benchmark peer
    pulseaudio pulseaudio-utils sox libsox-fmt-all espeak-ng libsamplerate0-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Orvane: installing missing packages: ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "Orvane: these packages are missing and sudo is not available: ${missing[*]}" >&2
        echo "Orvane: install them as root with: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    SUDO=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get update; then
    echo "Orvane: 'apt-get update' failed; cannot install: ${missing[*]}" >&2
    exit 1
fi
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "Orvane: 'apt-get install' failed for: ${missing[*]}" >&2
    exit 1
fi

for p in "${missing[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        echo "Orvane: package $p is still not installed" >&2
        exit 1
    fi
done
