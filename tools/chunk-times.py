#!/usr/bin/env python3
"""Measures every test chunk's wall and CPU seconds and writes tests/chunk-times.txt, which
orders the next runs (longest first) and gives a chunk that mostly waits one slot instead
of two. Run it as a two-core CI machine runs the tests, eight chunks at once on two cores,
against a built test tree, with the database the tests use:

    STATION_PG_CONNINFO=... taskset -c 0,1 python3 tools/chunk-times.py build-test 8

A chunk that still keeps its processes busy for almost half its time while it shares two
cores with seven others is one whose work is computing, not waiting.
The CPU counted is the chunk's own processes (the programs it starts included), not the
database server's."""
import json, os, subprocess, sys, threading, time

build = sys.argv[1]
parallel = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                                    check=True, capture_output=True, text=True).stdout)
chunks = []
for test in listing["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(os.environ)
    env.update(dict(e.split("=", 1) for e in props.get("ENVIRONMENT", [])))
    chunks.append((-props.get("COST", 0), test["name"], test["command"], props.get("WORKING_DIRECTORY"), env))
chunks.sort(key=lambda c: c[0])

lock = threading.Lock()
results, failed, started = [], [], time.time()

def worker():
    while True:
        with lock:
            if not chunks:
                return
            _, name, command, cwd, env = chunks.pop(0)
        begin = time.time()
        child = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.time() - begin
        with lock:
            results.append((wall, usage.ru_utime + usage.ru_stime, name))
            if status != 0:
                failed.append(name)

threads = [threading.Thread(target=worker) for _ in range(parallel)]
for t in threads:
    t.start()
for t in threads:
    t.join()
if failed:
    sys.exit("chunks failed, nothing written: " + " ".join(failed))
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "chunk-times.txt")
with open(out + ".tmp", "w") as f:
    f.write("# <seconds> <CPU seconds> <chunk>, measured by tools/chunk-times.py, %d at once on %d cores\n"
            % (parallel, len(os.sched_getaffinity(0))))
    for wall, cpu, name in sorted(results, key=lambda r: (-r[0], r[2])):
        f.write("%.1f %.1f %s\n" % (wall, cpu, name))
os.replace(out + ".tmp", out)
print("%d chunks in %.0f s" % (len(results), time.time() - started))
