#!/usr/bin/env bash
# Makes the source release pelmor-VERSION.tar.gz of the commit HEAD: git's
# archive of the tree under the top folder pelmor-VERSION/, every entry dated
# at the commit's time, in git's sorted tree order, with fixed modes, and
# gzip without a name or a time, so that one commit always gives the same
# bytes. The version is the project's, from CMakeLists.txt.
# Usage: scripts/release.sh [--allow-dirty] [OUTPUT_DIR]   (default: build/release)
# A tree with changes or untracked files is refused, since the tarball would
# not hold them; --allow-dirty makes the tarball of HEAD all the same.
set -euo pipefail
cd "$(dirname "$0")/.."

allow_dirty=0
if [ "${1:-}" = --allow-dirty ]; then
  allow_dirty=1
  shift
fi
case ${1:-} in
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
  -*)
    echo "release.sh: unknown option '$1' (see --help)" >&2
    exit 2
    ;;
esac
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

name=pelmor-$version
mkdir -p "$out"
# tar.umask fixed, so the modes do not follow the local git configuration.
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | gzip -n -9 >"$out/$name.tar.gz.tmp"
mv "$out/$name.tar.gz.tmp" "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
