#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints the figures the README quotes:
# ratios of medians taken in this one run, and whether each target is met.
# Fifteen repetitions: a flush takes as long as the disk's load at that moment
# and a stat as long as the machine's, which vary over seconds on a shared
# machine, so fewer medians do not hold from one run to the next. Extra
# arguments go to the benchmark program
# (for example --benchmark_repetitions=3 --benchmark_filter=LoadString).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j16 >/dev/null
out=build/bench/results.json
# Repetitions of different benchmarks are interleaved at random, so that a
# burst of load on the machine (or on its disk, for the flushed writes) falls
# on every side of a ratio alike.
build/bench/bench/pelmor_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json "$@"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
runs = {b["name"]: b for b in data["benchmarks"]}
def repetitions(prefix):
    return max((b.get("repetitions", 1) for b in data["benchmarks"]
                if b["name"].startswith(prefix)), default=1)

def run(name):  # the median where the run was repeated
    return runs.get(name + "_median", runs.get(name))

def t(name):  # real time in ns
    b = run(name)
    if b is None:
        return None
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale

def counter(name, key):
    b = run(name)
    return None if b is None else b.get(key)

def ratio(a, b):
    return a / b if a and b else None

def fmt(value, digits=2):
    if value is None:
        return "-"
    return f"{value:,.0f}" if value >= 100 else f"{value:.{digits}f}"

print(f"\nmedians of {repetitions('BM_')} repetitions; times are real time\n")
print("entries   LoadStringW/2 stat   inih per lookup/LoadStringW   SimpleIni once/LoadStringW   "
      "SimpleIni+stat/LoadStringW   SaveString/floor   SaveString no table/floor   cache/file   cache after write/file")
# The targets' ratios come from the paired benchmarks, which time both sides
# alternately; the separate benchmarks give the absolute times.
def paired_lookup(n):
    return counter(f"BM_PairedLoadStringOverTwoStats/{n}/manual_time", "ratio")

def paired_write(n, table):
    return counter(f"BM_PairedSaveStringOverFloor/{n}/{1 if table else 0}/manual_time", "ratio")

for n in (100, 10000, 100000):
    load = t(f"BM_PelmorLoadString/{n}")
    mem = f"BM_CacheMemoryPerFileSize/{n}/iterations:1"
    cells = [
        paired_lookup(n),
        ratio(t(f"BM_InihParsePerLookup/{n}"), load),
        ratio(t(f"BM_SimpleIniLoadedOnce/{n}"), load),
        ratio(t(f"BM_SimpleIniStatPerLookup/{n}"), load),
        paired_write(n, True),
        paired_write(n, False),
        counter(mem, "cache_per_file_byte"),
        counter(mem, "cache_per_file_byte_after_write"),
    ]
    print(f"{n:>7}   " + "   ".join(f"{fmt(c):>10}" for c in cells))

print("\nabsolute medians:")
for n in (100, 10000, 100000, 1000000):
    for name in ("BM_TwoStatCalls", "BM_PelmorLoadString", "BM_SimpleIniStatPerLookup",
                 "BM_AtomicReplaceFloor", "BM_PelmorSaveString", "BM_PelmorSaveStringNoTable"):
        value = t(f"{name}/{n}")
        if value is not None:
            print(f"  {name}/{n}: {value / 1000:,.2f} us")

million = paired_lookup(1000000)
future = ratio(t("BM_PelmorLoadStringFutureStamp/100000"), t("BM_PelmorLoadString/100000"))
crowded = ratio(t("BM_SaveStringCrowdedDirectory/10000"), t("BM_SaveStringEmptyDirectory/10000"))
crafted = ratio(t("BM_FirstLookupCraftedKeys"), t("BM_FirstLookupRandomKeys"))
sharing = counter("BM_FirstLookupCraftedKeys", "keys_sharing_one_fnv1a_hash")
peak = counter("BM_SixteenThreadsMissAtOnce/500000/iterations:1/real_time", "peak_per_file_byte")

print("\ncliffs:")
print(f"  1,000,000 entries, LoadStringW / two stat calls: {fmt(million)}")
print(f"  modification time a day ahead / ordinary file (100,000 entries): {fmt(future)}")
print(f"  SaveString beside 20,000 unrelated files / in a directory of its own: {fmt(crowded)}")
print(f"  first lookup, crafted keys / random keys of the same size: {fmt(crafted)}"
      f" ({fmt(sharing)} keys share one FNV-1a hash)")
print(f"  16 threads missing one file at once, peak resident memory / file size: {fmt(peak)}")

def target(label, value, bound):
    state = "-" if value is None else ("met" if value <= bound else "NOT met")
    print(f"  {label}: {fmt(value)} (at most {bound}) {state}")

print("\ntargets:")
for n in (100, 10000, 100000):
    target(f"LoadStringW / two stat calls, {n:,} entries (paired)", paired_lookup(n), 1.3)
for n in (10000, 100000):
    target(f"SaveString / atomic floor, {n:,} entries (paired)", paired_write(n, True), 1.5)
    target(f"SaveString with no table / atomic floor, {n:,} entries (paired)",
           paired_write(n, False), 1.5)
target("crowded directory / empty directory", crowded, 1.2)
target("future stamp / ordinary file", future, 1.2)
target("crafted keys / random keys", crafted, 2)
target("1,000,000 entries / two stat calls", million, 3)
print("\nthe same ratios from the separate benchmarks:")
for n in (100, 10000, 100000, 1000000):
    print(f"  LoadStringW / two stat calls, {n:,} entries: "
          f"{fmt(ratio(t(f'BM_PelmorLoadString/{n}'), t(f'BM_TwoStatCalls/{n}')))}")
for n in (10000, 100000):
    floor = t(f"BM_AtomicReplaceFloor/{n}")
    print(f"  SaveString / atomic floor, {n:,} entries: "
          f"{fmt(ratio(t(f'BM_PelmorSaveString/{n}'), floor))}, with no table "
          f"{fmt(ratio(t(f'BM_PelmorSaveStringNoTable/{n}'), floor))}")
PY

# The same lookups as a Windows program under Wine, beside the native ones:
# what a host pays with the Windows build and its profile service. The files
# are stamped an hour back first, so neither side times a just-written file.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo
echo "native (Linux build), files stamped an hour back:"
build/bench/bench/pelmor_lookup_timing "$scratch"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake -S . -B build/bench-windows --toolchain cmake/windows-mingw.cmake -DCMAKE_BUILD_TYPE=Release \
    -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_EXAMPLES=OFF -DPELMOR_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build build/bench-windows -j16 --target pelmor_lookup_timing >/dev/null
  timing=$(find build/bench-windows -name pelmor_lookup_timing.exe | head -n 1)
  echo "Windows build under Wine, files stamped an hour back:"
  WINEDEBUG=-all WINEPREFIX="$scratch/wine" wine "$timing" "Z:$scratch" 2>/dev/null
  WINEPREFIX="$scratch/wine" wineserver -w
else
  echo "(no MinGW compilers or Wine: the Windows figures are left out)"
fi
