#!/usr/bin/env python3
"""Runs the download and unpack benchmarks against curl and unzip in the same run.

    common/bench/run_benchmarks.py [BUILD_DIR] [--rounds N]

BUILD_DIR (default: build) holds the built common/bench programs. For each case the
median wall time of the rounds is compared with that of the reference tool; the ratio
(ours / tool) should be at most 1.2. Everything happens in a scratch folder below the
system's temporary folder, against a python http.server on 127.0.0.1.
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

LIMIT = 1.2
MB = 1024 * 1024


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare(name, ours, tool, rounds, before=None):
    """Median wall times of two commands, run alternately; before() runs ahead of each."""
    times = {"ours": [], "tool": []}
    for i in range(rounds):
        order = [("ours", ours), ("tool", tool)] if i % 2 == 0 else [("tool", tool), ("ours", ours)]
        for key, argv in order:
            if before:
                before()
            times[key].append(timed(argv))
    ours_median, tool_median = statistics.median(times["ours"]), statistics.median(times["tool"])
    ratio = ours_median / tool_median
    verdict = "ok" if ratio <= LIMIT else "TOO SLOW"
    print("%-34s ours %7.3f s  %-9s %7.3f s  ratio %.2f  %s"
          % (name, ours_median, os.path.basename(tool[0]), tool_median, ratio, verdict), flush=True)
    return ratio <= LIMIT


def write_text_file(path, size):
    """size bytes of Base64 text: compresses like ordinary data, about 3:4."""
    with open(path, "wb") as out:
        subprocess.run("base64 -w 76 /dev/urandom | head -c %d" % size, shell=True, check=True, stdout=out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    bench = os.path.join(os.path.abspath(options.build), "common", "bench")
    for program in ("download_bench", "unzip_bench"):
        if not os.access(os.path.join(bench, program), os.X_OK):
            sys.exit("run_benchmarks.py: %s not built in %s" % (program, bench))

    work = tempfile.mkdtemp(prefix="kvgui-bench-")
    server = None
    try:
        large = os.path.join(work, "large.txt")
        write_text_file(large, 200 * MB)
        many = os.path.join(work, "many")
        for i in range(10000):
            folder = os.path.join(many, "d%02d" % (i // 500))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
                f.write("small file number %d\n" % i * (1 + i % 40))
        subprocess.run(["zip", "-q", "-r", "many.zip", "many"], cwd=work, check=True)
        subprocess.run(["zip", "-q", "large.zip", "large.txt"], cwd=work, check=True)

        server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                   "--directory", work, "0"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        port = int(re.search(r"port (\d+)", server.stdout.readline()).group(1))
        url = "http://127.0.0.1:%d/large.txt" % port
        out = os.path.join(work, "downloaded")
        timed(["curl", "-s", "-o", out, url])  # warms the page cache

        def clean():
            for path in (out, os.path.join(work, "out")):
                if os.path.isdir(path):
                    shutil.rmtree(path)
                elif os.path.exists(path):
                    os.remove(path)
            # Write-back of the previous round's files must not fall into the next one.
            os.sync()

        results = [
            compare("download 200 MB", [os.path.join(bench, "download_bench"), url, out],
                    ["curl", "-s", "-o", out, url], options.rounds, clean),
        ]
        for archive, name in (("many.zip", "unpack 10,000 small files"), ("large.zip", "unpack one 200 MB file")):
            path, dest = os.path.join(work, archive), os.path.join(work, "out")
            results.append(compare(name, [os.path.join(bench, "unzip_bench"), path, dest],
                                   ["unzip", "-q", "-o", path, "-d", dest], options.rounds, clean))
        return 0 if all(results) else 1
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
