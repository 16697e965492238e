# The Windows builds. The DLLs for Visual C++ hosts (clang-cl and lld-link, no
# C runtime) for x86, x64 and ARM64 are built and their export tables,
# imports and version records checked; the MinGW builds run the behaviour
# suite, the tool's cases and the host that drives the DLL of their machine
# through its decorated names, as Windows programs under Wine; the bundles
# pelmor-VERSION-win32.zip and -win64.zip are made, unpacked and used; and
# the DLLs, the tools and the zips are built a second time in another folder
# and compared byte for byte.
#
# 64-bit programs run under wine64 on every x86-64 machine; 32-bit ones only
# where the kernel runs 32-bit programs at all. cmake/windows-32-probe.sh
# decides (PELMOR_WINDOWS_32=on or off decides instead); where they do not
# run, the 32-bit DLL, tool and zip are still built and checked statically,
# and the parts that would run them are named as skipped.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "Windows: pelmor.dll for Visual C++ hosts (x86, x64, ARM64), and the suites under Wine"

wine64_loader=${PELMOR_WINE64_LOADER:-/usr/lib/wine/wine64}
windows_tools_missing=()
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-windres x86_64-w64-mingw32-g++-posix \
  x86_64-w64-mingw32-windres wineserver lld-link llvm-dlltool llvm-rc llvm-readobj llvm-nm; do
  have "$tool" || windows_tools_missing+=("$tool")
done
have clang-cl || [ -x /usr/lib/llvm-14/bin/clang-cl ] || windows_tools_missing+=(clang-cl)
[ -x "$wine64_loader" ] || windows_tools_missing+=("$wine64_loader (wine64)")

if [ ${#windows_tools_missing[@]} -eq 0 ]; then
  # Every test below asks the same probe, through this variable.
  if windows_32_reason=$(bash cmake/windows-32-probe.sh); then
    PELMOR_WINDOWS_32=on
  else
    PELMOR_WINDOWS_32=off
  fi
  export PELMOR_WINDOWS_32
  echo "$windows_32_reason"
  if [ "$PELMOR_WINDOWS_32" = off ]; then
    skip "32-bit Windows suite under Wine (windows-mingw: behaviour suite, tool cases, the x86 DLL driven by its decorated names): $windows_32_reason"
    skip "running the win32 bundle's host and pelmor.exe under Wine (the zip is still made, unpacked and checked statically): $windows_32_reason"
  fi
  # The zips are dated by the commit, in both builds that are compared.
  SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
  export SOURCE_DATE_EPOCH

  cmake --workflow --preset windows-msvc
  cmake --workflow --preset windows-msvc-x64
  cmake --workflow --preset windows-msvc-arm64
  # Wine in a prefix of its own, made by the 64-bit loader (which serves
  # 32-bit programs as well where they run), with one server kept alive for
  # the whole run (each test program would otherwise start and stop one),
  # taken down whatever the outcome.
  (
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-wine.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k || true; wineserver -w || true; rm -rf "$WINEPREFIX"' EXIT
    wineserver -p
    echo "creating the Wine prefix $WINEPREFIX"
    # Its messages only matter when it fails.
    if ! "$wine64_loader" wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log"
      echo "wineboot --init failed: Wine cannot make a prefix on this machine"
      exit 1
    fi
    rm -f "$WINEPREFIX.log"
    # The programs of the sibling builds that two tests compare against,
    # given explicitly: a given program that is missing fails its test.
    export PELMOR_NATIVE_PROFILE_DUMP=$PWD/$PELMOR_BUILD_DEFAULT/tests/differential/pelmor_profile_dump
    if [ "$PELMOR_WINDOWS_32" = on ]; then
      PELMOR_ABI_DLL=$PWD/$PELMOR_BUILD_MSVC/pelmor.dll cmake --workflow --preset windows-mingw
    fi
    PELMOR_ABI_DLL=$PWD/$PELMOR_BUILD_MSVC_X64/pelmor.dll cmake --workflow --preset windows-mingw-x64
    # The bundles for Visual C++ teams, unpacked and used as they would.
    cmake --workflow --preset windows-bundle
    cmake --workflow --preset windows-bundle-x64
  )
  bash tests/windows/reproducible.sh
else
  skip "Windows builds and Wine tests (missing: ${windows_tools_missing[*]})"
fi
