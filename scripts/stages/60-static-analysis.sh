# Static analysis: clang-tidy with the project's .clang-tidy over every folder
# of C++ (the library, the profile engine, both platform layers, the tool,
# the tests, the fuzz targets, the benchmarks and the example host), and
# cppcheck over the library, the platform layers and the tool.
#
# clang-tidy reads each file's flags from the compile commands of a build
# that compiles it. The default build has most files; the fuzz and bench
# builds and three Windows builds are configured here for their compile
# commands alone (nothing is built): the Visual C++ build for platform/win32
# and the library without a C runtime, the MinGW builds for the Windows-only
# files of the tool, the tests and the platform layer.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "clang-tidy and cppcheck"

PELMOR_BUILD_TIDY_MSVC=build/tidy-windows-msvc
PELMOR_BUILD_TIDY_MINGW=build/tidy-windows-mingw
PELMOR_BUILD_TIDY_MINGW_X64=build/tidy-windows-mingw-x64

# The sources of folders "$2"... that the build in "$1" compiles, one a line.
compiled_in() {
  local build=$1
  shift
  local folders
  folders=$(IFS='|'; echo "$*")
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    sed "s#^$PWD/##" | grep -E "^($folders)/" | sort -u
}

# clang-tidy on the files read from stdin with the build in "$1", several at
# once; any finding fails the stage.
tidy() {
  local build=$1
  shift
  xargs -r -P "$(nproc)" -n 2 clang-tidy --quiet -p "$build" "$@"
}

# Writes a build's compile commands without building; false when the
# configuration fails (a compiler or library missing).
configure() {
  cmake "$@" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null 2>&1
}

if have clang-tidy && have cppcheck; then
  # The default build wrote compile_commands.json; another platform's glue
  # is left to the build that compiles it.
  compiled_in "$PELMOR_BUILD_DEFAULT" src platform tools tests examples | tidy "$PELMOR_BUILD_DEFAULT"

  if [ -f "$PELMOR_BUILD_FUZZ/compile_commands.json" ] || configure --preset fuzz; then
    compiled_in "$PELMOR_BUILD_FUZZ" fuzz | tidy "$PELMOR_BUILD_FUZZ"
  else
    skip "clang-tidy of fuzz/ (the fuzz build does not configure)"
  fi
  if configure --preset bench; then
    compiled_in build/bench bench | tidy build/bench
  else
    skip "clang-tidy of bench/ (the bench build does not configure: Google Benchmark?)"
  fi

  if configure --preset windows-msvc -B "$PELMOR_BUILD_TIDY_MSVC"; then
    # clang-cl command lines; the build uses no system header at all. In
    # this configuration clang-tidy 14 takes platform.h's second standard
    # include for a duplicate of its first, so that check is left out here.
    compiled_in "$PELMOR_BUILD_TIDY_MSVC" platform/win32 |
      tidy "$PELMOR_BUILD_TIDY_MSVC" --checks=-readability-duplicate-include
  else
    skip "clang-tidy of platform/win32 (clang-cl missing)"
  fi
  # GCC's command lines: clang takes the target and GCC's header folders but
  # for its compiler's own (intrinsics clang spells otherwise: its own stand
  # in), and leaves out the one GCC-only option. What the other builds do not
  # compile: the Windows parts alone, and of the 64-bit build the parts that
  # differ by pointer size.
  tidy_mingw() { # tidy_mingw TRIPLE PRESET BUILD FILE_PATTERN
    local triple=$1 preset=$2 build=$3 pattern=$4 folder
    if ! have "$triple-g++-posix" || ! configure --preset "$preset" -B "$build"; then
      skip "clang-tidy of the $triple-only files (MinGW-w64 for $triple missing)"
      return
    fi
    sed -i 's/ -fno-keep-inline-dllexport//g' "$build/compile_commands.json"
    local mingw_args=(--extra-arg=--target="$triple" --extra-arg=-nostdinc++)
    while read -r folder; do
      mingw_args+=("--extra-arg=-isystem$folder")
    done < <("$triple-g++-posix" -E -x c++ -v - </dev/null 2>&1 |
      sed -n '/^#include <...> search starts here:/,/^End of search list./p' | sed -n 's/^ //p' |
      grep -Ev '/lib/gcc/[^/]+/[^/]+/include(-fixed)?$')
    compiled_in "$build" platform/win32 tools tests | grep -E "$pattern" |
      tidy "$build" "${mingw_args[@]}"
  }
  tidy_mingw i686-w64-mingw32 windows-mingw "$PELMOR_BUILD_TIDY_MINGW" \
    '^(platform/win32/(testing|entry_service)|tools/pelmor/system_win32|tests/windows/)'
  tidy_mingw x86_64-w64-mingw32 windows-mingw-x64 "$PELMOR_BUILD_TIDY_MINGW_X64" '^tests/windows/'

  mapfile -t analysis_files < <(compiled_in "$PELMOR_BUILD_DEFAULT" src platform tools)
  cppcheck --error-exitcode=1 --quiet --inline-suppr --std=c++17 --language=c++ \
    --enable=warning,performance,portability \
    -I "$PELMOR_BUILD_DEFAULT/include" -I src -I platform -I platform/posix \
    "${analysis_files[@]}"
else
  skipped+=("clang-tidy and cppcheck (not installed)")
fi
