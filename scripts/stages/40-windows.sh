# The Windows builds. The DLL for Visual C++ hosts (clang-cl and lld-link, no C
# runtime) is built and its export table, imports and version record checked;
# the MinGW build runs the behaviour suite and the host that drives that DLL
# through its decorated names, as Windows programs under Wine; the bundle
# pelmor-VERSION-win32.zip is made, unpacked and used.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "Windows: pelmor.dll for Visual C++ hosts, and the suite under Wine"

windows_tools_missing=()
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-windres wine wineserver \
  lld-link llvm-dlltool llvm-rc llvm-readobj llvm-nm; do
  have "$tool" || windows_tools_missing+=("$tool")
done
have clang-cl || [ -x /usr/lib/llvm-14/bin/clang-cl ] || windows_tools_missing+=(clang-cl)

if [ ${#windows_tools_missing[@]} -eq 0 ]; then
  cmake --workflow --preset windows-msvc
  # Wine in a prefix of its own, with one server kept alive for the whole
  # run (each test program would otherwise start and stop one), taken down
  # whatever the outcome.
  (
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-wine.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    wineserver -p
    echo "creating the Wine prefix $WINEPREFIX"
    wineboot --init </dev/null >/dev/null 2>&1
    # The programs of the sibling builds that two tests compare against,
    # given explicitly: a given program that is missing fails its test.
    export PELMOR_ABI_DLL=$PWD/$PELMOR_BUILD_MSVC/pelmor.dll
    export PELMOR_NATIVE_PROFILE_DUMP=$PWD/$PELMOR_BUILD_DEFAULT/tests/differential/pelmor_profile_dump
    cmake --workflow --preset windows-mingw
    # The bundle for Visual C++ teams, unpacked and used as they would.
    cmake --workflow --preset windows-bundle
  )
else
  skip "Windows builds and Wine tests (missing: ${windows_tools_missing[*]})"
fi
