#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing KELM need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  bsdiff build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-charts-dev qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev
  qtkeychain-qt6-dev
  libsodium-dev zlib1g-dev libbz2-dev libarchive-dev nlohmann-json3-dev
  fonts-roboto-unhinted fonts-dejavu-core
  xvfb xauth dbus dbus-x11 gnome-keyring
  poppler-utils python3
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good libqt6multimedia6
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests that show numbers run again under a German locale (decimal comma).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf8'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
