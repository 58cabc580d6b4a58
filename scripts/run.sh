#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kavro Orlix with the given files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" RelWithDebInfo
exe="$root/build/bin/kavro-orlix"
if [ ! -x "$exe" ]; then
  echo "The program is not built yet: the application shell does not exist in this tree." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run headless with: xvfb-run -a scripts/run.sh [FILES...]" >&2
  echo "or export a scene without a window: QT_QPA_PLATFORM=offscreen $exe IN --export OUT" >&2
  exit 1
fi
exec "$exe" "$@"
