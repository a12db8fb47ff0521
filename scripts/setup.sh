#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: when every package is already there it installs nothing.
# Packages named as arguments are installed too (scripts/fuzz.sh names its
# toolchain this way; the normal build and tests never need it).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libxml2-dev libssl-dev uuid-dev
  libcrypto++-dev capnproto libcapnp-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev xvfb xauth libxtst-dev fonts-dejavu-core fonts-liberation
  xdg-utils
  systemd dpkg-dev file iproute2 desktop-file-utils
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
