#!/usr/bin/env bash
# Measures the CI run as a new machine with few cores meets it: a fresh clone of HEAD, a
# cold compiler cache, the README's test command pinned to the given cores (default the
# first two). The test command prints its build and test times; this adds the total.
#   bash tools/ci-time.sh            # cores 0,1
#   bash tools/ci-time.sh 0-7        # eight cores
#   STATION_CI_WARM=1 bash tools/ci-time.sh   # keep the usual compiler cache
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cores="${1:-0,1}"
work="$(mktemp -d /tmp/station-ci.XXXXXX)"
trap 'rm -rf "$work"' EXIT
git clone -q "$here" "$work/src"
if [ -z "${STATION_CI_WARM:-}" ]; then
  export CCACHE_DIR="$work/ccache"
fi
start=$SECONDS
taskset -c "$cores" env CI=true bash "$work/src/.ci/run" 2>&1 | tee "$work/ci.log" | \
  grep -E '^(Build|Tests) took|tests passed|tests failed|^[0-9]+% tests' || true
status=${PIPESTATUS[0]}
echo "Cores $cores ($(taskset -c "$cores" nproc) usable): whole run took $((SECONDS - start)) s, exit $status"
if [ "$status" -ne 0 ]; then tail -n 60 "$work/ci.log"; fi
exit "$status"
