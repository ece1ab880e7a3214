#!/usr/bin/env bash
# Measures the CI run as a new machine with few cores meets it: a fresh clone of HEAD, a
# cold compiler cache, the README's test command pinned to the given cores (default the
# first two). The test command prints its build and test times; this adds the total.
#   bash tools/ci-time.sh            # cores 0,1
#   bash tools/ci-time.sh 0-7        # eight cores
#   STATION_CI_WARM=1 bash tools/ci-time.sh   # keep the usual compiler cache
#   STATION_CI_KEEP=/some/dir bash tools/ci-time.sh   # keep the run's log and build log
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
# The run's own status, not the filter's: PIPESTATUS read after "|| true" would be true's.
set +e
taskset -c "$cores" env CI=true bash "$work/src/.ci/run" 2>&1 | tee "$work/ci.log" | \
  grep -E '^(Build|Tests) took|tests passed|tests failed|^[0-9]+% tests|^Skipped tests'
status=${PIPESTATUS[0]}
set -e
echo "Slowest 20 chunks:"
grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$work/ci.log" | \
  sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n 20 | \
  awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
if [ -n "${STATION_CI_KEEP:-}" ]; then
  mkdir -p "$STATION_CI_KEEP"
  cp -f "$work/ci.log" "$work/src/build-test/.ninja_log" "$STATION_CI_KEEP/" 2>/dev/null || true
fi
echo "Cores $cores ($(taskset -c "$cores" nproc) usable): whole run took $((SECONDS - start)) s, exit $status"
if [ "$status" -ne 0 ]; then grep -E '\*\*\*(Failed|Timeout)|^\s+[0-9]+ - ' "$work/ci.log" || true; tail -n 60 "$work/ci.log"; fi
exit "$status"
