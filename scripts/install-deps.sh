#!/usr/bin/env bash
# Installs every Debian 12 package the whole suite needs to build, run and test.
# Non-interactive and idempotent: when everything is present it only checks.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  libqt5opengl5-dev libqt5svg5-dev libqt5network5 libqt5concurrent5
  libqcustomplot-dev
  libopencv-dev liblapack-dev
  libhdf5-dev hdf5-tools zlib1g-dev
  libusb-1.0-0-dev libhidapi-dev
  libtiff-dev
  libquazip5-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  fonts-font-awesome fonts-lato
  xvfb xauth
  libgtest-dev libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Lets users open the instruments without root. Installed only where udev keeps its rules;
# a failed reload never fails the set-up (no udev daemon in containers, for instance).
install_udev_rules() {
  local here rules target
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  rules="$here/packaging/udev/70-orvex-instruments.rules"
  target="/etc/udev/rules.d/70-orvex-instruments.rules"
  [ -d /etc/udev/rules.d ] || return 0
  [ -f "$rules" ] || return 0
  if cmp -s "$rules" "$target"; then return 0; fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if $sudo install -m 0644 "$rules" "$target"; then
    if command -v udevadm >/dev/null 2>&1; then
      $sudo udevadm control --reload-rules >/dev/null 2>&1 || true
      $sudo udevadm trigger --subsystem-match=usb >/dev/null 2>&1 || true
    fi
  else
    echo "Could not install $target; instruments may need root to open" >&2
  fi
  return 0
}

if [ ${#missing[@]} -eq 0 ]; then
  install_udev_rules
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_udev_rules
