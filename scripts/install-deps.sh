#!/usr/bin/env bash
# Installs the Debian packages Tarvex builds and tests with, when any is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config ccache clang lld
          qt6-base-dev libasound2-dev libjack-jackd2-dev jackd2 libasound2-plugins
          libgtest-dev libgmock-dev libbenchmark-dev
          sox dpf-plugins-vst lsp-plugins-vst zam-plugins zynaddsubfx-vst xvfb xauth xdotool libx11-dev libxcb1-dev openbox)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# As root apt-get runs directly; otherwise through sudo, keeping the non-interactive front end.
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo -E)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
