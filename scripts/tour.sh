#!/usr/bin/env bash
# Builds the library and runs a short tour on the bundled example resources.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
res=examples/resources
build/default/examples/pelmor_example_host "$res/en.ini" "$res/skin/"
