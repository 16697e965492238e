#!/usr/bin/env bash
# Runs a compiler with the source and build folders in its arguments written
# relative to the folder it runs in, so that the command line it records in
# the debug information (CodeView keeps it whole) is the same in any folder.
# The object file is named relative as well, where the compiler would record
# its absolute path.
# Usage: relative-paths.sh SOURCE_DIR BINARY_DIR COMPILER ARGUMENTS...
set -euo pipefail
source_dir=$1 binary_dir=$2
shift 2
source_rel=$(realpath -m --relative-to=. "$source_dir")
binary_rel=$(realpath -m --relative-to=. "$binary_dir")
arguments=()
for argument in "$@"; do
  argument=${argument//"$binary_dir/"/"$binary_rel/"}
  argument=${argument//"$source_dir/"/"$source_rel/"}
  arguments+=("$argument")
  case $argument in
    /Fo*.obj) arguments+=(-Xclang "-object-file-name=${argument#/Fo}") ;;
  esac
done
exec "${arguments[@]}"
