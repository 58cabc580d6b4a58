#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build, then a build under
# AddressSanitizer + UndefinedBehaviorSanitizer. Any failure fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

echo "== build and test ($root/build)"
"$root/scripts/build.sh" "$root/build" RelWithDebInfo
ctest --test-dir "$root/build" -j "$jobs" --timeout 600

echo "== build and test under ASan+UBSan ($root/build-asan)"
# Optimised with debug info: CGAL and the slicer paths are too slow unoptimised under ASan.
"$root/scripts/build.sh" "$root/build-asan" RelWithDebInfo -DKAVRO_SANITIZE=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build-asan" -j "$jobs" --timeout 900
