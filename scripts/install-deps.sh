#!/usr/bin/env bash
# Installs the Debian packages Tarvex builds and tests with, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config ccache clang
          qt6-base-dev libasound2-dev libjack-jackd2-dev jackd2 libasound2-plugins
          libgtest-dev libgmock-dev libbenchmark-dev
          sox dpf-plugins-vst xvfb)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo -E apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
