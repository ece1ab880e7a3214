#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
set -euo pipefail
PKGS=(cmake ninja-build g++ clang pkg-config
      qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins
      libjpeg62-turbo-dev libasound2-dev zlib1g-dev libsqlite3-dev libzip-dev sqlite3 libxlsxwriter-dev libgtest-dev libgmock-dev libbenchmark-dev postgresql xvfb poppler-utils
      ccache mold libboost-dev chromium chromium-driver node-blueimp-md5
      libcurl4-openssl-dev libpq-dev python3-aiosmtpd)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
