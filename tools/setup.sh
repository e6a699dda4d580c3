#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Hostwatch needs.
# Idempotent: packages already present are skipped; uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the program links
  libsqlite3-dev libcurl4-openssl-dev zlib1g-dev
  libgtk-3-dev libcairo2-dev libpixman-1-dev libpango1.0-dev libharfbuzz-dev libfontconfig-dev libgdk-pixbuf-2.0-dev
  libsecret-1-dev libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libayatana-appindicator3-dev fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-garuda-ttf
  # the colour emoji some interface texts carry (the about box)
  fonts-noto-color-emoji
  # the trusted root certificates TLS verifies servers against
  ca-certificates
  # test peers and tools
  python3 python3-aiosmtpd fontconfig openssl gnutls-bin nginx-light apache2-utils fping iproute2 procps util-linux
  xvfb xauth xdotool x11-utils openbox dbus dbus-x11 python3-gi gnome-keyring libsecret-tools sqlite3
  # the reference WebP encoder and decoder the WebP benchmark compares against; with apngasm,
  # the encoders that make the animation tests' APNG and animated WebP files
  webp apngasm
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
