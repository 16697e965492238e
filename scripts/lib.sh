# shellcheck shell=bash
# What every test stage may rely on, sourced by scripts/test.sh and by each
# stage in scripts/stages/. A stage runs from the top of the source tree with
# `set -euo pipefail`; it announces itself with `stage`, tests for a tool with
# `have`, and when this machine lacks what it needs it adds a line to
# `skipped` (printed at the end of scripts/test.sh) instead of failing. Any
# other failure ends the run. A stage may also run alone:
#   bash scripts/stages/20-package.sh
#
# The build folders are those of the presets in CMakePresets.json. A stage
# that needs a program of another build takes it from one of these folders
# and passes it to that build explicitly.

if [ -z "${PELMOR_LIB_SOURCED:-}" ]; then
  PELMOR_LIB_SOURCED=1
  set -euo pipefail
  cd "$(dirname "${BASH_SOURCE[0]}")/.."

  # Lines naming what this machine could not run.
  skipped=()

  PELMOR_BUILD_DEFAULT=build/default       # preset default: the native build
  PELMOR_BUILD_SANITIZE=build/sanitize     # preset sanitize
  PELMOR_BUILD_MSVC=build/windows-msvc     # preset windows-msvc: the x86 pelmor.dll
  PELMOR_BUILD_MSVC_X64=build/windows-msvc-x64     # preset windows-msvc-x64: the x64 pelmor.dll
  PELMOR_BUILD_MSVC_ARM64=build/windows-msvc-arm64 # preset windows-msvc-arm64: the ARM64 one
  PELMOR_BUILD_MINGW=build/windows-mingw   # preset windows-mingw: the 32-bit suite under Wine
  PELMOR_BUILD_MINGW_X64=build/windows-mingw-x64   # preset windows-mingw-x64: under wine64
  PELMOR_BUILD_BUNDLE=build/windows-bundle # preset windows-bundle: the win32 zip
  PELMOR_BUILD_BUNDLE_X64=build/windows-bundle-x64 # preset windows-bundle-x64: the win64 zip
  PELMOR_BUILD_FUZZ=build/fuzz             # preset fuzz
  PELMOR_BUILD_PACKAGE=build/package       # the package stage's installs and consumers
  # Read by the stages that source this file.
  export PELMOR_BUILD_DEFAULT PELMOR_BUILD_SANITIZE PELMOR_BUILD_MSVC PELMOR_BUILD_MSVC_X64 \
    PELMOR_BUILD_MSVC_ARM64 PELMOR_BUILD_MINGW PELMOR_BUILD_MINGW_X64 PELMOR_BUILD_BUNDLE \
    PELMOR_BUILD_BUNDLE_X64 PELMOR_BUILD_FUZZ PELMOR_BUILD_PACKAGE

  # Every build of the run uses all processors unless told otherwise.
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 4)}
  export CMAKE_BUILD_PARALLEL_LEVEL

  stage() { printf '\n==== %s\n' "$*"; }
  have() { command -v "$1" >/dev/null 2>&1; }
fi

# Names a part of a stage that this machine cannot run, now and at the end.
skip() {
  printf 'skipped: %s\n' "$*"
  skipped+=("$*")
}
