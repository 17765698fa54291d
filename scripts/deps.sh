#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is already there.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-multimedia-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev libvorbis-dev libmp3lame-dev libtwolame-dev zlib1g-dev libsndfile1-dev libsoxr-dev
  libopus-dev opus-tools
  locales python3 bc time shared-mime-info
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
