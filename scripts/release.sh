#!/usr/bin/env bash
# Makes the source tarball of the commit HEAD: git's archive of the tree under
# one top folder, every entry dated at the commit's time, in git's sorted tree
# order, with fixed modes, and gzip without a name or a time, so that one
# commit always gives the same bytes.
#
# The release pelmor-VERSION.tar.gz (VERSION from CMakeLists.txt) is made
# only where nothing stands under [Unreleased] in CHANGELOG.md, the
# CHANGELOG's latest release is VERSION, and HEAD is tagged vVERSION: a
# tarball of any other commit would carry the release's number without being
# it. --snapshot makes the tarball of any commit, named and reporting
# VERSION+gCOMMIT, as a build of that commit does.
# Usage: scripts/release.sh [--snapshot] [--allow-dirty] [OUTPUT_DIR]   (default: build/release)
# A tree with changes or untracked files is refused, since the tarball would
# not hold them; --allow-dirty makes the tarball of HEAD all the same.
set -euo pipefail
cd "$(dirname "$0")/.."

allow_dirty=0 snapshot=0
while [ $# -gt 0 ]; do
  case $1 in
    --allow-dirty) allow_dirty=1 ;;
    --snapshot) snapshot=1 ;;
    -h | --help)
      sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
      exit 0
      ;;
    -*)
      echo "release.sh: unknown option '$1' (see --help)" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
[ $# -le 1 ] || {
  echo "release.sh: one output folder at most (see --help)" >&2
  exit 2
}
out=${1:-build/release}

version=$(sed -n 's/^project(pelmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || {
  echo "release.sh: no version in CMakeLists.txt's project()" >&2
  exit 1
}
if [ "$allow_dirty" = 0 ] && [ -n "$(git status --porcelain)" ]; then
  echo "release.sh: the tree has changes or untracked files, which the tarball of HEAD would leave out:" >&2
  git status --short >&2
  exit 1
fi

if [ "$snapshot" = 1 ]; then
  build_version=$version+g$(git rev-parse --short=10 HEAD)
else
  # The lines between [Unreleased] and the next release's heading.
  unreleased=$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/{/^## /d;/^[[:space:]]*$/d;p}' CHANGELOG.md)
  if [ -n "$unreleased" ]; then
    echo "release.sh: CHANGELOG.md has entries under [Unreleased]; move them under [$version] with" \
      "the date of the release, or make a snapshot (--snapshot)" >&2
    exit 1
  fi
  latest=$(sed -n 's/^## \[\([0-9][0-9.]*\)\] - [0-9-]*$/\1/p' CHANGELOG.md | head -n 1)
  if [ "$latest" != "$version" ]; then
    echo "release.sh: CHANGELOG.md's latest release is '$latest', not $version" >&2
    exit 1
  fi
  if ! git describe --tags --exact-match --match "v$version" HEAD >/dev/null 2>&1; then
    echo "release.sh: HEAD is not tagged v$version: tag the release (git tag -a v$version)," \
      "or make a snapshot (--snapshot)" >&2
    exit 1
  fi
  build_version=$version
fi

name=pelmor-$build_version
mkdir -p "$out"
# tar.umask fixed, so the modes do not follow the local git configuration.
# .pelmor-version tells a build of the unpacked folder, which has no git,
# what it is (cmake/version.cmake).
git -c tar.umask=0022 archive --format=tar --prefix="$name/" \
  --add-virtual-file="$name/.pelmor-version:$build_version
" HEAD | gzip -n -9 >"$out/$name.tar.gz.tmp"
mv "$out/$name.tar.gz.tmp" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
