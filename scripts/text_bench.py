#!/usr/bin/env python3
"""`pelmor text` of one key beside `grep -m1` for the same key, process by process.

Both programs run as whole processes on a resource file of 200,000 texts,
taking turns, for a key near the middle of the file and one near its end;
the figures are medians of the pairs' ratios. Also `wc -l` of the file,
the cost of touching every byte once (and of the cold lookup's 71 MB file).
Usage: text_bench.py PELMOR [ROUNDS]
"""
import os
import statistics
import sys
import tempfile
import time

ENTRIES = 200_000


def write_file(path, entries=ENTRIES):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("; benchmark resource file\n[INFO]\nMAIN_STRING_TABLE=TEXTS\n\n[TEXTS]\n")
        for i in range(entries):
            out.write(f"TEXT_{i}=The text of entry number {i}, with a %s placeholder\n")


def run(argv):
    """Wall time of one process, from its start to its exit, in seconds."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return elapsed


def which(name):
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(folder, name)
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit(f"no {name} on PATH")


def main():
    pelmor = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    grep, wc = which("grep"), which("wc")
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "texts.ini")
        write_file(path)
        print(f"pelmor text / grep -m1, {ENTRIES:,} texts ({os.path.getsize(path) / 1e6:.1f} MB), "
              f"medians of {rounds} pairs, whole processes (the machine's load included):")
        for where, index in (("middle", ENTRIES // 2), ("end", ENTRIES - 3)):
            key = f"TEXT_{index}"
            ours = [pelmor, "text", key, "--res", path]
            theirs = [grep, "-m1", f"{key}=", path]
            ratios, own, other = [], [], []
            for turn in range(rounds):
                if turn % 2 == 0:
                    a, b = run(ours), run(theirs)
                else:
                    b, a = run(theirs), run(ours)
                own.append(a)
                other.append(b)
                ratios.append(a / b)
            print(f"  key near the {where}: pelmor text {statistics.median(own) * 1e3:.2f} ms, "
                  f"grep -m1 {statistics.median(other) * 1e3:.2f} ms, "
                  f"ratio {statistics.median(ratios):.2f} (at most 2)")
        count = [run([wc, "-l", path]) for _ in range(rounds)]
        print(f"  wc -l of the file: {statistics.median(count) * 1e3:.2f} ms")
        # The file of the cold first lookup's benchmark, 1,100,000 texts.
        large = os.path.join(scratch, "large.ini")
        write_file(large, 1_100_000)
        count = [run([wc, "-l", large]) for _ in range(rounds)]
        print(f"  wc -l of a file of 1,100,000 texts ({os.path.getsize(large) / 1e6:.0f} MB): "
              f"{statistics.median(count) * 1e3:.2f} ms")


if __name__ == "__main__":
    main()
