#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Idempotent: apt-get update runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3 curl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  robin-map-dev libsimdjson-dev nlohmann-json3-dev libtinygltf-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libx11-dev
  qt6-image-formats-plugins
  libcgal-dev libgmp-dev libmpfr-dev libboost-dev
  libcurl4-openssl-dev
  libqhull-dev libassimp-dev
  cura-engine openscad
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# CuraEngine's setting definitions come from the cura package, unpacked without installing it.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
defs="$here/third_party/cura-definitions"
if [ ! -f "$defs/fdmprinter.def.json" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if (cd "$tmp" && apt-get download cura >/dev/null 2>&1); then
    dpkg-deb -x "$tmp"/cura_*.deb "$tmp/x"
    src="$(dirname "$(find "$tmp/x" -name fdmprinter.def.json | head -n1)")"
    if [ -n "$src" ] && [ -f "$src/fdmprinter.def.json" ]; then
      mkdir -p "$defs"
      cp "$src/fdmprinter.def.json" "$src/fdmextruder.def.json" "$defs/"
    fi
  else
    echo "warning: could not download the cura package for its setting definitions" >&2
  fi
fi
