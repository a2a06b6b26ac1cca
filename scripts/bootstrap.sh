#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the program need.
# Idempotent: when every package is present it only checks and returns in a second or two.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-image-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  gstreamer1.0-pulseaudio
  libfreetype-dev libfontconfig-dev fonts-liberation2
  libkissfft-dev libpng-dev zlib1g-dev
  libcairo2-dev
  xvfb xdotool x11-utils imagemagick sox
  xdg-utils fonts-dejavu-core
  x11-xserver-utils
  libglib2.0-dev libglib2.0-bin dbus-daemon shared-mime-info
  libgl1-mesa-dri libglx-mesa0
  xscreensaver pulseaudio
  libxss-dev desktop-file-utils man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
