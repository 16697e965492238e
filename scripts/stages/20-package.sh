# Installs release builds into temporary prefixes, checks what was installed,
# and builds the consumer project (tests/consumer) against each: the shared
# library with the GNU folders relative to the prefix, and the static one
# with absolute library and include folders; each through
# find_package(pelmor CONFIG) and through pkg-config. Then the consumer
# against the shared build tree itself (its export), and pelmor as a
# subproject, which builds none of its tests.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "package: shared and static installs, consumers through find_package and pkg-config"
(
  set -euo pipefail
  work=$PWD/$PELMOR_BUILD_PACKAGE
  rm -rf "$work"
  fail() {
    echo "package: $*"
    exit 1
  }

  # build_and_install NAME PREFIX CMAKE_ARGS...: a release build without tests
  # in $work/NAME-build, installed into PREFIX.
  build_and_install() {
    local name=$1 prefix=$2
    shift 2
    cmake -S . -B "$work/$name-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DPELMOR_BUILD_EXAMPLES=OFF -DPELMOR_WARNINGS_AS_ERRORS=ON -DCMAKE_INSTALL_PREFIX=/nonexistent \
      "$@" >/dev/null
    cmake --build "$work/$name-build" >/dev/null
    [ ! -e "$work/$name-build/tests" ] || fail "$name: BUILD_TESTING=OFF still configured the tests"
    # The prefix given only now: the .pc file must follow it.
    cmake --install "$work/$name-build" --prefix "$prefix" >/dev/null
  }

  # check_consumers NAME PREFIX LIBDIR INCLUDEDIR: the installed files, the
  # version everywhere, and the consumer built both ways.
  check_consumers() {
    local name=$1 prefix=$2 libdir=$3 includedir=$4
    local version
    version=$(sed -n 's/^#define PELMOR_VERSION_STRING "\(.*\)"$/\1/p' "$includedir/pelmor.h")
    [ -n "$version" ] || fail "$name: no PELMOR_VERSION_STRING in $includedir/pelmor.h"
    for f in "$prefix/bin/pelmor" "$prefix/share/doc/pelmor/LICENSE" "$prefix/share/doc/pelmor/CHANGELOG.md" \
        "$libdir/cmake/pelmor/pelmorConfig.cmake" "$libdir/cmake/pelmor/pelmorConfigVersion.cmake" \
        "$libdir/cmake/pelmor/pelmorTargets.cmake" "$libdir/pkgconfig/pelmor.pc"; do
      [ -e "$f" ] || fail "$name: not installed: $f"
    done
    [ "$("$prefix/bin/pelmor" --version)" = "$version" ] || fail "$name: the tool's version is not $version"

    cmake -S tests/consumer -B "$work/$name-consumer" -Dpelmor_DIR="$libdir/cmake/pelmor" >/dev/null
    cmake --build "$work/$name-consumer" >/dev/null
    local got
    got=$("$work/$name-consumer/pelmor_consumer" examples/resources/en.ini TITLE)
    [ "$got" = "Pelmor example" ] || fail "$name: the find_package consumer printed '$got'"
    echo "$name: find_package(pelmor 4.0 CONFIG): consumer built and read '$got'"

    if have pkg-config; then
      export PKG_CONFIG_PATH=$libdir/pkgconfig
      [ "$(pkg-config --modversion pelmor)" = "$version" ] || fail "$name: pelmor.pc has another version"
      [ "$(pkg-config --variable=libdir pelmor)" -ef "$libdir" ] ||
        fail "$name: pelmor.pc gives libdir $(pkg-config --variable=libdir pelmor), not $libdir"
      [ "$(pkg-config --variable=includedir pelmor)" -ef "$includedir" ] ||
        fail "$name: pelmor.pc gives includedir $(pkg-config --variable=includedir pelmor), not $includedir"
      # A library outside the system folders is found at run time through
      # the loader path, here recorded in the program.
      # shellcheck disable=SC2046
      c++ -std=c++11 -Wall -Wextra -Wwrite-strings -Werror tests/consumer/main.cpp $(pkg-config --cflags --libs pelmor) \
        -Wl,-rpath,"$(pkg-config --variable=libdir pelmor)" -o "$work/$name-consumer-pkg-config"
      got=$("$work/$name-consumer-pkg-config" examples/resources/en.ini TITLE)
      [ "$got" = "Pelmor example" ] || fail "$name: the pkg-config consumer printed '$got'"
      echo "$name: pkg-config pelmor: consumer built and read '$got'"
    else
      skip "package: the pkg-config consumers (no pkg-config)"
    fi
  }

  shared=$work/shared
  build_and_install shared "$shared"
  libdir=$(dirname "$(dirname "$(find "$shared" -name pelmor.pc)")")
  version=$(sed -n 's/^#define PELMOR_VERSION_STRING "\(.*\)"$/\1/p' "$shared/include/pelmor.h")
  for f in libpelmor.so "libpelmor.so.${version%%.*}" "libpelmor.so.$version"; do
    [ -e "$libdir/$f" ] || fail "shared: not installed: $libdir/$f"
  done
  check_consumers shared "$shared" "$libdir" "$shared/include"
  readelf -d "$work/shared-consumer/pelmor_consumer" | grep -q "NEEDED.*libpelmor\\.so\\.${version%%.*}" ||
    fail "shared: the consumer does not load libpelmor.so.${version%%.*}"

  # The version file refuses another major version.
  if cmake -S tests/consumer -B "$work/consumer5" -Dpelmor_DIR="$libdir/cmake/pelmor" \
      -DPELMOR_VERSION_WANTED=5.0 >/dev/null 2>&1; then
    fail "find_package(pelmor 5.0) accepted version 4"
  fi
  echo "find_package(pelmor 5.0): refused, as it should be"

  # Static, with the library and include folders given as absolute paths
  # (outside the source tree, where CMake accepts them for an export).
  static=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-static.XXXXXX")
  trap 'rm -rf "$static"' EXIT
  build_and_install static "$static" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_LIBDIR="$static/lib-absolute" -DCMAKE_INSTALL_INCLUDEDIR="$static/include-absolute"
  [ -e "$static/lib-absolute/libpelmor.a" ] || fail "static: libpelmor.a not installed"
  ! find "$static" -name 'libpelmor.so*' -o -name 'libpelmor_profile*' | grep -q . ||
    fail "static: a shared library or the engine library was installed"
  grep -q 'INTERFACE_COMPILE_DEFINITIONS "PELMOR_STATIC"' "$static/lib-absolute/cmake/pelmor/pelmorTargets.cmake" ||
    fail "static: pelmor::pelmor does not bring PELMOR_STATIC"
  grep -q '^Cflags:.*-DPELMOR_STATIC' "$static/lib-absolute/pkgconfig/pelmor.pc" ||
    fail "static: pelmor.pc does not define PELMOR_STATIC"
  check_consumers static "$static" "$static/lib-absolute" "$static/include-absolute"
  ! readelf -d "$work/static-consumer/pelmor_consumer" | grep -q 'NEEDED.*libpelmor' ||
    fail "static: the consumer needs a shared libpelmor"

  # The build tree as a package, without installing.
  cmake -S tests/consumer -B "$work/build-tree-consumer" -Dpelmor_DIR="$work/shared-build" >/dev/null
  cmake --build "$work/build-tree-consumer" >/dev/null
  got=$("$work/build-tree-consumer/pelmor_consumer" examples/resources/en.ini TITLE)
  [ "$got" = "Pelmor example" ] || fail "the build-tree consumer printed '$got'"
  echo "build tree: find_package(pelmor) with pelmor_DIR=$PELMOR_BUILD_PACKAGE/shared-build read '$got'"

  # As a subproject pelmor builds the library, and none of its tests.
  mkdir -p "$work/parent"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(parent LANGUAGES CXX)' \
    'include(CTest)' "add_subdirectory(\"$PWD\" pelmor)" >"$work/parent/CMakeLists.txt"
  cmake -S "$work/parent" -B "$work/parent/build" >/dev/null
  [ ! -e "$work/parent/build/pelmor/tests" ] || fail "as a subproject, pelmor configured its tests"
  echo "subproject: pelmor's tests stay off although the parent has BUILD_TESTING on"
)
