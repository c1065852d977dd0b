#!/usr/bin/env python3
"""Download benchmarks of the client (run by hand, not a test):

    python3 _kvgui/kvgui/bench/run_download_bench.py BUILD_DIR [ROUNDS]

over loopback from python's http.server: a 200 MB plain file through the DownloadManager
against curl -o, and the demonstration project package and a package of 10,000 small files
through download and unpacking against curl -o followed by unzip -q; the two alternate in every
round. Prints the median wall times and their ratio (goal: at most 1.2).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "..", "common", "tests", "fixtures")


def timed(argv, cwd=None):
    start = time.monotonic()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    build, rounds = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
    bench = os.path.join(build, "_kvgui", "kvgui", "downloadmanager_bench")
    served = tempfile.mkdtemp(prefix="kvgui-bench-")
    try:
        with open(os.path.join(served, "big.bin"), "wb") as f:
            f.write(os.urandom(1 << 20) * 200)
        subprocess.run(["zip", "-q", "-r", "-X", os.path.join(served, "demo.zip"), "."],
                       cwd=os.path.join(HERE, "..", "qml"), check=True)
        subprocess.run(["python3", os.path.join(FIXTURES, "make_zip.py"), os.path.join(served, "many.zip"),
                        "--many", "10000"], check=True)
        server = subprocess.Popen(["python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                   served, "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = int(re.search(r"port (\d+)", server.stdout.readline()).group(1))
        try:
            for name, kind in (("big.bin", "plain"), ("demo.zip", "archive"), ("many.zip", "archive")):
                url = "http://127.0.0.1:%d/%s" % (port, name)
                ours, theirs = [], []
                for _ in range(rounds):
                    out = subprocess.run([bench, url, "target", kind], check=True, capture_output=True, text=True)
                    ours.append(int(re.search(r"ms (\d+)", out.stdout).group(1)) / 1000.0)
                    scratch = tempfile.mkdtemp(prefix="kvgui-bench-curl-")
                    if kind == "plain":
                        theirs.append(timed(["curl", "-s", "-o", os.path.join(scratch, "target"), url]))
                    else:
                        theirs.append(timed(["sh", "-c", "curl -s -o p.zip '%s' && unzip -q p.zip -d target" % url],
                                            cwd=scratch))
                    shutil.rmtree(scratch)
                a, b = statistics.median(ours), statistics.median(theirs)
                print("%-9s DownloadManager %.3f s, curl%s %.3f s, ratio %.2f"
                      % (name, a, "" if kind == "plain" else "+unzip", b, a / b))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(served)


if __name__ == "__main__":
    main()
