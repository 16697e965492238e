#!/usr/bin/env bash
# Plants one mistake in the code and shows which tests catch it: applies a
# sed expression to one tracked file, rebuilds the default preset, runs ctest
# (all of it, or the tests whose names match a regular expression), lists the
# tests that failed, and restores the file from git whatever happened.
#
#   scripts/mutate.sh FILE SED-EXPRESSION [CTEST-REGEX]
#   scripts/mutate.sh platform/posix/journal.cpp 's/ && sys::Fsync(fd.Get()) == 0;/;/' Durability
#
# A tool for people: a mistake no test catches calls for a test, not a score.
# The file must have no changes of its own, since git restores it.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 FILE SED-EXPRESSION [CTEST-REGEX]" >&2
    exit 2
fi
file=$1
expression=$2
filter=${3:-}
root=$(git rev-parse --show-toplevel)
cd "$root"

if ! git ls-files --error-unmatch -- "$file" >/dev/null 2>&1; then
    echo "$file is not a tracked file" >&2
    exit 2
fi
if ! git diff --quiet -- "$file" || ! git diff --cached --quiet -- "$file"; then
    echo "$file has changes of its own; commit or stash them first" >&2
    exit 2
fi

restore() { git checkout --quiet -- "$file"; }
trap restore EXIT

sed -i -e "$expression" "$file"
if git diff --quiet -- "$file"; then
    echo "the expression changed nothing in $file" >&2
    exit 2
fi
echo "planted:"
git diff --unified=0 -- "$file" | tail -n +5

build=build/default
if [[ ! -d $build ]]; then
    cmake --preset default >/dev/null
fi
if ! cmake --build "$build" -j "$(nproc)" >"$build/mutate-build.log" 2>&1; then
    echo "the mistake does not build (see $build/mutate-build.log): the compiler caught it"
    exit 0
fi

args=(--test-dir "$build" -j "$(nproc)" --output-on-failure)
if [[ -n $filter ]]; then
    args+=(-R "$filter")
fi
if ctest "${args[@]}" >"$build/mutate-ctest.log" 2>&1; then
    echo "no test caught it (see $build/mutate-ctest.log)"
    exit 1
fi
echo "caught by:"
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Failed).*$/  \1/p' "$build/mutate-ctest.log"
