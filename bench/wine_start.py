#!/usr/bin/env python3
"""Times a Windows build of hex2ver under Wine on a small image, where its start-up is most of its time.

    python3 bench/wine_start.py [NAME=PATH]...

Runs the 8 KiB conversion of an AVR program with wine64 in the Wine prefix the Windows presets make
(build/wineprefix), 21 times with each build given (build/windows-x64's unless any is), in turn, and prints the
median wall time of each. A Wine server and the prefix's services are started first and stopped at the end, as the
tests do, so that no run pays for them.
"""
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from hexfiles import hex_text  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
RUNS = 21


def main():
    entries = sys.argv[1:] or ["hex2ver=" + os.path.join(ROOT, "build/windows-x64/hex2ver/hex2ver.exe")]
    builds = dict(entry.split("=", 1) for entry in entries if "=" in entry)
    if len(builds) != len(entries) or not all(os.path.isfile(path) for path in builds.values()):
        sys.exit("usage: wine_start.py [NAME=PATH]..., each PATH a Windows build of hex2ver")
    prefix = os.path.join(ROOT, "build/wineprefix")
    if not os.access(WINE, os.X_OK) or not os.path.isdir(prefix):
        sys.exit("needs wine64 (Debian package wine64) and the prefix %s: configure a Windows preset first" % prefix)

    data = os.path.join(ROOT, "build/bench-data")
    os.makedirs(data, exist_ok=True)
    hex_path = os.path.join(data, "wine-small.hex")
    with open(hex_path, "w", newline="") as f:
        f.write(hex_text({0: random.Random(20261212).randbytes(8 << 10)}))
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-p"], check=True, **quiet)
    try:
        subprocess.run([WINE, "cmd", "/c", "exit"], check=True, **quiet)
        times = {name: [] for name in builds}
        for _ in range(RUNS):
            for name, path in builds.items():
                start = time.perf_counter()
                subprocess.run([WINE, path, hex_path, str(8 << 10)], check=True, **quiet)
                times[name].append(time.perf_counter() - start)
    finally:
        subprocess.run([WINESERVER, "-k"], **quiet)
    for name, values in times.items():
        print("%-10s %8.1f ms (median of %d runs under wine64)" % (name, statistics.median(values) * 1000, RUNS))


if __name__ == "__main__":
    main()
