# Installs release builds into temporary prefixes, checks what was installed,
# and builds the consumer project (tests/consumer) against each: the shared
# library with the GNU folders relative to the prefix, and the static one
# with absolute library and include folders; each through
# find_package(pelmor CONFIG) and through pkg-config. Then the consumer
# against the shared build tree itself (its export), and pelmor as a
# subproject: it builds none of its tests, leaves the kind of the parent's
# libraries alone, and the parent's install carries the shared library.
# Last, the source release made by scripts/release.sh, built from its
# unpacked folder.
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

  # check_example_host LABEL PROGRAM FOLDER: the example host's three steps
  # on a copy of the English example file in FOLDER.
  check_example_host() {
    local label=$1 program=$2 folder=$3 got expected
    mkdir -p "$folder"
    cp examples/resources/en.ini "$folder/en.ini"
    got=$("$program" "$folder/en.ini" examples/resources/skin/) || fail "$label: failed"
    expected=$(printf '%s\n' "text TITLE: Pelmor example" "bitmap LOGO: examples/resources/skin/logo.bmp" \
      "text STATUS: Saved by the example host")
    [ "$got" = "$expected" ] || fail "$label printed '$got'"
    echo "$label: read, joined and saved as the example host does"
  }

  # check_consumers NAME PREFIX LIBDIR INCLUDEDIR: the installed files, the
  # version everywhere, and the consumer built both ways.
  check_consumers() {
    local name=$1 prefix=$2 libdir=$3 includedir=$4
    local version
    version=$(sed -n 's/^#define PELMOR_VERSION_STRING "\(.*\)"$/\1/p' "$includedir/pelmor.h")
    [ -n "$version" ] || fail "$name: no PELMOR_VERSION_STRING in $includedir/pelmor.h"
    for f in "$prefix/bin/pelmor" "$prefix/share/licenses/pelmor/LICENSE" "$prefix/share/doc/pelmor/CHANGELOG.md" \
        "$libdir/cmake/pelmor/pelmorConfig.cmake" "$libdir/cmake/pelmor/pelmorConfigVersion.cmake" \
        "$libdir/cmake/pelmor/pelmorTargets.cmake" "$libdir/pkgconfig/pelmor.pc" \
        "$prefix/share/man/man1/pelmor.1" "$prefix/share/bash-completion/completions/pelmor" \
        "$prefix/share/zsh/vendor-completions/_pelmor"; do
      [ -e "$f" ] || fail "$name: not installed: $f"
    done
    # The tool says the release's number, or that number and the commit.
    case $("$prefix/bin/pelmor" --version) in
      "pelmor $version" | "pelmor $version+"*) ;;
      *) fail "$name: the tool does not say it is pelmor $version" ;;
    esac
    # The manual page is dated from the CHANGELOG's entry of its release.
    local released
    released=$(sed -n "s/^## \[$version\] - \([0-9-]*\)\$/\1/p" CHANGELOG.md)
    grep -q "^\.TH PELMOR 1 \"$released\"" "$prefix/share/man/man1/pelmor.1" ||
      fail "$name: the manual page is not dated $released, the CHANGELOG's date of $version"

    cmake -S tests/consumer -B "$work/$name-consumer" -Dpelmor_DIR="$libdir/cmake/pelmor" >/dev/null
    cmake --build "$work/$name-consumer" >/dev/null
    local got
    got=$("$work/$name-consumer/pelmor_consumer" examples/resources/en.ini TITLE)
    [ "$got" = "Pelmor example" ] || fail "$name: the find_package consumer printed '$got'"
    echo "$name: find_package(pelmor 4.0 CONFIG): consumer built and read '$got'"
    for host in pelmor_consumer_cxx17 pelmor_consumer_c; do
      [ -x "$work/$name-consumer/$host" ] || fail "$name: the consumer built no $host"
      check_example_host "$name: $host" "$work/$name-consumer/$host" "$work/$name-consumer/$host-run"
    done

    if have pkg-config; then
      export PKG_CONFIG_PATH=$libdir/pkgconfig
      [ "$(pkg-config --modversion pelmor)" = "$version" ] || fail "$name: pelmor.pc has another version"
      [ "$(pkg-config --variable=libdir pelmor)" -ef "$libdir" ] ||
        fail "$name: pelmor.pc gives libdir $(pkg-config --variable=libdir pelmor), not $libdir"
      [ "$(pkg-config --variable=includedir pelmor)" -ef "$includedir" ] ||
        fail "$name: pelmor.pc gives includedir $(pkg-config --variable=includedir pelmor), not $includedir"
      # Normalised, so that pkg-config can leave out the system's folders.
      [ "$(pkg-config --variable=includedir pelmor)" = "$(realpath -m "$includedir")" ] ||
        fail "$name: pelmor.pc's includedir $(pkg-config --variable=includedir pelmor) is not normalised"
      # A library outside the system folders is found at run time through
      # the loader path, here recorded in the program.
      # shellcheck disable=SC2046
      c++ -std=c++11 -Wall -Wextra -Wwrite-strings -Werror examples/minimal/main.cpp $(pkg-config --cflags --libs pelmor) \
        -Wl,-rpath,"$(pkg-config --variable=libdir pelmor)" -o "$work/$name-consumer-pkg-config"
      got=$("$work/$name-consumer-pkg-config" examples/resources/en.ini TITLE)
      [ "$got" = "Pelmor example" ] || fail "$name: the pkg-config consumer printed '$got'"
      # The other interfaces, with the C++ runtime a static library needs.
      # shellcheck disable=SC2046
      c++ -std=c++17 -Wall -Wextra -Werror examples/cxx17/main.cpp $(pkg-config --cflags --libs pelmor) \
        -Wl,-rpath,"$(pkg-config --variable=libdir pelmor)" -o "$work/$name-cxx17-pkg-config"
      # shellcheck disable=SC2046
      cc -std=c99 -Wall -Wextra -Werror examples/c/main.c $(pkg-config --cflags --libs --static pelmor) \
        -Wl,-rpath,"$(pkg-config --variable=libdir pelmor)" -o "$work/$name-c-pkg-config"
      check_example_host "$name: pkg-config C++17 host" "$work/$name-cxx17-pkg-config" "$work/$name-cxx17-pkg-run"
      check_example_host "$name: pkg-config C host" "$work/$name-c-pkg-config" "$work/$name-c-pkg-run"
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

  # As a subproject pelmor builds the library, and none of its tests, tool or
  # examples; it declares no option that changes the parent's own libraries;
  # and the parent's install of a program linked to the shared pelmor::pelmor
  # carries the library, and nothing else of pelmor's.
  mkdir -p "$work/parent"
  printf '%s\n' 'int parent_answer() { return 42; }' >"$work/parent/answer.cpp"
  # shellcheck disable=SC2016 # CMake's expressions, for CMake to expand
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(parent LANGUAGES CXX)' \
    'include(CTest)' 'include(GNUInstallDirs)' "add_subdirectory(\"$PWD\" pelmor)" \
    'add_library(parent_answer answer.cpp)' \
    'file(GENERATE OUTPUT kinds.txt CONTENT "$<TARGET_PROPERTY:parent_answer,TYPE> $<TARGET_PROPERTY:pelmor,TYPE>\n")' \
    "add_executable(parent_host \"$PWD/examples/minimal/main.cpp\")" \
    'target_link_libraries(parent_host PRIVATE pelmor::pelmor)' \
    'set_target_properties(parent_host PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")' \
    'install(TARGETS parent_host)' >"$work/parent/CMakeLists.txt"
  # The parent's settings, then the kinds expected of its own library (which
  # is CMake's default, static, unless the parent asks otherwise) and of
  # pelmor (shared unless the parent asks otherwise).
  parent_cases=(
    "|STATIC_LIBRARY SHARED_LIBRARY"
    "-DBUILD_SHARED_LIBS=OFF|STATIC_LIBRARY STATIC_LIBRARY"
    "-DBUILD_SHARED_LIBS=ON|SHARED_LIBRARY SHARED_LIBRARY"
    "-DBUILD_SHARED_LIBS=ON -DPELMOR_SHARED=OFF|SHARED_LIBRARY STATIC_LIBRARY"
    "-DPELMOR_SHARED=ON|STATIC_LIBRARY SHARED_LIBRARY"
  )
  n=0
  for row in "${parent_cases[@]}"; do
    n=$((n + 1))
    read -r -a args <<<"${row%%|*}"
    want=${row#*|}
    label=${row%%|*}
    label=${label:-"(no settings)"}
    build=$work/parent/build-$n prefix=$work/parent/install-$n
    cmake -S "$work/parent" -B "$build" -DCMAKE_BUILD_TYPE=Release "${args[@]}" >/dev/null
    cmake --build "$build" >/dev/null
    [ ! -e "$build/pelmor/tests" ] || fail "as a subproject, pelmor configured its tests ($label)"
    if [ -e "$build/pelmor/tools" ] || [ -e "$build/pelmor/examples" ]; then
      fail "as a subproject, pelmor configured its tool or examples ($label)"
    fi
    ! find "$build" -name 'libpelmor_static.a' | grep -q . ||
      fail "as a subproject, pelmor built pelmor_static, which the parent does not use ($label)"
    kinds=$(cat "$build/kinds.txt")
    [ "$kinds" = "$want" ] || fail "parent $label: parent_answer and pelmor are '$kinds', not '$want'"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    got=$("$prefix/bin/parent_host" examples/resources/en.ini TITLE) ||
      fail "parent $label: the installed parent_host does not run"
    [ "$got" = "Pelmor example" ] || fail "parent $label: the installed parent_host printed '$got'"
    # Only the program and, when shared, the library at run time: no header,
    # no development link, no package files.
    installed=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
    want_files="./bin/parent_host "
    if [ "${want#* }" = SHARED_LIBRARY ]; then
      lib=./$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
      want_files+="$lib/libpelmor.so.${version%%.*} $lib/libpelmor.so.$version "
    fi
    [ "$installed" = "$want_files" ] ||
      fail "parent $label: the install holds '$installed', not '$want_files'"
    echo "subproject $label: parent_answer and pelmor are $kinds; the install holds $installed"
  done

  # The source release of HEAD: the same bytes when made again (in another
  # folder, under another umask and time zone), one top folder, every entry
  # dated at the commit; unpacked, it builds the library and the tool, which
  # reads the example set, and its manual page and completions agree with it.
  # (Its full suite is the native stage's, on the same sources.)
  if have git && git rev-parse --verify -q HEAD >/dev/null; then
    release_args=()
    if [ -n "$(git status --porcelain)" ]; then
      release_args=(--allow-dirty)
      echo "release: the tree has changes; the tarball holds HEAD without them"
    fi
    # The release of its tag, else the snapshot, which carries the commit.
    build_version=$version
    if ! git describe --tags --exact-match --match "v$version" HEAD >/dev/null 2>&1; then
      release_args+=(--snapshot)
      build_version=$version+g$(git rev-parse --short=10 HEAD)
      bash scripts/release.sh "$work/release-refused" >/dev/null 2>&1 &&
        fail "release: release.sh made pelmor-$version.tar.gz of an untagged commit"
    fi
    # A tag is not enough: entries under [Unreleased] are not in the release
    # that the tarball would name.
    gate=$work/release-gate
    git clone -q "$PWD" "$gate"
    # One && list, since errexit does not hold inside a command that || tests.
    (
      cd "$gate" &&
        sed -i 's/^## \[Unreleased\]$/&\n\n- An entry not yet released./' CHANGELOG.md &&
        grep -q '^- An entry not yet released' CHANGELOG.md &&
        git -c user.name=pelmor -c user.email=pelmor@localhost commit -q -am "An entry not yet released" &&
        git -c user.name=pelmor -c user.email=pelmor@localhost tag -f -a "v$version" -m "pelmor $version" &&
        ! bash scripts/release.sh "$gate/out" 2>"$gate.err" &&
        grep -q 'entries under \[Unreleased\]' "$gate.err"
    ) || fail "release: release.sh did not refuse a tarball of v$version with entries under [Unreleased]"
    tarball=$(bash scripts/release.sh "${release_args[@]}" "$work/release")
    again=$(umask 077 && TZ=Pacific/Kiritimati bash scripts/release.sh "${release_args[@]}" "$work/release-again")
    cmp -s "$tarball" "$again" || fail "release: two tarballs of one commit differ"
    name=pelmor-$build_version
    [ "$(basename "$tarball")" = "$name.tar.gz" ] || fail "release: made $tarball, not $name.tar.gz"
    ! tar -tzf "$tarball" | grep -v "^$name/" | grep -q . || fail "release: entries outside $name/"
    stamp=$(TZ=UTC0 date -d "@$(git log -1 --format=%ct HEAD)" '+%Y-%m-%d %H:%M:%S')
    ! TZ=UTC0 tar --full-time -tvzf "$tarball" | awk -v stamp="$stamp" '$4 " " $5 != stamp' | grep -q . ||
      fail "release: entries not dated at the commit ($stamp)"
    mkdir -p "$work/release/unpacked"
    tar -xzf "$tarball" -C "$work/release/unpacked"
    source_dir=$work/release/unpacked/$name
    cmake -S "$source_dir" -B "$work/release/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DPELMOR_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build "$work/release/build" >/dev/null
    got=$("$work/release/build/tools/pelmor/pelmor" text TITLE --res "$source_dir/examples/resources/en.ini")
    [ "$got" = "Pelmor example" ] || fail "release: the tool built from $name.tar.gz printed '$got'"
    [ "$("$work/release/build/tools/pelmor/pelmor" --version)" = "pelmor $build_version" ] ||
      fail "release: the tool built from $name.tar.gz does not say it is pelmor $build_version"
    bash "$source_dir/tests/tool/docs_in_step.sh" "$work/release/build/tools/pelmor/pelmor" \
      "$work/release/build/tools/pelmor/pelmor.1" "$source_dir/tools/pelmor/completion/pelmor.bash" \
      "$source_dir/tools/pelmor/completion/_pelmor" >/dev/null ||
      fail "release: the manual page or completions of $name.tar.gz disagree with its tool"
    echo "release: $name.tar.gz made twice alike; unpacked, it builds the library and the tool, which read '$got'"
  else
    skip "package: the source release (needs git and a commit)"
  fi
)
