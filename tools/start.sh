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

# The web client's folder: the pictures and pages the project ships, and the MD5 script the
# login page hashes the password with (from Debian's node-blueimp-md5). The settings file of
# the edition chosen by the first parameter gets [Folders] WEB when it names none.
web="$STATION_HOME/web"
mkdir -p "$web"
cp -f "$here"/web/* "$web"/
md5=/usr/share/javascript/blueimp-md5/md5.min.js
if [ -f "$md5" ]; then cp -f "$md5" "$web/md5.js"; else echo "No $md5: the web login page cannot hash passwords (install node-blueimp-md5)." >&2; fi
case "${1:-}" in
  /ZQP|/zqp|/CST|/cst) ini=ZarvPro.ini ;;
  /KMW|/kmw) ini=Kamuwin.ini ;;
  *) ini=Zarvwin.ini ;;
esac
python3 - "$STATION_HOME/$ini" "$web/" <<'PY'
import os, re, sys
path, web = sys.argv[1], sys.argv[2]
text = open(path, encoding='latin-1').read() if os.path.exists(path) else ''
lines = text.splitlines()
section, start, named = None, None, False
for i, line in enumerate(lines):
    m = re.match(r'\s*\[(.*)\]\s*$', line)
    if m:
        section = m.group(1).strip().lower()
        if section == 'folders' and start is None: start = i
    elif section == 'folders' and re.match(r'\s*web\s*=\s*\S', line, re.I):
        named = True
if not named:
    if start is None:
        lines += ['[Folders]', 'WEB=' + web]
    else:
        lines = [l for j, l in enumerate(lines) if not (j > start and re.match(r'\s*web\s*=\s*$', l, re.I))]
        lines.insert(start + 1, 'WEB=' + web)
    open(path + '.new', 'w', encoding='latin-1').write('\r\n'.join(lines) + '\r\n')
    os.replace(path + '.new', path)
    print('Web folder: ' + web + ' (set in ' + os.path.basename(path) + ')')
PY
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running the station with Qt's offscreen platform (no window is shown)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/kamuwin" "$@"
