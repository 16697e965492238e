# The libFuzzer targets, each for a bounded time on top of its committed seed
# corpus (fuzz/corpus/NAME for NAME_fuzzer). Inputs the run finds go to a
# scratch directory, so the committed corpus stays as reviewed. Any crash,
# sanitizer report or leak fails the stage; the input is left in build/fuzz.
# The tool's targets (check, merge, marks) run a fixed number of inputs
# from a fixed seed (PELMOR_TOOL_FUZZ_RUNS, or each target's own count,
# about 20 s here), so that a CI run does much the same work on every
# machine; PELMOR_TOOL_FUZZ_SECONDS caps the time on a slow one. They take
# inputs of up to 64 KiB, and an input that takes longer than 5 s or more
# than 1 GiB fails as a crash does: a scan that reads a text over and over
# shows there as a slow unit. Fuzzing for new inputs is done by hand
# (DEVELOPERS.md), without the seed.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "libFuzzer targets"
fuzz_seconds=${PELMOR_FUZZ_SECONDS:-60}
tool_fuzz_seconds=${PELMOR_TOOL_FUZZ_SECONDS:-120}
fuzz_source=$PWD
fuzz_probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
  >"$fuzz_probe/probe.cpp"
if have clang++ && clang++ -fsanitize=fuzzer,address,undefined "$fuzz_probe/probe.cpp" \
     -o "$fuzz_probe/probe" 2>/dev/null; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  for fuzzer in "$PELMOR_BUILD_FUZZ"/fuzz/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer" _fuzzer)
    scratch="$PELMOR_BUILD_FUZZ/corpus-$name"
    mkdir -p "$scratch"
    case $name in
      check | merge | marks)
        case $name in
          check) runs=8000 ;;
          merge) runs=5000 ;;
          marks) runs=300000 ;;
        esac
        # The tool's output would drown the fuzzer's: -close_fd_mask drops it.
        limits=(-seed=1 -runs="${PELMOR_TOOL_FUZZ_RUNS:-$runs}" -max_total_time="$tool_fuzz_seconds"
          -timeout=5 -rss_limit_mb=1024 -max_len=65536 -close_fd_mask=3) ;;
      *) limits=(-max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048) ;;
    esac
    printf -- '-- %s: %s\n' "$name" "${limits[*]}"
    (cd "$PELMOR_BUILD_FUZZ" && "$fuzz_source/$fuzzer" "${limits[@]}" -print_final_stats=1 \
      "corpus-$name" "$fuzz_source/fuzz/corpus/$name" 2>"fuzz-$name.log") ||
      { tail -n 60 "$PELMOR_BUILD_FUZZ/fuzz-$name.log"; exit 1; }
    grep -E '^stat::number_of_executed_units' "$PELMOR_BUILD_FUZZ/fuzz-$name.log" || true
  done
else
  skip "libFuzzer targets (clang++ with -fsanitize=fuzzer not available)"
fi
rm -rf "$fuzz_probe"
