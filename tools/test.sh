#!/usr/bin/env bash
# Installs what is missing, builds the Debug build with sanitizers and warnings as errors,
# starts a throw-away PostgreSQL server on loopback for the database tests, and runs
# every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${STATION_TEST_BUILD:-$here/build-test}"
bash "$here/tools/deps.sh"

started=$SECONDS
# One batch size on every machine, so that a developer's machine builds exactly the units a
# two-core CI machine builds: a unit that compiles only beside a neighbour in its batch fails
# the same way everywhere. Twenty-four a batch is the quickest on two cores, where the headers
# a batch parses once are most of the work.
batch=24
cores="$(nproc)"
# Clang compiles this build: with the sanitizers' checks in every unit and no optimisation,
# it takes about half the time GCC takes over the same units, with the same warnings as
# errors. The station itself is still built by the system's compiler (tools/start.sh).
# The benchmarks are built in this same build while the tests run (below).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSTATION_SANITIZE=ON -DSTATION_WERROR=ON -DSTATION_TESTS=ON -DSTATION_UNITY=ON \
      -DSTATION_UNITY_BATCH="$batch" -DSTATION_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
echo "Build took $((SECONDS - started)) s on $(nproc) cores"

pgdir=""
testtmp=""
benchbuild=""
cleanup() {
  if [ -n "$benchbuild" ]; then kill "$benchbuild" 2>/dev/null || true; wait "$benchbuild" 2>/dev/null || true; fi
  if [ -n "$testtmp" ]; then rm -rf "$testtmp"; fi
  if [ -n "$pgdir" ]; then
    runuser -u "$pguser" -- "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$pgdir"
  fi
}
trap cleanup EXIT

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)"
# A server thrown away after the run keeps no log it could recover from: every database a
# test makes or drops forces a checkpoint, after which each page changed would otherwise go
# whole into the log again.
if [ -z "${STATION_PG_CONNINFO:-}" ] && [ -n "$pgbin" ] && [ -x "$pgbin/initdb" ]; then
  pgdir="$(mktemp -d /tmp/station-pg.XXXXXX)"
  pguser="$(id -un)"
  if [ "$(id -u)" -eq 0 ]; then pguser=postgres; chown "$pguser" "$pgdir"; fi
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 55432)"
  runuser -u "$pguser" -- "$pgbin/initdb" -D "$pgdir/data" -U station --auth=trust -E UTF8 --locale=C >/dev/null
  runuser -u "$pguser" -- "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
    -o "-p $port -k $pgdir -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c wal_level=minimal -c max_wal_senders=0 -c max_connections=300" start >/dev/null
  export STATION_PG_CONNINFO="host=127.0.0.1 port=$port user=station dbname=postgres"
  echo "PostgreSQL for tests on 127.0.0.1:$port"
fi

# The tests' program folders go on a memory file system when it has room: the station
# commits its local database synchronously, and waiting for the disk was half the run of
# a database test. A test that kills the station still finds what it wrote.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ]; then
  free_kb="$(df -Pk /dev/shm 2>/dev/null | awk 'NR==2 {print $4}')"
  if [ "${free_kb:-0}" -gt 2000000 ] && testtmp="$(mktemp -d /dev/shm/station-tests.XXXXXX 2>/dev/null)"; then
    chmod 1777 "$testtmp"
    export TMPDIR="$testtmp"
  else
    testtmp=""
  fi
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
started=$SECONDS
status=0
# Most of a chunk's time is spent waiting on the wall clock (programs it started,
# simulated devices' silences, paced load). The run offers twice as many slots as cores, at
# least eight: a busy chunk takes two, one that mostly waits takes one
# (tests/chunk-times.txt), so waiting chunks fill what the busy ones leave idle, while no
# more busy chunks run at once than cores (at least four): more than that slowed the paced
# soaks past their bounds.
jobs=$((cores * 2))
if [ "$jobs" -lt 8 ]; then jobs=8; fi
# Every benchmark program is built in this build while the tests run, at the lowest priority:
# the tests leave about half of the processors idle while they wait on the clock, and the
# benchmarks' build would otherwise add two minutes on two cores. They run after the tests.
cmake -S "$here" -B "$build" -DSTATION_BENCH=ON >/dev/null
mapfile -t bench_targets < <(cd "$here/bench" && ls ./*.cpp | sed 's|^\./||; s|\.cpp$||; s|^|bench_|')
benchlog="$build/bench-build.log"
nice -n 19 cmake --build "$build" -j "$(nproc)" --target "${bench_targets[@]}" >"$benchlog" 2>&1 &
benchbuild=$!
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=$?
echo "Tests took $((SECONDS - started)) s on $(nproc) cores"

# Every benchmark program run once on a small amount: one that meets an error or measures
# nothing (a refused request, a window never skinned, cards never installed) turns the run red
# like a failed test.
started=$SECONDS
if wait "$benchbuild"; then
  benchbuild=""
  echo "Benchmarks built (waited $((SECONDS - started)) s for the build after the tests)"
  bash "$here/tools/bench-check.sh" "$build" "$jobs" || status=1
else
  benchbuild=""
  tail -n 60 "$benchlog"
  echo "The benchmarks did not build"
  status=1
fi
echo "Benchmarks took $((SECONDS - started)) s after the tests on $(nproc) cores"

# A skipped test passes its chunk, so CTest does not count it: the skips are read from
# the chunks' output that CTest keeps, each named with the reason it gave. Only a report;
# the exit status stays the tests' own.
report_skipped() {
  local log="$build/Testing/Temporary/LastTest.log"
  if [ ! -f "$log" ]; then
    echo "Skipped tests: not counted ($log missing)"
    return 0
  fi
  awk '
    # The reason follows a "file:line: Skipped" line; a skip in a suite set-up is printed
    # once before the suite, so the reason is kept until the next suite or passed test.
    /^\[----------\]/ || /^\[       OK \]/ { reason = ""; taking = 0; next }
    /: Skipped$/ { reason = ""; taking = 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)/ {
      taking = 0
      if (!($4 in seen)) { seen[$4] = 1; names[++count] = $4; why[$4] = reason == "" ? "(no reason given)" : reason }
      next
    }
    /^\[/ { taking = 0; next }
    taking && $0 != "" { reason = reason == "" ? $0 : reason " " $0 }
    END {
      print "Skipped tests: " count + 0
      for (i = 1; i <= count; ++i) print "  " names[i] ": " why[names[i]]
    }' "$log"
}
report_skipped || echo "Skipped tests: not counted"
exit "$status"
