#!/usr/bin/env bash
# The Windows artifacts are reproducible: the files of this work tree, copied
# to another folder (another name, another depth) and built there with the
# same presets and the same SOURCE_DATE_EPOCH, give byte for byte the same
# pelmor.dll, pelmor.pdb and pelmor.lib for each machine, the same
# pelmor.exe and the same zips as the builds of this tree (which must be
# built first). Run from the top of the source tree, as the Windows stage
# does after its builds.
set -euo pipefail
: "${SOURCE_DATE_EPOCH:?set it as for the builds compared (the Windows stage does)}"
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/elsewhere/a-deeper-folder/pelmor-copy
mkdir -p "$copy"
# The tracked files as they are in the work tree, changes included.
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$copy"
# The copy has no git to tell its version; it is told this build's, as a
# release tarball tells its own.
cp build/windows-bundle/build-version.txt "$copy/.pelmor-version"

status=0
compare() { # compare PRESET FILE...: each FILE of the preset's build folder
  local preset=$1
  shift
  echo "building $preset in $copy"
  (cd "$copy" && cmake --preset "$preset" >"$scratch/$preset.log" 2>&1 &&
    cmake --build --preset "$preset" >>"$scratch/$preset.log" 2>&1) || {
    cat "$scratch/$preset.log"
    echo "FAIL: the copy's $preset build failed"
    status=1
    return
  }
  local file
  for file in "$@"; do
    if cmp "build/$preset/$file" "$copy/build/$preset/$file"; then
      echo "same: build/$preset/$file"
    else
      echo "FAIL: build/$preset/$file differs when built in another folder"
      status=1
    fi
  done
}

version=$(cat build/windows-bundle/build-version.txt)
compare windows-bundle pelmor.dll pelmor.pdb pelmor.lib windows-tool/bin/pelmor.exe \
  "pelmor-$version-win32.zip"
compare windows-bundle-x64 pelmor.dll pelmor.pdb pelmor.lib windows-tool/bin/pelmor.exe \
  "pelmor-$version-win64.zip"
compare windows-msvc-arm64 pelmor.dll pelmor.pdb pelmor.lib
exit $status
