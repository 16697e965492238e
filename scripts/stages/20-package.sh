# Sourced by scripts/test.sh. Installs a release build into a temporary
# prefix, checks what was installed, and builds the consumer project against
# it: through find_package(pelmor CONFIG), and through pkg-config.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "package: install, then consumers through find_package and pkg-config"
(
  set -euo pipefail
  work=build/package
  rm -rf "$work"
  prefix=$PWD/$work/prefix
  cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPELMOR_BUILD_TESTS=OFF \
    -DPELMOR_BUILD_EXAMPLES=OFF -DPELMOR_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$work/build" -j4 >/dev/null
  cmake --install "$work/build" --prefix "$prefix" >/dev/null

  pc=$(find "$prefix" -name pelmor.pc)
  libdir=$(dirname "$(dirname "$pc")")
  for f in include/pelmor.h bin/pelmor; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
  for f in libpelmor.so libpelmor.so.4 libpelmor.so.4.0.9.731 \
      cmake/pelmor/pelmorConfig.cmake cmake/pelmor/pelmorConfigVersion.cmake \
      cmake/pelmor/pelmorTargets.cmake; do
    [ -e "$libdir/$f" ] || { echo "not installed: $libdir/$f"; exit 1; }
  done
  [ "$("$prefix/bin/pelmor" --version)" = 4.0.9.731 ] || { echo "installed tool: wrong version"; exit 1; }

  expect="Pelmor example"
  cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  got=$("$work/consumer/pelmor_consumer" examples/resources/en.ini TITLE)
  [ "$got" = "$expect" ] || { echo "find_package consumer printed '$got'"; exit 1; }
  echo "find_package(pelmor 4.0 CONFIG): consumer built and read '$got'"

  # The version file refuses another major version.
  if cmake -S tests/consumer -B "$work/consumer5" -DCMAKE_PREFIX_PATH="$prefix" \
      -DPELMOR_VERSION_WANTED=5.0 >/dev/null 2>&1; then
    echo "find_package(pelmor 5.0) accepted version 4.0.9.731"; exit 1
  fi
  echo "find_package(pelmor 5.0): refused, as it should be"
)
if have pkg-config; then
  (
    set -euo pipefail
    work=build/package
    prefix=$PWD/$work/prefix
    libdir=$(dirname "$(dirname "$(find "$prefix" -name pelmor.pc)")")
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    [ "$(pkg-config --modversion pelmor)" = 4.0.9.731 ] || { echo "pelmor.pc: wrong version"; exit 1; }
    # shellcheck disable=SC2046
    c++ -std=c++11 -Wall -Werror tests/consumer/main.cpp $(pkg-config --cflags --libs pelmor) \
      -Wl,-rpath,"$libdir" -o "$work/consumer-pkg-config"
    got=$("$work/consumer-pkg-config" examples/resources/en.ini TITLE)
    [ "$got" = "Pelmor example" ] || { echo "pkg-config consumer printed '$got'"; exit 1; }
    echo "pkg-config pelmor: consumer built and read '$got'"
  )
else
  skip "package: the pkg-config consumer (no pkg-config)"
fi
