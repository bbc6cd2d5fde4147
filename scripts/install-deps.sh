#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages that are already present are left alone, and when
# nothing is missing it needs neither root nor the network. The names below
# are the names apt installs (a virtual or old name would never count as
# installed and would send every run to apt-get).
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev libgl-dev
  ffmpeg mencoder
  libdvdread-dev libdvdnav-dev libmpv-dev libavformat-dev
  dvdauthor genisoimage
  xvfb xauth dbus
  weston qt6-wayland libqt6opengl6-dev
  man-db
  stress-ng
  parallel openssh-server openssh-client rsync
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All required packages are installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "Missing packages: ${missing[*]}; run this script as root." >&2
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
