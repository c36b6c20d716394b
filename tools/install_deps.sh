#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvane need, when some are
# missing. As root it installs them; otherwise it prints the command to run and fails.
set -euo pipefail

PACKAGES=(
  cmake g++ make ccache pkg-config
  qt6-base-dev qt6-svg-dev libgl1-mesa-dev qt6-qpa-plugins qt6-translations-l10n
  nlohmann-json3-dev libpython3.11-dev pybind11-dev libzip-dev python3 python3-venv python3-pip
  python3-matplotlib python3-pil python3-numpy python3-pandas
  unicode-data fonts-noto-cjk fonts-noto-color-emoji xdg-utils
  python3-distributed
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Orvane needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
