"""The Windows half of scripts/bench: runs Windows programs under Wine, in
one prefix whose wineserver is already running (scripts/bench starts this
script through "run-in-wine --host"), and prints one JSON object:

    {"NAME": {"wall_us": median, "peak_kib": median, "dlls": [...],
              "started": [...]}, ...}

    wine_bench.py --start DIR --runs N --peak-runs N NAME=PROGRAM.exe ...

Every program runs in DIR, where it finds the same dir_data.txt, and is
started by Wine's loader itself (no shell wrapper), so a run costs what the
program costs plus Wine's own start. The programs take turns, in the order
A B B A, so neither always runs on a warmer system than the other:
  - wall time: from the start of Wine's loader to its end, median;
  - peak memory: GNU time's %M of the loader, which becomes the program's
    process, median (a started program is a process of its own);
  - DLLs: those Wine's loader reports loading (WINEDEBUG=+pid,+loaddll)
    into the program's process; "started": the .exe files other processes
    loaded, i.e. what the program started.
A run that does not end with status 0 stops the benchmark.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]*)"', re.M)


def loader():
    """Wine's loader for 64-bit programs, without Debian's shell wrapper."""
    for path in ("/usr/lib/wine/wine64", "/usr/lib64/wine/wine64"):
        if os.access(path, os.X_OK):
            return path
    return shutil.which("wine64") or shutil.which("wine")


def run(command, cwd, env, what, capture=False):
    """Runs `command` to its end. Its output goes nowhere unless `capture`:
    a pipe would be held open by the program it starts, and the run would
    last as long as that program too."""
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE if capture else subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit(f"wine_bench: {what} ended with {result.returncode}")
    return result.stderr.decode(errors="replace") if capture else ""


def loads(wine, program, cwd, env):
    """(DLLs of the program's process, .exe files loaded by other processes)."""
    traced = dict(env, WINEDEBUG="+pid,+loaddll")
    # Captured to the end of the program it starts, whose loads come too.
    output = run([wine, program], cwd, traced, program, capture=True)
    found = [(pid, path.replace("\\\\", "\\")) for pid, path in LOADED.findall(output)]
    if not found:
        sys.exit(f"wine_bench: Wine reported no loads for {program}: {output[-2000:]}")
    first = found[0][0]
    name = lambda path: path.rsplit("\\", 1)[-1].lower()
    dlls = sorted({name(p) for pid, p in found if pid == first and p.lower().endswith(".dll")})
    started = sorted({name(p) for pid, p in found if pid != first and p.lower().endswith(".exe")})
    return dlls, started


def in_turns(names, rounds):
    """A B B A A B B A ...: each program first as often as last."""
    order = []
    for i in range(rounds):
        order += names if i % 2 == 0 else names[::-1]
    return order


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--start", required=True)
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=20)
    parser.add_argument("--peak-runs", type=int, default=41)
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM.exe")
    args = parser.parse_args()
    programs = dict(p.split("=", 1) for p in args.programs)
    names = list(programs)

    wine = loader()
    env = dict(os.environ, WINELOADER=wine, WINEDEBUG="-all")
    results = {name: {} for name in names}
    for name in names:
        results[name]["dlls"], results[name]["started"] = loads(wine, programs[name],
                                                                args.start, env)

    for name in in_turns(names, args.warmup):
        run([wine, programs[name]], args.start, env, name)
    wall = {name: [] for name in names}
    for name in in_turns(names, args.runs):
        begin = time.perf_counter_ns()
        run([wine, programs[name]], args.start, env, name)
        wall[name].append((time.perf_counter_ns() - begin) / 1000)

    peak = {name: [] for name in names}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "time")
        for name in in_turns(names, args.peak_runs):
            run(["/usr/bin/time", "-f", "%M", "-o", out, wine, programs[name]], args.start, env,
                name)
            with open(out) as f:
                peak[name].append(int(f.read().split()[-1]))

    for name in names:
        results[name]["wall_us"] = statistics.median(wall[name])
        results[name]["peak_kib"] = statistics.median(peak[name])
        results[name]["runs"] = len(wall[name])
        results[name]["peak_runs"] = len(peak[name])
    results["_loader"] = wine
    json.dump(results, sys.stdout)
    print()


if __name__ == "__main__":
    main()
