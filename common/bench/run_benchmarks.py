#!/usr/bin/env python3
"""Runs the download and unpack benchmarks against curl and unzip in the same run.

    common/bench/run_benchmarks.py [BUILD_DIR] [--rounds N] [--short]

BUILD_DIR (default: build) holds the built common/bench programs. For each case the
median wall time of the rounds is compared with that of the reference tool; the ratio
(ours / tool) should be at most 1.2. Everything happens in a scratch folder below the
system's temporary folder. The download runs against two servers on 127.0.0.1: python's
http.server, and sendfile_server.py beside this script, which sends as fast as loopback
takes it (against the slower server a small receive buffer does not show).

--short runs every case once on small files and only checks that the programs work; the
ratios are printed but not judged (ctest runs it so that the programs cannot break unnoticed).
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


def compare(name, ours, tool, rounds, before=None, judge=True):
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
    verdict = ("ok" if ratio <= LIMIT else "TOO SLOW") if judge else "(not judged)"
    print("%-34s ours %7.3f s  %-9s %7.3f s  ratio %.2f  %s"
          % (name, ours_median, os.path.basename(tool[0]), tool_median, ratio, verdict), flush=True)
    return ratio <= LIMIT or not judge


def start_server(argv):
    """Starts a server that prints its port on its first line of output; (process, port)."""
    server = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    match = re.search(r"port (\d+)", server.stdout.readline())
    if not match:
        server.kill()
        sys.exit("run_benchmarks.py: %s did not start" % " ".join(argv))
    return server, int(match.group(1))


def write_text_file(path, size):
    """size bytes of Base64 text: compresses like ordinary data, about 3:4."""
    with open(path, "wb") as out:
        subprocess.run("base64 -w 76 /dev/urandom | head -c %d" % size, shell=True, check=True, stdout=out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--short", action="store_true")
    options = parser.parse_args()
    rounds = 1 if options.short else options.rounds
    large_size = (2 if options.short else 200) * MB
    small_files = 100 if options.short else 10000
    bench = os.path.join(os.path.abspath(options.build), "common", "bench")
    for program in ("download_bench", "unzip_bench"):
        if not os.access(os.path.join(bench, program), os.X_OK):
            sys.exit("run_benchmarks.py: %s not built in %s" % (program, bench))

    work = tempfile.mkdtemp(prefix="kvgui-bench-")
    servers = []
    try:
        large = os.path.join(work, "large.txt")
        write_text_file(large, large_size)
        many = os.path.join(work, "many")
        for i in range(small_files):
            folder = os.path.join(many, "d%02d" % (i // 500))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
                f.write("small file number %d\n" % i * (1 + i % 40))
        subprocess.run(["zip", "-q", "-r", "many.zip", "many"], cwd=work, check=True)
        subprocess.run(["zip", "-q", "large.zip", "large.txt"], cwd=work, check=True)

        out = os.path.join(work, "downloaded")

        def clean():
            for path in (out, os.path.join(work, "out")):
                if os.path.isdir(path):
                    shutil.rmtree(path)
                elif os.path.exists(path):
                    os.remove(path)
            # Write-back of the previous round's files must not fall into the next one.
            os.sync()

        results = []
        here = os.path.dirname(os.path.abspath(__file__))
        for label, argv in (("http.server", [sys.executable, "-u", "-m", "http.server", "--bind",
                                             "127.0.0.1", "--directory", work, "0"]),
                            ("sendfile", [sys.executable, "-u", os.path.join(here, "sendfile_server.py"),
                                          work])):
            server, port = start_server(argv)
            servers.append(server)
            url = "http://127.0.0.1:%d/large.txt" % port
            timed(["curl", "-s", "-o", out, url])  # warms the page cache
            results.append(compare("download %d MB (%s)" % (large_size // MB, label),
                                   [os.path.join(bench, "download_bench"), url, out],
                                   ["curl", "-s", "-o", out, url], rounds, clean, not options.short))
        for archive, name in (("many.zip", "unpack %d small files" % small_files),
                              ("large.zip", "unpack one %d MB file" % (large_size // MB))):
            path, dest = os.path.join(work, archive), os.path.join(work, "out")
            results.append(compare(name, [os.path.join(bench, "unzip_bench"), path, dest],
                                   ["unzip", "-q", "-o", path, "-d", dest], rounds, clean,
                                   not options.short))
        return 0 if all(results) else 1
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
