#!/usr/bin/env bash
# Runs every benchmark program of a build once on a small amount (STATION_BENCH_SMALL=1, the
# least measuring time), so that a benchmark that no longer measures what it says (an error,
# a refusal, a case it could not set up) is found: each program that ends with a status other
# than 0 is listed with the last lines it wrote, and the script then ends with status 1.
#   tools/bench-check.sh <build folder> [parallel runs]
# A benchmark that needs the database server is only reported as left out when
# STATION_PG_CONNINFO is not set.
set -uo pipefail
build="$(cd "${1:?usage: bench-check.sh <build folder> [parallel runs]}" && pwd)"
jobs="${2:-$(( $(nproc) * 2 ))}"
out="$(mktemp -d "${TMPDIR:-/tmp}/bench-check.XXXXXX")"
trap 'rm -rf "$out"' EXIT
export STATION_BENCH_SMALL=1
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

programs=()
for p in "$build"/bench_*; do
  [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "No benchmark programs in $build"
  exit 1
fi

started=$SECONDS
# Each program in a program folder of its own; its status and time in <name>.status.
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c '
  p="$1"; out="$2"; name="$(basename "$p")"
  dir="$(mktemp -d "$out/run.XXXXXX")"
  begin=$(date +%s.%N)
  ( cd "$dir" && TMPDIR="$dir" timeout 300 "$p" --benchmark_min_time=0.001 --benchmark_color=false ) >"$out/$name.log" 2>&1
  status=$?
  end=$(date +%s.%N)
  echo "$status $(awk "BEGIN { printf \"%.1f\", $end - $begin }")" >"$out/$name.status"
  rm -rf "$dir"
' _ {} "$out"

failed=0
for p in "${programs[@]}"; do
  name="$(basename "$p")"
  read -r status seconds <"$out/$name.status" || { status=255; seconds=?; }
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "FAILED $name (status $status, ${seconds} s):"
    # The errors it reported, else the end of what it wrote (a crash, a sanitizer's report).
    if grep -qE "ERROR OCCURRED|ERROR: |Fatal|FATAL" "$out/$name.log"; then
      grep -E "ERROR OCCURRED|ERROR: |Fatal|FATAL" "$out/$name.log" | head -n 20 | sed 's/^/    /'
    else
      tail -n 20 "$out/$name.log" | sed 's/^/    /'
    fi
  else
    echo "ok     $name (${seconds} s)"
  fi
done
echo "Benchmarks: ${#programs[@]} programs, $failed failed, $((SECONDS - started)) s on $(nproc) cores"
[ "$failed" -eq 0 ]
