#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints the figures docs/speed-and-memory.md quotes:
# ratios of medians taken in this one run, and whether each target is met.
# Fifteen repetitions: a flush takes as long as the disk's load at that moment
# and a stat as long as the machine's, which vary over seconds on a shared
# machine, so fewer medians do not hold from one run to the next. Extra
# arguments go to the benchmark program
# (for example --benchmark_repetitions=3 --benchmark_filter=LoadString).
set -euo pipefail
cd "$(dirname "$0")/.."
# Whether 32-bit Windows programs run here: the probe the tests ask too
# (PELMOR_WINDOWS_32=on or off decides instead). A wrong value stops the run
# now, not after the long Linux part.
probe_32=0
why_32=$(bash cmake/windows-32-probe.sh) || probe_32=$?
if [ "$probe_32" -eq 2 ]; then
  echo "$why_32" >&2
  exit 2
fi
jobs=$(nproc)
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$jobs" >/dev/null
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

def in_place_write(n):
    return counter(f"BM_PairedSaveStringInPlaceOverFloor/{n}/manual_time", "ratio")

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

def settled(n, saved, key="settled_per_file_byte"):
    return counter(f"BM_SettledMemoryAfterChanges/{n}/{1 if saved else 0}/iterations:1/real_time", key)

def alternating(first, second):
    return counter(f"BM_PairedAlternatingFilesOverTwoStats/{first}/{second}/manual_time", "ratio")

print("\ncliffs:")
print(f"  1,000,000 entries, LoadStringW / two stat calls: {fmt(million)}")
print(f"  modification time a day ahead / ordinary file (100,000 entries): {fmt(future)}")
print(f"  SaveString beside 20,000 unrelated files / in a directory of its own: {fmt(crowded)}")
print(f"  first lookup, crafted keys / random keys of the same size: {fmt(crafted)}"
      f" ({fmt(sharing)} keys share one FNV-1a hash)")
print(f"  16 threads missing one file at once, peak resident memory / file size: {fmt(peak)}")
print(f"  lookups taking turns between two files of 550,000 entries / two stat calls: "
      f"{fmt(alternating(550000, 550000))}")
print(f"  lookups taking turns between 1,000,000 and 100 entries / two stat calls: "
      f"{fmt(alternating(1000000, 100))}")
for n in (100000, 500000):
    for saved, how in ((True, "SaveStrings"), (False, "changes by another program")):
        print(f"  {n:,} entries, 40 {how} each followed by a lookup, resident memory / file size: "
              f"settled {fmt(settled(n, saved))}, peak {fmt(settled(n, saved, 'peak_per_file_byte'))}")

def target(label, value, bound):
    state = "-" if value is None else ("met" if value <= bound else "NOT met")
    print(f"  {label}: {fmt(value)} (at most {bound}) {state}")

def target_at_least(label, value, bound):
    state = "-" if value is None else ("met" if value >= bound else "NOT met")
    print(f"  {label}: {fmt(value)} (at least {bound}) {state}")

def scaling(threads, key="ratio"):
    return counter(f"BM_PairedThreadScalingOverTwoStats/{threads}/100000/manual_time", key)

def after_write(key):
    return counter("BM_PairedLookupsAfterWriteOverSteady/100000/iterations:300/manual_time", key)

def by_watch(n, watched):
    return counter(f"BM_PairedLoadStringOverTwoStatsByWatch/{n}/{1 if watched else 0}/manual_time",
                   "ratio")

print("\nLoadStringW / two stat calls, the file kept with its inotify watch, and with watches off"
      " (a stat at every lookup, as on network and FUSE file systems), in one run:")
for n in (100, 100000):
    print(f"  {n:>7,} entries: watched {fmt(by_watch(n, True))}, stat {fmt(by_watch(n, False))}")

print("\nthreads (100,000 entries), per-thread throughput at N threads / at one thread:")
for n in (2, 4, 8, 16):
    print(f"  {n:>2} threads: LoadStringW {fmt(scaling(n, 'pelmor_scaling'))}, "
          f"two stat calls {fmt(scaling(n, 'stat_scaling'))}")
print("\nright after this process's SaveString (100,000 entries), / a steady lookup:")
print(f"  first lookup {fmt(after_write('first_ratio'))}, the next 63 each "
      f"{fmt(after_write('next_ratio'))}, two stat calls instead of the first lookup "
      f"{fmt(after_write('first_two_stats_ratio'))}, the first lookup of a file not written "
      f"{fmt(after_write('first_unwritten_ratio'))}")

print("\ntargets:")
for n in (100, 10000, 100000):
    target(f"LoadStringW / two stat calls, {n:,} entries (paired)", paired_lookup(n), 1.3)
for n in (10000, 100000):
    target(f"SaveString / atomic floor, {n:,} entries (paired)", paired_write(n, True), 1.5)
    target(f"SaveString with no table / atomic floor, {n:,} entries (paired)",
           paired_write(n, False), 1.5)
for n, size in ((550000, "36 MB"), (1100000, "71 MB")):
    target(f"SaveString / atomic floor, {n:,} entries ({size}, paired)", paired_write(n, True), 1.4)
    target(f"SaveString with no table / atomic floor, {n:,} entries ({size}, paired)",
           paired_write(n, False), 1.4)
for n, size in ((100000, "6.5 MB"), (550000, "36 MB")):
    target(f"SaveString in place / atomic floor, {n:,} entries ({size}, paired)",
           in_place_write(n), 2.5)
for n in (100000, 500000):
    target(f"resident memory after 40 SaveStrings / file size, {n:,} entries",
           settled(n, True), 2)
    target(f"resident memory after 40 changes by another program / file size, {n:,} entries",
           settled(n, False), 2)
for n in (2, 4, 8, 16):
    target_at_least(f"LoadStringW scaling / two stat calls' scaling, {n} threads (paired)",
                    scaling(n), 0.8)
for n in (100, 100000):
    target(f"LoadStringW / two stat calls with the watch, {n:,} entries (paired)",
           by_watch(n, True), 0.5)
target("first lookup after a SaveString / steady lookup (100,000 entries)",
       after_write("first_ratio"), 3)
print("  (the first lookup of a file not written, right after the same write: "
      f"{fmt(after_write('first_unwritten_ratio'))} of a steady lookup)")
target("next lookups after a SaveString / steady lookup (100,000 entries)",
       after_write("next_ratio"), 3)
target("crowded directory / empty directory", crowded, 1.2)
target("future stamp / ordinary file", future, 1.2)
target("crafted keys / random keys", crafted, 2)
target("1,000,000 entries / two stat calls", million, 3)
target("two large files taking turns / two stat calls (550,000 each)", alternating(550000, 550000), 3)
target("two files taking turns / two stat calls (1,000,000 and 100)", alternating(1000000, 100), 3)
def cold(n, key="ratio"):
    return counter(f"BM_PairedColdFirstLookupOverRead/{n}/manual_time", key)

print("\ncold first lookup (the file in the page cache, not in the library's cache) / one read "
      "of the whole file into a buffer:")
for n, size in ((100000, "6.5 MB"), (1100000, "71 MB")):
    print(f"  {n:,} entries ({size}): / read into a buffer used again {fmt(cold(n))} "
          f"({fmt(cold(n, 'read_ms'))} ms), / read into a fresh buffer "
          f"{fmt(cold(n, 'ratio_fresh_buffer'))} ({fmt(cold(n, 'fresh_read_ms'))} ms)")
target("cold first lookup / read of the whole file, 1,100,000 entries (71 MB)", cold(1100000), 15)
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

# pelmor text of one key beside grep -m1, whole processes taking turns.
echo
python3 scripts/text_bench.py build/bench/tools/pelmor/pelmor

# The Windows side, under Wine: the same lookups as a Windows program beside
# the native ones, the overhead of pelmor.dll (the DLL for Visual C++ hosts)
# over the profile service it forwards to, and a host's start-up against the
# Linux build's. The x64 figures come from wine64 alone, so they need no
# 32-bit support of the kernel; the 32-bit ones come where 32-bit programs
# start (PELMOR_WINDOWS_32=off leaves them out, =on requires them). The files
# are stamped an hour back first, so no side times a just-written file.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all
wine_started=no
cleanup() {
  if [ "$wine_started" = yes ]; then
    wineserver -k || true
    wineserver -w || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo
echo "native (Linux build), files stamped an hour back:"
build/bench/bench/pelmor_lookup_timing "$scratch"

wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || true)
wine32=/usr/lib/wine/wine
[ -x "$wine32" ] || wine32=$(command -v wine || true)

# Runs a command, and shows its output only when it fails: the reason stays.
quiet() {
  local output
  if ! output=$("$@" 2>&1); then
    printf '%s\n' "$output" >&2
    echo "failed: $*" >&2
    return 1
  fi
}

# The Visual C++ DLL of a preset, and a MinGW-w64 build of the Windows
# benchmark programs; prints the folder of the programs.
build_windows() { # PRESET TOOLCHAIN FOLDER
  quiet cmake --preset "$1"
  quiet cmake --build --preset "$1" -j"$jobs"
  quiet cmake -S . -B "$3" --toolchain "$2" -DCMAKE_BUILD_TYPE=Release \
    -DPELMOR_WARNINGS_AS_ERRORS=ON -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_EXAMPLES=OFF \
    -DPELMOR_BUILD_TOOLS=OFF -DPELMOR_BUILD_BENCHMARKS=ON
  quiet cmake --build "$3" -j"$jobs" --target pelmor_lookup_timing pelmor_dll_overhead \
    pelmor_startup_timing
}

# Start-up of a host with 2,000 texts, native and as the x64 DLL's host,
# process by process, alternating which goes first.
startup_pairs() { # PROGRAMS_FOLDER
  local native=build/bench/bench/pelmor_startup_timing i
  "$native" make "$scratch"
  for i in 1 2 3 4 5 6 7 8 9 10 11; do
    if [ $((i % 2)) -eq 1 ]; then
      "$native" run "$scratch/startup.ini" | sed 's/^/native /'
    fi
    WINELOADER="$wine64" "$wine64" "$1/pelmor_startup_timing.exe" run "Z:$scratch/startup.ini" \
      "Z:$PWD/build/windows-msvc-x64/pelmor.dll" | tr -d '\r' | sed 's/^/dll /'
    if [ $((i % 2)) -eq 0 ]; then
      "$native" run "$scratch/startup.ini" | sed 's/^/native /'
    fi
  done >"$scratch/startup.txt"
  python3 - "$scratch/startup.txt" <<'PY'
import statistics, sys
runs = {"native startup_us": [], "dll startup_us": [], "dll dll_load_us": []}
for line in open(sys.argv[1]):
    side, name, value = line.split()
    runs[f"{side} {name}"].append(float(value))
native, dll, load = (runs[k] for k in ("native startup_us", "dll startup_us", "dll dll_load_us"))
ratios = [d / n for n, d in zip(native, dll)]
print(f"host start-up, 2,000 texts looked up and released, medians of {len(ratios)} "
      "processes each (alternating):")
print(f"  Linux build: {statistics.median(native) / 1000:,.2f} ms")
print(f"  x64 pelmor.dll under wine64: {statistics.median(dll) / 1000:,.2f} ms "
      f"(loading the DLL, apart: {statistics.median(load) / 1000:,.2f} ms)")
print(f"  x64 DLL / Linux build: {statistics.median(ratios):,.1f} (median of the pairs' ratios)")
PY
}

have_x64=no
if [ -n "$wine64" ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  have_x64=yes
  echo
  echo "Wine: $("$wine64" --version), 64-bit loader $wine64"
  quiet env WINELOADER="$wine64" "$wine64" wineboot --init
  wine_started=yes
else
  echo
  echo "(no x86_64 MinGW-w64 compiler or wine64: the x64 figures are left out)"
fi
if [ "$probe_32" -eq 0 ] && [ -n "$wine32" ]; then
  run_32=yes
  echo "$why_32"
  wine_started=yes
else
  run_32=no
  [ -n "$wine32" ] || why_32="no 32-bit Wine loader"
  echo "32-bit figures left out: $why_32"
fi
if [ "$have_x64" = no ] && [ "$run_32" = no ]; then
  exit 0
fi
wineserver -p # one server for every program below

if [ "$have_x64" = yes ]; then
  x64=build/bench-windows-x64
  build_windows windows-msvc-x64 cmake/windows-mingw-x64.cmake "$x64"
  echo
  echo "x64 Windows build (MinGW-w64) under wine64, files stamped an hour back:"
  WINELOADER="$wine64" "$wine64" "$x64/bin/pelmor_lookup_timing.exe" "Z:$scratch" | tr -d '\r'
  echo
  echo "x64 pelmor.dll (Visual C++ ABI) over its two GetPrivateProfileStringW calls, under wine64:"
  WINELOADER="$wine64" "$wine64" "$x64/bin/pelmor_dll_overhead.exe" \
    "Z:$PWD/build/windows-msvc-x64/pelmor.dll" "Z:$scratch" | tr -d '\r'
  echo "  (target: LoadStringW / 2 calls at most 1.1)"
  echo
  startup_pairs "$x64/bin"
fi

if [ "$run_32" = yes ]; then
  x86=build/bench-windows
  build_windows windows-msvc cmake/windows-mingw.cmake "$x86"
  echo
  echo "32-bit Windows build (MinGW-w64) under Wine, files stamped an hour back:"
  "$wine32" "$x86/bin/pelmor_lookup_timing.exe" "Z:$scratch" | tr -d '\r'
  echo
  echo "32-bit pelmor.dll (Visual C++ ABI) over its two GetPrivateProfileStringW calls, under Wine:"
  "$wine32" "$x86/bin/pelmor_dll_overhead.exe" "Z:$PWD/build/windows-msvc/pelmor.dll" \
    "Z:$scratch" | tr -d '\r'
fi
