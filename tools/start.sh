#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it on its embedded default:
# the single-station edition with its data in a fresh data folder (SQLite).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-release"
bash "$here/tools/deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTATION_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target kamuwin ctrlsim_cli
export STATION_HOME="${STATION_HOME:-$here/station-home}"
mkdir -p "$STATION_HOME"
echo "Program folder (INI, logs, data): $STATION_HOME"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running the station with Qt's offscreen platform (no window is shown)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/kamuwin" "$@"
