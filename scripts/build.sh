#!/usr/bin/env bash
# Configures and builds one build folder.
# usage: scripts/build.sh [BUILD_DIR] [CMAKE_BUILD_TYPE] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
type="${2:-RelWithDebInfo}"
shift $(( $# > 2 ? 2 : $# ))
# ccache: paths below the checkout count relative to it, and debug builds do not key on the build
# folder, so another clone or build folder of the same sources reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
