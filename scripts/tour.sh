#!/usr/bin/env bash
# Builds the library, the tool and the example host (no tests, so it needs
# only CMake and a C++17 compiler) in build/tour, and runs a short tour on
# the bundled example resources: a text in English and in German, a bitmap
# path joined to the skin folder, the example host (on a temporary copy,
# since it writes a text), and the translator's check of the German file
# against the English one.
set -euo pipefail
cd "$(dirname "$0")/.."
for needed in cmake c++; do
  command -v "$needed" >/dev/null || {
    echo "tour.sh: needs CMake 3.25 and a C++17 compiler; on Debian: sudo apt-get install cmake g++" >&2
    exit 1
  }
done
build=build/tour
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null

res=examples/resources
export PATH="$PWD/$build/tools/pelmor:$PATH"
show() {
  printf '\n$ %s\n' "$*"
  "$@"
}

printf '== A text, in English and in German (de.ini is UTF-16LE; output is UTF-8)\n'
show pelmor text GREETING --res "$res/en.ini"
show pelmor text GREETING --res "$res/de.ini"
show pelmor text MENU_OPEN --res "$res/de.ini"

printf '\n== A bitmap path, joined to the skin folder as the library joins it\n'
show pelmor bitmap LOGO --res "$res/en.ini" --base "$res/skin/"

printf '\n== The example host, on a copy of en.ini: reads, writes a text, reads it back\n'
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$res/en.ini" "$copy/en.ini"
show "$build/examples/pelmor_example_host" "$copy/en.ini" "$res/skin/"

printf '\n== The German translation checked against the English reference\n'
status=0
show pelmor check "$res/de.ini" --reference "$res/en.ini" --base "$res/skin/" || status=$?
# de.ini leaves out one text on purpose: that gap is the one error expected.
if [ "$status" -ne 1 ]; then
  printf 'unexpected: pelmor check exited %s, not 1 for the deliberate gap\n' "$status" >&2
  exit 1
fi
printf '\nThe check found the deliberate gap (exit 1, as expected). Tour done.\n'
