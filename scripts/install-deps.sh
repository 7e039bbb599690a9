#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.  Run as root
# (it uses apt-get); otherwise it says what to install and fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake make pkg-config
  googletest libgtest-dev libgmock-dev
  qt6-base-dev libsodium-dev libmspack-dev tzdata
  libxkbcommon-dev
  strace
  xvfb xauth qt6-qpa-plugins fonts-dejavu-core
  ghostscript libtiff-dev libreoffice-writer-nogui libreoffice-calc-nogui
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
