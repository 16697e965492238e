#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints the figures the README quotes as
# ratios. Extra arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 >/dev/null
out=build/bench/results.json
build/bench/bench/pelmor_bench --benchmark_out="$out" --benchmark_out_format=json "$@"
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def run(name):  # the median where the run was repeated
    return runs.get(name + "_median", runs.get(name))
def t(name):  # real time in ns
    b = run(name)
    if b is None:
        return None
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale
print("\nentries   LoadStringW/2 stat   inih per lookup/LoadStringW   SimpleIni/LoadStringW   "
      "SaveString/write+fsync   cache heap/file size")
for n in (100, 10000, 100000):
    load, stat = t(f"BM_PelmorLoadString/{n}"), t(f"BM_TwoStatCalls/{n}")
    inih, simple = t(f"BM_InihParsePerLookup/{n}"), t(f"BM_SimpleIniLoadedOnce/{n}")
    save, flush = t(f"BM_PelmorSaveString/{n}"), t(f"BM_WriteAndFlushSameSize/{n}")
    mem = (run(f"BM_CacheMemoryPerFileSize/{n}/iterations:1") or {}).get("heap_per_file_byte")
    f = lambda a, b: f"{a / b:.2f}" if a and b else "-"
    print(f"{n:>7}   {f(load, stat):>18}   {f(inih, load):>27}   {f(simple, load):>21}   "
          f"{f(save, flush):>22}   {mem if mem is None else round(mem, 2)!s:>20}")
PY

# The same lookups as a Windows program under Wine, beside the native ones:
# what a host pays with the Windows build and its profile service.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo
echo "native (Linux build):"
build/bench/bench/pelmor_lookup_timing "$scratch"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake -S . -B build/bench-windows --toolchain cmake/windows-mingw.cmake -DCMAKE_BUILD_TYPE=Release \
    -DPELMOR_BUILD_TESTS=OFF -DPELMOR_BUILD_EXAMPLES=OFF -DPELMOR_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build build/bench-windows -j4 --target pelmor_lookup_timing >/dev/null
  timing=$(find build/bench-windows -name pelmor_lookup_timing.exe | head -n 1)
  echo "Windows build under Wine:"
  WINEDEBUG=-all WINEPREFIX="$scratch/wine" wine "$timing" "Z:$scratch" 2>/dev/null
  WINEPREFIX="$scratch/wine" wineserver -w
else
  echo "(no MinGW compilers or Wine: the Windows figures are left out)"
fi
