#!/usr/bin/env python3
"""Download benchmarks of the client against curl, whole process against whole process:

    python3 _kvgui/kvgui/bench/run_download_bench.py [BUILD_DIR] [--rounds N] [--short]

Over loopback, from python's http.server and from common/bench/sendfile_server.py (which sends
as fast as loopback takes it, so that a slow server hides nothing): a 200 MB plain file through
downloadmanager_bench against curl -o, and the demonstration project package and a package of
10,000 small files through download and unpacking against curl -o followed by unzip -q. Each
round runs both programs, the order alternated from round to round, and prints the round's
ratio (ours / curl); the summary gives the median ratio (goal: at most 1.2).

The 200 MB file is also fetched with the client's GUI thread held busy 60 ms of every 100 ms,
as a slow screen holds it: the peak resident memory must stay under 32 MiB.

--short runs every case once on small files and only checks that the programs work; the
figures are printed but not judged (ctest runs it so that nothing breaks unnoticed).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
FIXTURES = os.path.join(ROOT, "common", "tests", "fixtures")
SENDFILE_SERVER = os.path.join(ROOT, "common", "bench", "sendfile_server.py")
sys.path.insert(0, os.path.join(ROOT, "common", "bench"))
from run_benchmarks import start_server  # noqa: E402  (the foundation library's bench runner)
LIMIT = 1.2
RSS_LIMIT_KIB = 32 * 1024
MB = 1024 * 1024


def timed(argv, cwd=None):
    """Wall time of a whole process, and its standard output."""
    start = time.perf_counter()
    out = subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return time.perf_counter() - start, out


def compare(label, ours, theirs, rounds, judge):
    """Runs ours() and theirs() in alternating order; prints each round's ratio and the median."""
    ratios = []
    for i in range(rounds):
        times = {}
        for key in (("ours", "theirs") if i % 2 == 0 else ("theirs", "ours")):
            times[key] = (ours if key == "ours" else theirs)()
        ratios.append(times["ours"] / times["theirs"])
        print("  %-32s round %d (%s first): ours %.3f s, curl %.3f s, ratio %.2f"
              % (label, i + 1, "ours" if i % 2 == 0 else "curl", times["ours"], times["theirs"], ratios[-1]),
              flush=True)
    ratio = statistics.median(ratios)
    verdict = ("ok" if ratio <= LIMIT else "TOO SLOW") if judge else "(not judged)"
    print("%-34s median ratio %.2f  %s" % (label, ratio, verdict), flush=True)
    return ratio <= LIMIT or not judge


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    rounds = 1 if options.short else options.rounds
    judge = not options.short
    bench = os.path.join(os.path.abspath(options.build), "_kvgui", "kvgui", "downloadmanager_bench")
    if not os.access(bench, os.X_OK):
        sys.exit("run_download_bench.py: %s not built" % bench)

    served = tempfile.mkdtemp(prefix="kvgui-bench-")
    servers = []
    results = []
    try:
        with open(os.path.join(served, "big.bin"), "wb") as f:
            for _ in range(2 if options.short else 200):
                f.write(os.urandom(1 << 20))
        subprocess.run(["zip", "-q", "-r", "-X", os.path.join(served, "demo.zip"), "."],
                       cwd=os.path.join(HERE, "..", "qml"), check=True)
        subprocess.run([sys.executable, os.path.join(FIXTURES, "make_zip.py"), os.path.join(served, "many.zip"),
                        "--many", "100" if options.short else "10000"], check=True)
        for server_name, argv in (("http.server", [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                                   "--directory", served, "0"]),
                                  ("sendfile", [sys.executable, "-u", SENDFILE_SERVER, served])):
            server, port = start_server(argv)
            servers.append(server)
            for name, kind in (("big.bin", "plain"), ("demo.zip", "archive"), ("many.zip", "archive")):
                url = "http://127.0.0.1:%d/%s" % (port, name)

                def ours():
                    return timed([bench, url, "target", kind])[0]

                def theirs():
                    scratch = tempfile.mkdtemp(prefix="kvgui-bench-curl-")
                    try:
                        if kind == "plain":
                            return timed(["curl", "-s", "-o", os.path.join(scratch, "target"), url])[0]
                        return timed(["sh", "-c", "curl -s -o p.zip '%s' && unzip -q p.zip -d target" % url],
                                     cwd=scratch)[0]
                    finally:
                        shutil.rmtree(scratch)

                results.append(compare("%s (%s)" % (name, server_name), ours, theirs, rounds, judge))

            # Memory while the GUI thread lags behind the network.
            url = "http://127.0.0.1:%d/big.bin" % port
            _, out = timed([bench, url, "target", "plain", "60"])
            peak = int(re.search(r"peak_rss_kib (\d+)", out).group(1))
            fits = peak < RSS_LIMIT_KIB
            print("%-34s peak RSS %.1f MiB with a busy GUI thread  %s"
                  % ("big.bin (%s)" % server_name, peak / 1024.0,
                     ("ok" if fits else "TOO MUCH") if judge else "(not judged)"), flush=True)
            results.append(fits or not judge)
        return 0 if all(results) else 1
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(served, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
