#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs each of them; every program prints its figures, its
# peer and their ratio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-bench" Release -DKAVRO_BUILD_BENCH=ON -DKAVRO_BUILD_TESTS=OFF
status=0
for b in "$root"/build-bench/bench/*; do
  # Only programs: the folder also holds CMake's own folders, and -x is true for folders.
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
